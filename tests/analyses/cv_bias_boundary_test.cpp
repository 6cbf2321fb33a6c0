// The bias list of a C-V sweep, the per-bias copy with the boundary of each contact model,
// and the flat-band barrier.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "analyses/cv_runner_fixtures.h"
#include "analyses/cv_wrapper.h"
#include "analyses/test_materials.h"
#include "common/arrays.h"
#include "common/errors.h"
#include "common/physical_constants.h"
#include "common/pyformat.h"
#include "common/test_helpers.h"

namespace laminode {
namespace {

using testing::error_message;
using testing::schottky_stack;
using testing::TestMaterialsFile;

// Settings of a sweep from `start` to `stop` by `step`, V.
CVSettings bias_range(double start, double stop, double step) {
    CVSettings s;
    s.v_start = start;
    s.v_stop = stop;
    s.v_step = step;
    return s;
}

// The grid gets no extra point for stop; its last point is moved there. From 0 to -1 V by 0.3 V
// the grid would end at -0.9, which becomes -1.0 and leaves a last interval of 0.4 V. The sign of
// the step is ignored, as the direction follows from start and stop. A step wider than the range
// leaves stop as the one bias.
TEST(CVBiasList, StepsFromStartAndEndsExactlyAtStop) {
    struct ListCase {
        double start, stop, step;
        std::vector<double> biases;
    };
    const std::vector<ListCase> cases = {
        {0, -1, 0.3, {0, -0.3, -0.6, -1.0}},
        {0, -1, -0.3, {0, -0.3, -0.6, -1.0}},
        {0, 1, -0.25, {0, 0.25, 0.5, 0.75, 1.0}},
        {0, -1, -0.4, {0, -0.4, -1.0}},
        {0.5, 0.5, 0.1, {0.5}},
        {0, 0.5, 1.0, {0.5}},
        {0, -0.1, 0.3, {-0.1}},
    };
    const CVRunner runner(nullptr);
    for (const ListCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.start << " -> " << c.stop << " by " << c.step);
        const CVSettings s = bias_range(c.start, c.stop, c.step);
        const std::vector<double> biases = runner._build_voltage_list(s);
        ASSERT_EQ(biases.size(), c.biases.size());
        for (std::size_t i = 0; i < biases.size(); ++i) EXPECT_NEAR(biases[i], c.biases[i], 1e-15);
        // Compared exactly, unlike the points before it: the last bias has to be stop itself, not
        // a sum of steps that may differ in its last bits.
        EXPECT_EQ(biases.back(), c.biases.back());
    }
    const std::vector<double> defaults = runner._build_voltage_list(CVSettings{});
    ASSERT_EQ(defaults.size(), 51u);
    // With 51 biases, index 49 is the last one before stop, one step of 0.02 V short of it.
    EXPECT_NEAR(defaults[49], -0.98, 1e-15);
    EXPECT_EQ(defaults.back(), -1.0);
}

TEST(CVBiasList, RefusesAZeroStepAndBoundsThatGiveNoCount) {
    CVSettings s;
    // Equal bounds would need no step at all, yet a zero step is still refused, so a shortcut for
    // a single bias must not come before that check.
    s.v_stop = s.v_start;
    s.v_step = 0.0;
    EXPECT_EQ(error_message<ValueError>([&] { CVRunner(nullptr)._build_voltage_list(s); }),
              "v_step must be non-zero.");
    // A NaN step and an infinite bound give no usable count, and they end in different exception
    // types: ValueError for the first, OverflowError for the second.
    s.v_step = kNaN;
    s.v_stop = -1.0;
    EXPECT_THROW(CVRunner(nullptr)._build_voltage_list(s), ValueError);
    s.v_step = -0.1;
    s.v_stop = -kInf;
    EXPECT_THROW(CVRunner(nullptr)._build_voltage_list(s), OverflowError);
}

// The count is the number of steps plus one, so 0 to 1 V by 1e-4 V gives 10001 points and is
// refused, while stopping at 0.9999 V gives exactly 10000. The count limit is reported ahead of
// the minimum step: 1e-10 V breaks both rules and gets the message about points. Counts beyond 32
// bits must still print exactly, and a quotient that overflows a double is worded as more than
// 1e+308. A step of exactly 1e-6 V is accepted.
TEST(CVBiasList, HoldsAtMostTenThousandBiases) {
    const struct {
        double start, stop, step;
        std::size_t count;  // 0: refused
        const char* message;
    } cases[] = {
        {0.0, 0.9999, 1e-4, 10000, ""},
        {0.0, 1.0, 1e-4, 0,
         "The bias list from 0 V to 1 V in steps of 0.0001 V would hold 10001 points; at most "
         "10000 are allowed."},
        {0.0, 1.0, 1e-10, 0,
         "The bias list from 0 V to 1 V in steps of 1e-10 V would hold 10000000001 points; at "
         "most 10000 are allowed."},
        {0.0, -1e6, 0.02, 0,
         "The bias list from 0 V to -1e+06 V in steps of 0.02 V would hold 50000001 points; at "
         "most 10000 are allowed."},
        {-1e300, 1e300, -1e-300, 0,
         "The bias list from -1e+300 V to 1e+300 V in steps of 1e-300 V would hold more than "
         "1e+308 points; at most 10000 are allowed."},
        // Few enough points, but steps below what a solve resolves.
        {0.0, 1e-6, 1e-9, 0,
         "v_step 1e-09 V is smaller than the solver can resolve; a C-V step needs at least "
         "1e-06 V."},
        {0.0, 1e-3, 1e-6, 1001, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.start << " -> " << c.stop << " by " << c.step);
        const CVSettings s = bias_range(c.start, c.stop, c.step);
        if (c.count) {
            EXPECT_EQ(CVRunner(nullptr)._build_voltage_list(s).size(), c.count);
            continue;
        }
        EXPECT_EQ(error_message<ValueError>([&] { CVRunner(nullptr)._build_voltage_list(s); }),
                  c.message);
    }
}

// ---- C-V boundary and copies ---------------------------------------------------------

struct CVBoundaryTest : ::testing::Test {
    // Must stay declared ahead of runner, whose initializer takes the path from it. Members are
    // built in declaration order and destroyed in reverse, so the materials object also outlives
    // the runner.
    TestMaterialsFile materials;
    CVRunner runner{nullptr, {.materials_path = materials.path()}};
};

// Contact types are matched after trimming and lower-casing, and an empty one means Schottky. The
// Schottky boundary stands in for the metal, so layers of material contact are removed with it,
// while the ohmic boundary keeps all three layers and puts the bias on the terminals, with the
// bottom at 0 V.
TEST_F(CVBoundaryTest, BuildsTheBoundaryOfEachContactType) {
    struct TypeCase {
        std::string contact_type;
        BoundaryType bc_type;
        bool terminals_set;
    };
    const std::vector<TypeCase> cases = {
        {"schottky_ohmic", BoundaryType::SCHOTTKY, false},
        {" SCHOTTKY_OHMIC ", BoundaryType::SCHOTTKY, false},
        {"", BoundaryType::SCHOTTKY, false},
        {"ideal_ohmic_ohmic", BoundaryType::OHMIC, true},
        {" Ohmic_Ohmic", BoundaryType::OHMIC, true},
    };
    // The input starts with a pinned boundary, a surface value and frozen minority carriers, so a
    // copy that patched the old boundary instead of building a new one would fail the comparison
    // below.
    SimulationInput sim(
        {LayerInput("contact", 1.0), LayerInput("Semi", 50.0, {.Nd_cm3 = 1e17}),
         LayerInput(" Contact ", 1.0)},
        BoundaryConditions(BoundaryType::PINNED, {.surface_value = 0.3, .freeze_minority = true}),
        SimulationOptions{});
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(c.contact_type);
        CVSettings s;
        s.contact_type = c.contact_type;
        const SimulationInput copy = runner._with_cv_boundary(sim, -0.3, s);
        BoundaryFields expected{
            .contact_voltage_V = -0.3, .cv_mode = true, .cv_high_frequency = true};
        if (c.bc_type == BoundaryType::SCHOTTKY) {
            expected.barrier_height_eV = 0.8;
            // A fatal assertion, because the next line indexes the first layer.
            ASSERT_EQ(copy.layers.size(), 1u) << "contact layers are dropped";
            EXPECT_EQ(copy.layers[0].material, "Semi");
        } else {
            EXPECT_EQ(copy.layers.size(), 3u);
        }
        EXPECT_EQ(copy.boundary, BoundaryConditions(c.bc_type, expected));
        EXPECT_EQ(copy.top_contact_V.has_value(), c.terminals_set);
        if (c.terminals_set) {
            EXPECT_EQ(copy.top_contact_V, -0.3);
            EXPECT_EQ(copy.bottom_contact_V, 0.0);
        }
    }
}

// Contact-bias mode means both terminal voltages are set. The sweep then overwrites the top with
// the bias and puts the bottom at 0 V, so the 0.2 V of the input must not survive as an offset.
// With the bottom unset, the top keeps its 0.7 V and the bias goes in through the boundary alone.
TEST_F(CVBoundaryTest, SchottkyInContactBiasModeSweepsTheTopTerminal) {
    SimulationInput sim = schottky_stack();
    sim.top_contact_V = 0.7;
    sim.bottom_contact_V = 0.2;
    CVSettings s;
    const SimulationInput copy = runner._with_cv_boundary(sim, -0.6, s);
    EXPECT_EQ(copy.top_contact_V, -0.6);
    EXPECT_EQ(copy.bottom_contact_V, 0.0);

    sim.bottom_contact_V.reset();  // one terminal alone is not contact-bias mode
    EXPECT_EQ(runner._with_cv_boundary(sim, -0.6, s).top_contact_V, 0.7);
}

TEST_F(CVBoundaryTest, MosGateIsAMetalAtItsBarrierOnTheInsulator) {
    // The gate is the surface boundary, a metal the barrier below the insulator's conduction
    // band and moved by the bias, as in a single solve at that contact bias; terminal
    // voltages of the input are dropped, so no solve takes the two-face road.
    SimulationInput mos({LayerInput("Oxide", 5.0), LayerInput("Semi", 50.0, {.Na_cm3 = 1e17})},
                        BoundaryConditions(BoundaryType::OHMIC), SimulationOptions{},
                        {.top_contact_V = 0.4, .bottom_contact_V = 0.1});
    const struct {
        const char* kind;
        bool frozen;  // minority carriers out of the DC state
    } kinds[] = {{"high_frequency", false},
                 {"", false},
                 {" Quasi_Static ", false},
                 {"deep_depletion", true}};
    // The kind named high_frequency leaves cv_high_frequency false, since that flag takes the
    // minority carriers out of the DC state and an inversion layer has to form there. Deep
    // depletion is the kind that sets it. An empty kind behaves like high_frequency, and the names
    // are matched after trimming and lower-casing.
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.kind);
        CVSettings s;
        s.contact_type = "HF_MOS_MIS";
        s.mos_curve_kind = k.kind;
        s.schottky_barrier_height_eV = 0.9;
        const SimulationInput copy = runner._with_cv_boundary(mos, 1.5, s);
        EXPECT_EQ(copy.boundary,
                  BoundaryConditions(BoundaryType::SCHOTTKY, {.barrier_height_eV = 0.9,
                                                              .contact_voltage_V = 1.5,
                                                              .cv_mode = true,
                                                              .cv_high_frequency = k.frozen}));
        EXPECT_FALSE(copy.top_contact_V);
        EXPECT_FALSE(copy.bottom_contact_V);
        EXPECT_EQ(copy.layers, mos.layers);
    }

    CVSettings s;
    s.contact_type = "hf_mos_mis";
    // The test materials give the insulator a gap of 1.424 eV.
    for (double barrier_eV : {0.0, -0.2, 1.424, 3.0, kNaN}) {
        // The permitted range is open: 0 and 1.424 eV themselves are refused along with the values
        // outside. NaN has to fail too, which a test written as "below 0 or above the gap" would
        // let through.
        SCOPED_TRACE(barrier_eV);
        s.schottky_barrier_height_eV = barrier_eV;
        EXPECT_EQ(error_message<ValueError>([&] { runner._with_cv_boundary(mos, 1.5, s); }),
                  "Schottky barrier Phi_Bn of " + format_g(barrier_eV) +
                      " eV puts the gate's Fermi level outside the gap of Oxide: a MOS / MIS "
                      "gate barrier lies between 0 and 1.424 eV below the insulator's "
                      "conduction band.");
    }
    // The barrier goes back to a valid value first, so that the curve kind is the one thing wrong;
    // the kind is restored in the same way before the layer checks.
    s.schottky_barrier_height_eV = 0.8;
    s.mos_curve_kind = "low";
    EXPECT_EQ(error_message<ValueError>([&] { runner._with_cv_boundary(mos, 1.5, s); }),
              "Unsupported MOS / MIS curve kind 'low'.");
    s.mos_curve_kind = "high_frequency";
    for (const char* top : {"Semi", "Alloy"}) {
        SCOPED_TRACE(top);
        // Changes the shared input in place, so cases that need the oxide on top have to come
        // before this loop.
        mos.layers[0].material = top;
        EXPECT_EQ(error_message<ValueError>([&] { runner._with_cv_boundary(mos, 1.5, s); }),
                  "MOS / MIS C-V requires the top layer in the stack to be an insulator.");
    }
    // A material that can't be looked up raises KeyError, distinct from the ValueError for a known
    // material that is no insulator.
    mos.layers[0].material = "Unobtainium";
    EXPECT_THROW(runner._with_cv_boundary(mos, 1.5, s), KeyError);
}

// The barrier is kT ln(Nc/Nd) of the first semiconductor layer, with insulators and contact layers
// above it passed over. Doping above Nc would make the logarithm negative, so the result is held
// at 0: for 1e18 against 4.352e17 cm⁻³ the raw value is about -0.0215 eV. A stack without a
// semiconductor also gives 0 and no error.
TEST_F(CVBoundaryTest, FlatBandBarrierOfTheTopSemiconductor) {
    struct BarrierCase {
        std::string name;
        std::vector<LayerInput> layers;
        double barrier_eV;
    };
    // kT is 0.025852 eV at 300 K and ln(435.2) is 6.076, which gives the 0.1571 eV.
    const double light = 8.617333262145e-05 * 300.0 * std::log(4.352e17 / 1e15);  // 0.1571 eV
    const std::vector<BarrierCase> cases = {
        {"lightly doped", {LayerInput("Semi", 50.0, {.Nd_cm3 = 1e15})}, light},
        {"oxide skipped",
         {LayerInput("Oxide", 3.0), LayerInput("Semi", 50.0, {.Nd_cm3 = 1e15})},
         light},
        {"contact layer skipped",
         {LayerInput("contact", 1.0), LayerInput("Semi", 50.0, {.Nd_cm3 = 1e15})},
         light},
        {"doped above Nc", {LayerInput("Semi", 50.0, {.Nd_cm3 = 1e18})}, 0.0},
        {"no semiconductor", {LayerInput("contact", 1.0), LayerInput("Oxide", 3.0)}, 0.0},
        {"alloy at x = 0 as a fraction",
         {LayerInput("Alloy", 50.0, {.alloy_fraction = 0.0, .Nd_cm3 = 1e15})},
         light},
    };
    for (const BarrierCase& c : cases) {
        SCOPED_TRACE(c.name);
        SimulationInput sim = schottky_stack();
        sim.layers = c.layers;
        EXPECT_NEAR(runner._estimate_flatband_barrier_eV(sim), c.barrier_eV, 1e-5);
    }

    // An alloy fraction may be given in percent or as a fraction: 30.0 and 0.3 must lead to the
    // same barrier. Comparing with the undiluted case as well shows that the fraction is used at
    // all, since ignoring it would also make the two agree.
    SimulationInput alloy = schottky_stack();
    alloy.layers = {LayerInput("Alloy", 50.0, {.alloy_fraction = 30.0, .Nd_cm3 = 1e15})};
    const double percent = runner._estimate_flatband_barrier_eV(alloy);
    alloy.layers[0].alloy_fraction = 0.3;
    EXPECT_DOUBLE_EQ(runner._estimate_flatband_barrier_eV(alloy), percent);
    EXPECT_GT(percent, light) << "the heavier alloy mass raises Nc";
}

TEST_F(CVBoundaryTest, FlatBandBarrierNeedsAnNTypeTop) {
    SimulationInput sim = schottky_stack();
    // Equal donors and acceptors cancel to zero net doping, the edge case: the top layer must be
    // net n-type, and having donors in it is not enough.
    sim.layers = {LayerInput("Semi", 50.0, {.Na_cm3 = 1e16, .Nd_cm3 = 1e16})};
    CVSettings s;
    s.flatband_auto_barrier = true;
    // rfind with position 0 can match at the very start only, so this is a prefix check and the
    // rest of the message stays free to change.
    EXPECT_EQ(error_message<ValueError>([&] { runner._with_cv_boundary(sim, 0.0, s); })
                  .rfind("Auto-set Schottky flat-band barrier currently supports n-type top "
                         "semiconductors only",
                         0),
              0u);
    // The same settings now succeed. Donors above Nc give the barrier held at 0, and it reaches
    // the boundary in place of the configured height.
    sim.layers[0].Na_cm3 = 0.0;
    sim.layers[0].Nd_cm3 = 1e18;
    EXPECT_EQ(runner._with_cv_boundary(sim, 0.0, s).boundary.barrier_height_eV, 0.0);
}

TEST(CopySim, GivesAnIndependentCopyWithoutWarmStart) {
    SimulationInput sim = schottky_stack();
    sim.substrate = SubstrateInput("Semi", {.Nd_cm3 = 1e18});
    // Given a value so that the copy has something to drop; left unset, the check for an empty
    // field would pass even if the field were copied.
    sim._phi_init_V = std::vector<double>{0.1, 0.2};
    sim.extensions.set("material_notes", StringList{"a"});
    SimulationInput copy = copy_sim(sim);
    EXPECT_FALSE(copy._phi_init_V);
    // Puts the one intended difference back, so the comparison of the whole objects covers the
    // remaining fields.
    copy._phi_init_V = sim._phi_init_V;
    EXPECT_EQ(copy, sim);
    // Writes through the substrate, a layer and the boundary of the copy. If any of them were
    // shared with the source, the checks on sim below would see the new values.
    copy.substrate->Nd_cm3 = 1.0;
    copy.layers[0].thickness_nm = 1.0;
    copy.boundary.barrier_height_eV = 0.1;
    EXPECT_EQ(sim.substrate->Nd_cm3, 1e18);
    EXPECT_EQ(sim.layers[0].thickness_nm, 10.0);
    EXPECT_EQ(sim.boundary.barrier_height_eV, 0.8);
    // An absent substrate has to stay absent instead of being replaced by a default one.
    sim.substrate.reset();
    EXPECT_FALSE(copy_sim(sim).substrate);
}

}  // namespace
}  // namespace laminode
