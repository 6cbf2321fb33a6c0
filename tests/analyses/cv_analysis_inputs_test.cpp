/*
 * Runs tables of inputs through the helpers behind the C-V result texts and pins the exact text or
 * number that comes back. The first group turns values, contact types and curve kinds into
 * numbers, labels and titles as text. The second group reads physical quantities from a simulation
 * input or from hand-made first-point solver outputs: surface permittivity, the capacitance of a
 * surface insulator, and the thermal voltage. Output that can't be used must come back as an empty
 * optional there, not as an exception. Each test builds its own data, so their order doesn't
 * matter.
 */
#include "analyses/cv_analysis_inputs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analyses/cv_first_points.h"
#include "common/arrays.h"
#include "common/errors.h"
#include "common/physical_constants.h"
#include "common/test_helpers.h"

namespace laminode::cv_results {
namespace {

TEST(CVResultsFormat, SwitchesToScientificOutsideTheFixedBand) {
    const struct {
        Value x;
        int ndp;
        const char* text;
    } cases[] = {
        {0.0, 3, "0.000"},
        {-0.0, 3, "-0.000"},
        {0.0001, 3, "1.000e-04"},
        {0.0009999, 3, "9.999e-04"},
        {0.001, 3, "0.001"},
        {-0.001, 3, "-0.001"},
        {-0.02, 3, "-0.020"},
        {1.23456, 2, "1.23"},
        {12.9, 3, "12.900"},
        {114.2, 0, "114"},
        {9999.9994, 3, "9999.999"},
        {9999.9996, 3, "10000.000"},
        {10000.0, 3, "1.000e+04"},
        {-10000.0, 3, "-1.000e+04"},
        {-1.2e-7, 3, "-1.200e-07"},
        {kNaN, 3, "nan"},
        {kInf, 3, "inf"},
        {-kInf, 3, "-inf"},
        {std::int64_t{3}, 1, "3.0"},
        {true, 3, "1.000"},
        {"1.5", 3, "1.500"},
        {" 2e5 ", 3, "2.000e+05"},
        {"abc", 3, "abc"},
        {Value(), 3, "None"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(_fmt(c.x, c.ndp), c.text);
    }
}

TEST(CVResultsFormat, FiniteMaskIsJointOverAllArrays) {
    const std::vector<double> V = {0.0, kNaN, 1.0, 2.0}, C = {1.0, 1.0, kInf, 3.0};
    // Index 1 drops out because V is NaN there and index 2 because C is infinite, although the
    // other array is finite at both. With V alone, index 2 is kept.
    EXPECT_EQ(_finite_mask({V, C}), (std::vector<bool>{true, false, false, true}));
    EXPECT_EQ(_finite_mask({V}), (std::vector<bool>{true, false, true, true}));
    EXPECT_TRUE(_finite_mask({std::vector<double>{}}).empty());
    // Lengths 4 and 1 are refused outright; the mask is not cut to the shorter array.
    EXPECT_THROW(_finite_mask({V, std::vector<double>{1.0}}), ValueError);
}

// Both inputs are matched after trimming and lower-casing. The curve kind changes the label for
// hf_mos_mis, where a missing or unknown kind reads as high frequency. A contact type without a
// label of its own comes back trimmed and lower-cased.
TEST(CVResultsFormat, ContactTypeLabels) {
    const struct {
        Value ct, curve;
        const char* label;
    } cases[] = {
        {"schottky_ohmic", Value(), "Schottky / Ohmic"},
        {"schottky_ohmic", "quasi_static", "Schottky / Ohmic"},
        {"ideal_ohmic_ohmic", Value(), "Ohmic / Ohmic (ideal)"},
        {"  HF_MOS_MIS ", Value(), "MOS / MIS (high frequency)"},
        {"hf_mos_mis", " Quasi_Static", "MOS / MIS (quasi-static)"},
        {"hf_mos_mis", "deep_depletion", "MOS / MIS (deep depletion)"},
        {"hf_mos_mis", "no_such_kind", "MOS / MIS (high frequency)"},
        {"ohmic_ohmic", Value(), "ohmic_ohmic"},
        {" Other ", Value(), "other"},
        {"", Value(), "unknown"},
        {Value(), Value(), "unknown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(_contact_type_label(c.ct, c.curve), c.label);
    }
}

// The curve kind counts only together with hf_mos_mis: the second row sets quasi_static on an
// ohmic pair and still gets the plain title and frozen carriers. When hf_mos_mis has no kind, the
// carrier line and the title must both take high frequency, or the two texts would contradict each
// other.
TEST(CVResultsFormat, MinorityCarriersAndTitleNameTheCurveKind) {
    const struct {
        ValueMap sdict;
        std::string minority, title;
    } cases[] = {
        {{}, "Minority carriers: frozen for C-V", "CV sweep"},
        {{{"contact_type", "ideal_ohmic_ohmic"}, {"mos_curve_kind", "quasi_static"}},
         "Minority carriers: frozen for C-V",
         "CV sweep"},
        {{{"contact_type", "hf_mos_mis"}},
         "Minority carriers: in equilibrium at each bias (the inversion layer forms), held at "
         "that profile for the small-signal step",
         "CV sweep (MOS / MIS, high frequency)"},
        {{{"contact_type", "hf_mos_mis"}, {"mos_curve_kind", "quasi_static"}},
         "Minority carriers: in equilibrium at each bias, following the sweep (the inversion "
         "charge adds to the capacitance)",
         "CV sweep (MOS / MIS, quasi-static)"},
        {{{"contact_type", "hf_mos_mis"}, {"mos_curve_kind", "deep_depletion"}},
         "Minority carriers: frozen for C-V (deep depletion: no inversion layer forms)",
         "CV sweep (MOS / MIS, deep depletion)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(_minority_carriers_line(c.sdict), c.minority);
        EXPECT_EQ(cv_sweep_title(c.sdict), c.title);
    }
}

TEST(CVResultsFormat, AnalysisContactTypeDefaultsToSchottky) {
    EXPECT_EQ(analysis_contact({}), CVContact::SchottkyOhmic);
    EXPECT_EQ(analysis_contact({{"contact_type", ""}}), CVContact::SchottkyOhmic);
    EXPECT_EQ(analysis_contact({{"contact_type", Value()}}), CVContact::SchottkyOhmic);
    EXPECT_EQ(analysis_contact({{"contact_type", " Ideal_Ohmic_Ohmic "}}),
              CVContact::IdealOhmicOhmic);
    // An unrecognised type yields no contact, unlike a missing, empty or null one, so a misspelt
    // name is not taken for Schottky.
    EXPECT_EQ(analysis_contact({{"contact_type", "mis"}}), std::nullopt);
    EXPECT_EQ(_settings_to_dict(nullptr), ValueMap{});
    CVSettings s;
    s.contact_type = "hf_mos_mis";
    EXPECT_EQ(_settings_to_dict(&s), s.to_dict());
}

// An array, a plain number and numeric text are all readable forms of eps_r. The other rows must
// give nullopt instead of a default value, since a made-up permittivity would turn into a made-up
// depletion width.
TEST(CVAnalysisInputs, SurfacePermittivity) {
    const ValueMap uniform{{"eps_r", std::vector<double>(4, 12.9)}};
    const ValueMap scalar{{"eps_r", 11.7}};
    const ValueMap text{{"eps_r", "10.5"}};
    const ValueMap empty_array{{"eps_r", std::vector<double>{}}};
    const ValueMap none{{"eps_r", Value()}};
    const ValueMap unreadable{{"eps_r", "high"}};
    const ValueMap missing{{"x_nm", std::vector<double>{0.0}}};
    const ValueMap no_keys;
    const struct {
        const char* name;
        // Points at one of the maps above, which therefore have to be named locals that outlive
        // the loop.
        const ValueMap* out0;
        std::optional<double> eps;
    } cases[] = {
        {"array", &uniform, 12.9},
        {"scalar", &scalar, 11.7},
        {"text", &text, 10.5},
        {"empty array", &empty_array, std::nullopt},
        {"none", &none, std::nullopt},
        {"unreadable", &unreadable, std::nullopt},
        {"missing", &missing, std::nullopt},
        {"empty output", &no_keys, std::nullopt},
        {"no output", nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(_infer_epsr_top(c.out0), c.eps);
    }
}

using testing::mos_output;
using testing::stack_output;

TEST(CVAnalysisInputs, MosSeriesCapacitanceOfTheSurfaceInsulator) {
    const ValueMap out0 = mos_output();
    const auto mos = _mos_surface_series(&out0);
    ASSERT_TRUE(mos);
    EXPECT_EQ(mos->eps_s, 11.7);
    // Ten insulator nodes 1 nm apart put the first semiconductor node at 10 nm, or 1e-6 cm, so
    // C_ox = 3.9 * 8.854e-14 / 1e-6 = 3.453e-7 F/cm².
    EXPECT_CLOSE(mos->C_ox_Fpcm2, 3.453e-7, 1e-3);

    // A buried insulator enters the median of eps_ox; the thickness stays the depth of the
    // first semiconductor node.
    std::vector<double> ins = {1, 1, 1, 0, 0, 1, 1, 1, 0},
                        eps = {3.9, 3.9, 3.9, 11.7, 11.7, 25, 25, 25, 11.7};
    const ValueMap buried = stack_output(ins, eps);
    const auto two = _mos_surface_series(&buried);
    ASSERT_TRUE(two);
    // Three insulator nodes at 3.9 and three at 25 have the median 14.45. The first semiconductor
    // node is index 3 at 3 nm, hence the divisor 3e-7 cm.
    EXPECT_CLOSE(two->C_ox_Fpcm2, (3.9 + 25.0) / 2.0 * eps0_Fpcm / 3e-7, 1e-12);
}

TEST(CVAnalysisInputs, StacksThatAreNoMosStructure) {
    ValueMap semiconductor_on_top = mos_output();
    semiconductor_on_top.set("is_insulator", std::vector<double>(16, 0.0));
    const ValueMap all_insulator =
        stack_output(std::vector<double>(5, 1.0), std::vector<double>(5, 3.9));
    // The depths are -1, 0 and 1 nm, so the first semiconductor node sits at 0 and the insulator
    // thickness that C_ox is divided by would be zero.
    const ValueMap semi_at_surface_depth = stack_output({1, 0, 0}, {3.9, 11.7, 11.7}, -1.0);
    ValueMap unequal = mos_output();
    unequal.set("eps_r", std::vector<double>(15, 3.9));
    ValueMap no_depths = mos_output();
    no_depths.erase("x_nm");
    ValueMap text_mask = mos_output();
    text_mask.set("is_insulator", "yes");
    ValueMap nan_depth = mos_output();
    std::vector<double> x = nan_depth.get_array("x_nm");
    // Node 10 is the first semiconductor node, whose depth serves as the insulator thickness, so a
    // NaN at this index would go straight into C_ox.
    x[10] = kNaN;
    nan_depth.set("x_nm", x);
    const ValueMap empty_mask = stack_output({}, {});
    const struct {
        const char* name;
        const ValueMap* out0;
    } cases[] = {
        {"semiconductor at the surface", &semiconductor_on_top},
        {"insulator throughout", &all_insulator},
        {"first semiconductor node at depth 0", &semi_at_surface_depth},
        {"arrays of unequal length", &unequal},
        {"no depths", &no_depths},
        {"mask that is no array", &text_mask},
        {"depth not finite", &nan_depth},
        {"empty mask", &empty_mask},
        {"no output", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(_mos_surface_series(c.out0));
    }
}

TEST(CVAnalysisInputs, ThermalVoltageAtTheSolveTemperature) {
    SimulationInput sim({LayerInput("GaAs", 10.0)}, BoundaryConditions(BoundaryType::OHMIC),
                        SimulationOptions{.temperature_K = 77.0});
    EXPECT_CLOSE(_kt_over_q_V(&sim), 0.0066353, 1e-4);
    sim.options.temperature_K = 300.0;
    EXPECT_CLOSE(_kt_over_q_V(&sim), 0.025852, 1e-4);
    // By now sim is at 300 K, so the exact match shows that a null input gives the 300 K value.
    // This line has to follow the temperature change.
    EXPECT_EQ(_kt_over_q_V(nullptr), _kt_over_q_V(&sim));
}

}  // namespace
}  // namespace laminode::cv_results
