/*
 * Checks the bound charge that spontaneous and piezoelectric polarisation leave in a layer stack.
 * Each stack is given a node mesh and passed with a materials database to stack_polarization,
 * whose sheets are then looked up by label and compared with hand-computed values. Some tests use
 * the factory database, loaded once and shared; others edit a scratch copy of the materials file
 * to remove or change parameters, and check the warnings as well. An empty result means that the
 * stack has no polarisation, which is distinct from a result that carries a warning.
 */
#include "solver/polarization.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/arrays.h"
#include "common/json_io.h"
#include "common/physical_constants.h"
#include "common/pyformat.h"
#include "common/test_dirs.h"
#include "common/test_helpers.h"
#include "model/materials_file.h"
#include "solver/materials_fixture.h"

namespace laminode {
namespace {

using testing::factory_materials_path;

// Expected values below were worked out by hand from the factory file's parameters:
// P_sp(x) from the pol curve, a, e31, e33, C13, C33 by Vegard's law, and
// P_pz = 2 (a_GaN - a)/a (e31 - e33 C13/C33); sigma = P_below - P_above in C/m^2.
constexpr double kP_GaN = -0.029;

// Node depths every dx_nm from 0 to the stack's depth.
std::vector<double> mesh(const std::vector<LayerSpec>& layers, double dx_nm = 0.5) {
    // Adding 0.5 before the cast rounds the interval count, so a quotient just under a whole
    // number does not lose a node. A 125 nm stack at 0.5 nm gives 250 intervals and 251 nodes, and
    // node i lies at i * 0.5 nm.
    double total = 0.0;
    for (const LayerSpec& l : layers) total += l.thickness_nm;
    return linspace(0.0, total, static_cast<std::size_t>(total / dx_nm + 0.5) + 1);
}

// The static pointer loads the file on the first call and keeps the database until the program
// ends, so the returned reference stays valid for all tests.
const MaterialDB& factory() {
    static const std::shared_ptr<const MaterialDB> db =
        load_materials_database(factory_materials_path());
    return *db;
}

StackPolarization polarization_of(const std::vector<LayerSpec>& layers,
                                  const std::optional<LayerSpec>& substrate = std::nullopt,
                                  const MaterialDB& mats = factory()) {
    // ADD_FAILURE records the failure without leaving the function, so an empty result is replaced
    // by one without sheets. The caller then fails its own checks instead of dereferencing
    // nothing.
    std::optional<StackPolarization> p = stack_polarization(mats, layers, substrate, mesh(layers));
    if (!p) ADD_FAILURE() << "no polarisation";
    return p.value_or(StackPolarization{});
}

// The sheet whose label is `label`, or none.
std::optional<PolarizationSheet> sheet(const StackPolarization& p, const std::string& label) {
    // The first match wins, and a missing label gives an empty optional. Callers that dereference
    // the result assert it first, which turns a renamed label into a test failure rather than
    // undefined behaviour.
    for (const PolarizationSheet& s : p.sheets)
        if (s.label == label) return s;
    return std::nullopt;
}

LayerSpec algan(double x, double nm = 25.0) { return LayerSpec("AlGaN", nm, {.x = x}); }
LayerSpec gan(double nm = 100.0) { return LayerSpec("GaN", nm); }

TEST(Polarization, AlGaNOnRelaxedGaNCarriesTheHandComputedSheets) {
    struct Case {
        double x;
        double interface_Cpm2;  // AlGaN on GaN
        double surface_Cpm2;    // vacuum on AlGaN: -P_AlGaN
    };
    // With nothing above, P_above is 0 and the surface sheet is P_AlGaN. At x = 0.3 that is
    // -0.0519022, and the interface has -0.029 - (-0.0519022) = 0.0229022. In each row the two
    // sheets add up to P_GaN = -0.029, a quick check when a number has to be recomputed.
    const Case cases[] = {
        {0.1, 0.00691653, -0.0359165},
        {0.2, 0.0145472, -0.0435472},
        {0.3, 0.0229022, -0.0519022},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        const StackPolarization p = polarization_of({algan(c.x), gan()});
        EXPECT_EQ(p.warnings, std::vector<std::string>{});
        ASSERT_EQ(p.sheets.size(), 2u);
        // Labels print the composition with two decimals, so 0.3 has to be looked up as "AlGaN
        // (x=0.30)".
        const std::string top = "AlGaN (x=" + format_f(c.x, 2) + ")";
        ASSERT_TRUE(sheet(p, "Surface / " + top));
        ASSERT_TRUE(sheet(p, top + " / GaN"));
        EXPECT_CLOSE(sheet(p, top + " / GaN")->sigma_Cpm2, c.interface_Cpm2, 1e-5);
        EXPECT_EQ(sheet(p, top + " / GaN")->depth_nm, 25.0);
        EXPECT_CLOSE(sheet(p, "Surface / " + top)->sigma_Cpm2, c.surface_Cpm2, 1e-5);
        // The interface charge sits on the node at 25 nm, which belongs to the GaN.
        EXPECT_EQ(p.node_sigma_Cpm2[50], sheet(p, top + " / GaN")->sigma_Cpm2);
        EXPECT_EQ(p.rear_sigma_Cpm2, 0.0);
    }
    // About 1e13 cm^-2 at 30 % Al, as measured in such devices.
    const double sigma =
        sheet(polarization_of({algan(0.3), gan()}), "AlGaN (x=0.30) / GaN")->sigma_Cpm2;
    // Dividing by q turns C/m^2 into charges per m^2, and 1e4 turns that into cm^-2: 0.0229022 /
    // 1.602e-19 / 1e4 = 1.43e13.
    EXPECT_NEAR(sigma / q / 1e4, 1.43e13, 0.01e13);
}

// The cases vary what the wurtzite layers are strained to. A layer that serves as its own
// reference keeps its spontaneous value, -0.04061 for AlGaN at x = 0.3, while the same layer
// strained to GaN has -0.0519022.
TEST(Polarization, StrainReferenceAndWhatLiesBelowTheWurtziteLayers) {
    const LayerSpec Si("Si", 1.0);
    struct Case {
        const char* name;
        std::vector<LayerSpec> layers;
        std::optional<LayerSpec> substrate;
        std::vector<std::pair<std::string, double>> sheets;  // label, sigma C/m^2
        std::string warning;                                 // a part of the one warning
    };
    // A boundary with equal polarisation on both sides gives no sheet, so GaN on a GaN reservoir
    // lists just two. Against a material without polarisation the full value remains: under GaN
    // the sheet is 0 - (-0.029) = +0.029. The InGaN interface is negative because its total,
    // -0.0108029, is weaker than that of GaN: -0.029 + 0.0108029 = -0.0181971.
    const Case cases[] = {
        {"a wurtzite reservoir is the reference, relaxed like a GaN buffer",
         {algan(0.3), gan()},
         gan(1.0),
         {{"Surface / AlGaN (x=0.30)", -0.0519022}, {"AlGaN (x=0.30) / GaN", 0.0229022}},
         ""},
        {"a single layer on nothing is relaxed: spontaneous polarisation only",
         {algan(0.3)},
         std::nullopt,
         {{"Surface / AlGaN (x=0.30)", -0.04061}},
         ""},
        {"a layer on a reservoir of its own alloy is held to itself",
         {algan(0.3)},
         algan(0.3, 1.0),
         {{"Surface / AlGaN (x=0.30)", -0.04061}},
         ""},
        {"compressive InGaN on GaN: the piezoelectric part opposes the spontaneous one",
         {LayerSpec("InGaN", 3.0, {.x = 0.1}), gan()},
         std::nullopt,
         {{"Surface / InGaN (x=0.10)", -0.0108029}, {"InGaN (x=0.10) / GaN", -0.0181971}},
         ""},
        {"GaN on a silicon reservoir: relaxed, the rear sheet balanced there",
         {algan(0.3), gan()},
         Si,
         {{"Surface / AlGaN (x=0.30)", -0.0519022},
          {"AlGaN (x=0.30) / GaN", 0.0229022},
          {"GaN / substrate Si", -kP_GaN}},
         "Layer 2 (GaN): a wurtzite layer on the substrate (Si), which is not wurtzite"},
        {"GaN on a GaAs layer on relaxed AlGaN: the GaN starts its own reference",
         {gan(10.0), LayerSpec("GaAs", 10.0), algan(0.3, 10.0)},
         std::nullopt,
         {{"Surface / GaN", kP_GaN}, {"GaN / GaAs", -kP_GaN}, {"GaAs / AlGaN (x=0.30)", -0.04061}},
         "Layer 1 (GaN): a wurtzite layer on Layer 2 (GaAs), which is not wurtzite"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StackPolarization p = polarization_of(c.layers, c.substrate);
        // Comparing the counts first catches an extra sheet, which the lookup by label would pass
        // over.
        ASSERT_EQ(p.sheets.size(), c.sheets.size());
        for (const auto& [label, sigma] : c.sheets) {
            SCOPED_TRACE(label);
            ASSERT_TRUE(sheet(p, label));
            EXPECT_CLOSE(sheet(p, label)->sigma_Cpm2, sigma, 1e-5);
        }
        if (c.warning.empty()) {
            EXPECT_EQ(p.warnings, std::vector<std::string>{});
        } else {
            ASSERT_EQ(p.warnings.size(), 1u);
            EXPECT_NE(p.warnings[0].find(c.warning), std::string::npos) << p.warnings[0];
        }
    }
}

TEST(Polarization, StacksWithoutWurtziteHaveNone) {
    const std::vector<std::vector<LayerSpec>> stacks = {
        {LayerSpec("GaAs", 100.0)},
        {LayerSpec("AlGaAs", 30.0, {.x = 0.3}), LayerSpec("GaAs", 100.0)},
        {LayerSpec("SiO2", 10.0), LayerSpec("Si", 100.0)},
    };
    for (const auto& layers : stacks) {
        SCOPED_TRACE(layers.front().material_name);
        // The optional itself has to be empty; a result with an empty sheet list would fail here.
        EXPECT_FALSE(stack_polarization(factory(), layers, std::nullopt, mesh(layers)));
    }
}

// A graded layer spreads its bound charge through its volume (rho = -dP/dz), but the total
// of the grading and its bottom sheet is the abrupt interface's: charge is conserved.
TEST(Polarization, AGradedBarrierSpreadsTheAbruptInterfaceCharge) {
    const StackPolarization p =
        polarization_of({LayerSpec("AlGaN", 20.0, {.x = 0.3, .x_end = 0.0}), gan()});
    const auto within = sheet(p, "within AlGaN (x=0.30 to 0.00)");
    const auto bottom = sheet(p, "AlGaN (x=0.30 to 0.00) / GaN");
    ASSERT_TRUE(within) << ::testing::PrintToString(p.sheets.size());
    ASSERT_TRUE(bottom);
    // The intermediate value cancels: (P_end - P_top) + (P_GaN - P_end) = P_GaN - P_top, so the
    // sum does not depend on how finely the grading is meshed.
    EXPECT_CLOSE(within->sigma_Cpm2 + bottom->sigma_Cpm2, 0.0229022, 1e-5);
    // The mesh places the layer's last node just above the interface, where a little aluminium is
    // left. The bottom sheet therefore keeps a small remainder, which has to stay below 5 % of the
    // total.
    EXPECT_GT(within->sigma_Cpm2, 0.95 * 0.0229022);
    // The layer's nodes run from 0 to 19.5 nm, since the node at 20 nm belongs to the GaN, and
    // their middle is 9.75. The loop below leaves out node 0, where the surface sheet sits, and
    // stops before node 40, which holds the bottom sheet.
    EXPECT_EQ(within->depth_nm, 9.75);
    // Spread: no single node holds more than a tenth of it.
    for (std::size_t i = 1; i < 40; ++i) EXPECT_LT(p.node_sigma_Cpm2[i], 0.1 * within->sigma_Cpm2);
}

// The factory file with the nitride records changed by `edit`, in a scratch folder.
class EditedMaterials {
  public:
    // The callback is run on each record in the file, so it has to pick out by name or family the
    // ones it means to change.
    explicit EditedMaterials(const std::function<void(Json& record)>& edit) {
        std::ifstream in(factory_materials_path());
        Json data = Json::parse(in);
        for (Json& m : data["materials"]) edit(m);
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the next line reads it.
        std::ofstream(path()) << dump_json(data);
        db_ = load_materials_database(path());
    }
    // The reference is valid only while this object lives, so tests keep it in a named variable.
    const MaterialDB& db() const { return *db_; }

  private:
    std::string path() const { return (dir_.path() / "materials.json").string(); }
    // The scratch folder is a member, so it exists before the constructor body first calls path().
    TempDir dir_;
    std::shared_ptr<const MaterialDB> db_;
};

// Records keep their parameters under "params" or, failing that, under "curves". A reference is
// returned so that an erase changes the record itself and not a copy.
Json& parameters_of(Json& record) {
    return record.contains("params") ? record["params"] : record["curves"];
}

TEST(Polarization, MissingPiezoelectricParametersLeaveSpontaneousPolarisationAndSaySo) {
    struct Case {
        const char* name;
        std::vector<const char*> removed;    // from every nitride record
        std::vector<const char*> only_from;  // records, all when empty
        std::string warning;
    };
    // Each case expects a single warning, even the first, where the GaN reference loses its
    // parameters along with the barrier. The missing keys are listed together in one sentence.
    const Case cases[] = {
        {"an older file without any of them",
         {"lattice_a_nm", "e31_Cpm2", "e33_Cpm2", "C13_GPa", "C33_GPa"},
         {},
         "Layer 1 (AlGaN): the materials file gives no lattice_a_nm, e31_Cpm2, e33_Cpm2, "
         "C13_GPa and C33_GPa for AlGaN, so its piezoelectric polarisation is left out "
         "(spontaneous polarisation only)."},
        {"the barrier lacks one",
         {"e33_Cpm2"},
         {"AlGaN"},
         "Layer 1 (AlGaN): the materials file gives no e33_Cpm2 for AlGaN"},
        {"the reference lacks its lattice constant",
         {"lattice_a_nm"},
         {"GaN"},
         "Layer 2 (GaN), the strain reference, has no lattice_a_nm in the materials file, so "
         "the wurtzite layers strained to it get spontaneous polarisation only."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EditedMaterials mats([&](Json& m) {
            const std::string name = m["name"];
            const bool chosen =
                c.only_from.empty()
                    ? m.value("family", "") == "GaN"
                    : std::find(c.only_from.begin(), c.only_from.end(), name) != c.only_from.end();
            if (!chosen) return;
            for (const char* key : c.removed) parameters_of(m).erase(key);
        });
        const StackPolarization p = polarization_of({algan(0.3), gan()}, std::nullopt, mats.db());
        ASSERT_EQ(p.warnings.size(), 1u);
        EXPECT_NE(p.warnings[0].find(c.warning), std::string::npos) << p.warnings[0];
        ASSERT_TRUE(sheet(p, "AlGaN (x=0.30) / GaN"));
        // Without the piezoelectric part the sheet is the difference of the spontaneous values,
        // -0.029 + 0.04061 = 0.01161, about half of the 0.0229022 found with strain.
        EXPECT_CLOSE(sheet(p, "AlGaN (x=0.30) / GaN")->sigma_Cpm2, kP_GaN + 0.04061, 1e-9);
    }
}

TEST(Polarization, AnAlloyWithoutItsPolCurveIsNamed) {
    const EditedMaterials mats([](Json& m) {
        if (m["name"] == "AlGaN") m["curves"].erase("pol");
    });
    const StackPolarization p = polarization_of({algan(0.3), gan()}, std::nullopt, mats.db());
    EXPECT_EQ(p.warnings, std::vector<std::string>{"Layer 1 (AlGaN): the materials file gives no "
                                                   "pol for AlGaN, so the layer carries no "
                                                   "polarisation."});
    // The AlGaN now counts as 0, so its surface sheet vanishes (0 - 0) and the interface keeps the
    // whole of P_GaN.
    ASSERT_EQ(p.sheets.size(), 1u);
    EXPECT_EQ(p.sheets[0].label, "AlGaN (x=0.30) / GaN");
    EXPECT_EQ(p.sheets[0].sigma_Cpm2, kP_GaN);
}

// A record that is not wurtzite at the composition one might try first, or that gives a
// lattice constant but no pol, still reaches the stack: only a pol that is zero everywhere,
// with no lattice constant standing in for a missing one, lets a stack have none.
TEST(Polarization, OnlyAPolZeroEverywhereLeavesAStackWithoutPolarisation) {
    const struct {
        const char* name;
        const char* pol_curve;  // the AlGaAs pol curve; nullptr removes it
        bool lattice_curve;     // give AlGaAs a lattice constant curve
        double x;               // the AlGaAs layer's composition
        // Coefficients start with the constant term. The curve 0.01 - 0.02 x is zero at x = 0.5
        // but 0.004 at the layer's 0.3, so sampling the midpoint alone would miss it. The
        // two-segment curve is zero up to 0.5 and -0.01 at 0.7, so looking at the first segment
        // alone would miss that one.
        bool polarized;
    } cases[] = {
        {"zero curve", R"([{"x": [0.0, 1.0], "coeffs": [0.0, 0.0, 0.0]}])", false, 0.3, false},
        {"zero curve, lattice constant", R"([{"x": [0.0, 1.0], "coeffs": [0.0, 0.0, 0.0]}])", true,
         0.3, false},
        {"zero only at x = 0.5", R"([{"x": [0.0, 1.0], "coeffs": [0.01, -0.02, 0.0]}])", false, 0.3,
         true},
        {"zero on the first segment only",
         R"([{"x": [0.0, 0.5], "coeffs": [0.0, 0.0, 0.0]}, {"x": [0.5, 1.0], "coeffs": [-0.01, 0.0, 0.0]}])",
         false, 0.7, true},
        {"no pol, no lattice constant", nullptr, false, 0.3, false},
        {"no pol but a lattice constant", nullptr, true, 0.3, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const EditedMaterials mats([&](Json& m) {
            if (m["name"] != "AlGaAs") return;
            if (c.pol_curve)
                m["curves"]["pol"] = Json::parse(c.pol_curve);
            else
                m["curves"].erase("pol");
            if (c.lattice_curve)
                m["curves"]["lattice_a_nm"] =
                    Json::parse(R"([{"x": [0.0, 1.0], "coeffs": [0.5653, 0.0008, 0.0]}])");
        });
        const std::vector<LayerSpec> layers = {LayerSpec("AlGaAs", 20.0, {.x = c.x}),
                                               LayerSpec("GaAs", 50.0)};
        const std::optional<StackPolarization> p =
            stack_polarization(mats.db(), layers, std::nullopt, mesh(layers));
        // This has to be an assertion that ends the test, because the checks below dereference p
        // whenever polarisation is expected.
        ASSERT_EQ(p.has_value(), c.polarized);
        if (!c.polarized) continue;
        if (c.pol_curve) {
            EXPECT_FALSE(p->sheets.empty());
        } else {
            // With the curve missing there is no value to compare, so the warning is what shows
            // that the gap was noticed. Using at() makes an empty list throw instead of reading
            // out of bounds.
            EXPECT_NE(p->warnings.at(0).find("gives no pol for AlGaAs"), std::string::npos);
        }
    }
}

TEST(Polarization, ACompositionOutsideTheCurvesIsNamed) {
    // At x = 0.3 these coefficients give -0.029 - 0.0099 - 0.00171 = -0.04061, the spontaneous
    // value used in the tests above. Only the upper end of the range is cut, to 0.5, so 0.6 falls
    // outside it and 0.4 does not.
    const EditedMaterials mats([](Json& m) {
        if (m["name"] != "AlGaN") return;
        // The pol curve as two halves, the second one left out.
        m["curves"]["pol"] =
            Json::parse(R"([{"x": [0.0, 0.5], "coeffs": [-0.029, -0.033, -0.019]}])");
    });
    const StackPolarization p = polarization_of({algan(0.6), gan()}, std::nullopt, mats.db());
    ASSERT_EQ(p.warnings.size(), 1u);
    EXPECT_EQ(p.warnings[0],
              "Layer 1 (AlGaN): composition 0.60 lies outside 0 to 0.5, the range of its pol "
              "curve in the materials file; the polarisation there is extrapolated.");
    // Inside the curve nothing is said.
    EXPECT_EQ(polarization_of({algan(0.4), gan()}, std::nullopt, mats.db()).warnings,
              std::vector<std::string>{});
}

}  // namespace
}  // namespace laminode
