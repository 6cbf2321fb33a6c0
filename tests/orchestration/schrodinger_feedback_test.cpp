// The pieces of the quantum feedback loop that need no solve: when it runs, and the charge
// that replaces the classical carriers by the bound ones.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/arrays.h"
#include "common/physical_constants.h"
#include "common/test_helpers.h"
#include "model/simulation_input.h"
#include "orchestration/schrodinger_feedback.h"

namespace laminode {
namespace {

// The layer and the Schottky contact are fixed, so two inputs built here differ only in their
// options, and a changed verdict below can come only from the option that was changed.
SimulationInput input_with(SimulationOptions options) {
    return SimulationInput({LayerInput("GaAs", 100.0)},
                           BoundaryConditions(BoundaryType::SCHOTTKY, {.barrier_height_eV = 0.8}),
                           options);
}

// The table pins the rule self-consistent AND bound states AND (electrons OR holes). One carrier
// type is enough; with both switched off there is nothing to feed back.
TEST(QuantumFeedback, RequestedOnlyWithBoundStatesAndACarrier) {
    struct Case {
        const char* name;
        bool self_consistent, schrodinger, electrons, holes, requested;
    };
    const Case cases[] = {
        {"all on", true, true, true, true, true},
        {"electrons only", true, true, true, false, true},
        {"holes only", true, true, false, true, true},
        {"no carriers", true, true, false, false, false},
        {"no bound states", true, false, true, true, false},
        {"not self-consistent", false, true, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SimulationInput sim = input_with({.include_electrons = c.electrons,
                                                .include_holes = c.holes,
                                                .enable_schrodinger = c.schrodinger,
                                                .quantum_self_consistent = c.self_consistent});
        EXPECT_EQ(_quantum_feedback_requested(sim), c.requested);
    }
}

// A region counts when its stop lies beyond both its start and the surface at 0 nm. So -5 .. 20
// still has 20 nm inside the stack, while -10 .. 0 has none. A NaN stop must be invalid too, which
// a check written as stop > start gives, because such comparisons with NaN are false.
TEST(QuantumFeedback, RegionValidity) {
    struct Case {
        double start, stop;
        bool valid;
    };
    const Case cases[] = {{0.0, 50.0, true},   {-5.0, 20.0, true},  {10.0, 10.0, false},
                          {20.0, 10.0, false}, {-10.0, 0.0, false}, {0.0, kNaN, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + " .. " + std::to_string(c.stop));
        EXPECT_EQ(_quantum_region_is_valid(
                      input_with({.schrodinger_start_nm = c.start, .schrodinger_stop_nm = c.stop})),
                  c.valid);
    }
}

// The density is linear in depth and nodes 2, 3, 4 and 5 coincide with region samples 0, 2, 4 and
// 6, so the values 20 to 50 can be compared exactly. Outside the region nothing is extrapolated,
// and the mask tells those zeros apart from a vanishing density inside it.
TEST(QuantumFeedback, RegionDensityOnTheFullMeshIncludesBothEnds) {
    const DoubleArray x_full = linspace(0.0, 10.0, 11);
    const DoubleArray x_region = linspace(2.0, 5.0, 7);  // 0.5 nm steps
    DoubleArray density;
    for (double x : x_region) density.push_back(10.0 * x);
    const auto [full, mask] = _interp_region_density_to_full(x_full, x_region, density);
    const DoubleArray expected = {0, 0, 20, 30, 40, 50, 0, 0, 0, 0, 0};
    EXPECT_EQ(full, expected);
    const std::vector<bool> expected_mask = {false, false, true,  true,  true, true,
                                             false, false, false, false, false};
    EXPECT_EQ(mask, expected_mask);
}

// A region result whose channels are built by hand: levels, and a density on the region mesh.
SchrodingerChannelResult channel(const std::string& key, bool levels,
                                 std::optional<DoubleArray> density) {
    // Levels and density are set independently, so a case can have one without the other.
    SchrodingerChannelResult ch{.key = key};
    if (levels) ch.E_levels_eV = {0.01};
    ch.density_m3_region = std::move(density);
    return ch;
}

// The correction is the bound charge minus the classical charge it replaces, with electrons
// counted negative. Electrons give -(10 - 1) = -9. The two hole channels give 3 + 4 - 2 = 5,
// because they share one classical density; subtracting it per channel would give 3. Without
// classical keys the bound charge stands alone: -10 + 3 + 4 = -3.
TEST(QuantumFeedback, ChargeCorrectionReplacesCarriersOfChannelsWithBoundStates) {
    // Vurazez nodes at 0..6 nm, region at 2..4 nm sampled every 0.5 nm.
    const DoubleArray x = linspace(0.0, 6.0, 7);
    const DoubleArray x_region = linspace(2.0, 4.0, 5);
    const DoubleArray n_cl = {1, 1, 1, 1, 1, 1, 1};
    const DoubleArray p_cl = {2, 2, 2, 2, 2, 2, 2};
    const DoubleArray flat10(5, 10.0), flat3(5, 3.0), flat4(5, 4.0);

    struct Case {
        const char* name;
        std::vector<SchrodingerChannelResult> channels;
        bool classical_keys;
        StringList replaced;
        DoubleArray correction_over_q;  // at nodes 0..6
    };
    const Case cases[] = {
        {"electrons bound",
         {channel("electron", true, flat10)},
         true,
         {"electron"},
         {0, 0, -9, -9, -9, 0, 0}},
        {"electron levels without densities count for nothing",
         {channel("electron", true, std::nullopt)},
         true,
         {},
         {0, 0, 0, 0, 0, 0, 0}},
        {"no levels: the classical carriers stay",
         {channel("electron", false, flat10), channel("heavy_hole", false, flat3)},
         true,
         {},
         {0, 0, 0, 0, 0, 0, 0}},
        {"heavy and light holes summed, classical holes subtracted once",
         {channel("heavy_hole", true, flat3), channel("light_hole", true, flat4)},
         true,
         {"heavy_hole", "light_hole"},
         {0, 0, 5, 5, 5, 0, 0}},
        {"all channels, no classical densities in the output",
         {channel("electron", true, flat10), channel("heavy_hole", true, flat3),
          channel("light_hole", true, flat4)},
         false,
         {"electron", "heavy_hole", "light_hole"},
         {0, 0, -3, -3, -3, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ValueMap out{{"x_nm", x}};
        // When n_m3 and p_m3 are missing they must act as zero classical density and not as an
        // error.
        if (c.classical_keys) {
            out.set("n_m3", n_cl);
            out.set("p_m3", p_cl);
        }
        SchrodingerRegionResult sch;
        sch.x_nm_region = x_region;
        for (const SchrodingerChannelResult& ch : c.channels) sch.channels.emplace_back(ch.key, ch);
        const auto [correction, summary] = _quantum_charge_correction_Cpm3(out, sch);
        ASSERT_EQ(correction.size(), x.size());
        for (std::size_t i = 0; i < x.size(); ++i) {
            EXPECT_CLOSE(correction[i], q * c.correction_over_q[i], 1e-15) << "node " << i;
        }
        // The keys are compared as a list, so their order is fixed as well.
        EXPECT_EQ(summary.keys(),
                  (StringList{"replaced_channels", "region_start_nm", "region_stop_nm"}));
        // Only channels with both levels and a density are named, in the order of the channels.
        EXPECT_EQ(summary.get_strings("replaced_channels"), c.replaced);
        EXPECT_EQ(summary.get_double("region_start_nm"), 2.0);
        EXPECT_EQ(summary.get_double("region_stop_nm"), 4.0);
    }
}

}  // namespace
}  // namespace laminode
