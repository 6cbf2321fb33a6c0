/*
 * Checks how the alloy fraction varies with depth, first inside one layer and then over a whole
 * stack on a grid. The single-layer function works from the two faces, the end values and the
 * grading mode. The stack function picks a layer for each node and returns its material name with
 * the fraction, or NaN where there is none. Solver records (LayerSpec) and input records
 * (LayerInput) are both accepted, each read by its own field names.
 */
#include "model/layer_profile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "common/test_helpers.h"
#include "model/simulation_input.h"
#include "solver/layer_spec.h"

namespace laminode {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(AlloyFractionProfile, GradingOfOneLayer) {
    struct Case {
        const char* name;
        LayerSpecFields fields;
        double x0, x1;
        std::vector<double> depths, want;
    };
    // The middle depth tells the modes apart: from 0.1 to 0.4 the linear middle is 0.25 and the
    // geometric one is the square root of 0.04, 0.2. Geometric grading needs both ends above zero,
    // otherwise the layer grades linearly. The mode ignores letter case but not blanks, so " ln"
    // counts as unknown and gives 0.25.
    const Case cases[] = {
        {"binary layer: NaN whatever its end value and mode",
         {.x_end = 0.3, .x_grad_mode = "ln"},
         0,
         10,
         {-1, 5, 20},
         {kNaN, kNaN, kNaN}},
        {"no end value: uniform, also outside the layer and with ln",
         {.x = 0.3, .x_grad_mode = "ln"},
         0,
         10,
         {-5, 5, 50},
         {0.3, 0.3, 0.3}},
        {"linear between the faces, clipped outside",
         {.x = 0.1, .x_end = 0.3, .x_grad_mode = "lin"},
         10,
         20,
         {5, 10, 15, 20, 25},
         {0.1, 0.1, 0.2, 0.3, 0.3}},
        {"geometric",
         {.x = 0.1, .x_end = 0.4, .x_grad_mode = "ln"},
         0,
         10,
         {0, 5, 10},
         {0.1, 0.2, 0.4}},
        {"mode in capitals is geometric",
         {.x = 0.1, .x_end = 0.4, .x_grad_mode = "LN"},
         0,
         10,
         {5},
         {0.2}},
        {"ln with a zero end grades linearly",
         {.x = 0.0, .x_end = 0.3, .x_grad_mode = "ln"},
         0,
         10,
         {5},
         {0.15}},
        {"ln with a negative end grades linearly",
         {.x = 0.2, .x_end = -0.2, .x_grad_mode = "ln"},
         0,
         10,
         {5},
         {0.0}},
        {"absent mode is linear", {.x = 0.1, .x_end = 0.4}, 0, 10, {5}, {0.25}},
        {"empty mode is linear", {.x = 0.1, .x_end = 0.4, .x_grad_mode = ""}, 0, 10, {5}, {0.25}},
        {"blanks around the mode are kept",
         {.x = 0.1, .x_end = 0.4, .x_grad_mode = " ln"},
         0,
         10,
         {5},
         {0.25}},
        {"unknown mode is linear",
         {.x = 0.1, .x_end = 0.4, .x_grad_mode = "exp"},
         0,
         10,
         {5},
         {0.25}},
        {"zero extent: surface value at and above the start, substrate value below",
         {.x = 0.1, .x_end = 0.4},
         10,
         10,
         {9, 10, 10.000001},
         {0.1, 0.1, 0.4}},
        {"compositions are not clipped", {.x = 1.2, .x_end = 1.6}, 0, 10, {5}, {1.4}},
        {"NaN depth gives NaN", {.x = 0.1, .x_end = 0.4}, 0, 10, {kNaN}, {kNaN}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The thickness is taken from the faces so that the two agree, and it is zero in the case
        // without extent.
        const LayerSpec layer("AlGaAs", c.x1 - c.x0, c.fields);
        const std::vector<double> got =
            alloy_fraction_profile_for_layer(layer, c.depths, c.x0, c.x1);
        // A wrong length stops the test before the loop reads past the end of the expected values.
        ASSERT_EQ(got.size(), c.want.size());
        // Some expected values are NaN, which == never matches, so the comparison has to accept
        // NaN against NaN.
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_CLOSE(got[i], c.want[i], 1e-12);
    }
}

TEST(AlloyFractionProfile, InputRecordsAreReadByTheirOwnFieldNames) {
    const LayerInput input(
        "AlGaAs", 10.0,
        {.alloy_fraction = 0.1, .alloy_fraction_end = 0.4, .alloy_grad_mode = "ln"});
    EXPECT_EQ(layer_material_name(input), "AlGaAs");
    EXPECT_EQ(layer_alloy_gradient_mode(input), "ln");
    // A single depth gives a single number. At the middle of the layer it is the geometric mean of
    // 0.1 and 0.4.
    EXPECT_CLOSE(alloy_fraction_profile_for_layer(input, 5.0, 0.0, 10.0), 0.2, 1e-12);

    // The solver record's own field wins; its absent value falls back to nothing else.
    const LayerSpec spec("AlGaAs", 10.0, {.x = 0.3, .x_grad_mode = std::nullopt});
    EXPECT_EQ(layer_alloy_surface_fraction(spec), 0.3);
    EXPECT_EQ(layer_alloy_substrate_fraction(spec), std::nullopt);
    EXPECT_EQ(layer_alloy_gradient_mode(spec), "lin");
}

TEST(MaterialAlloyProfileOnGrid, InterfaceNodesGoToTheDeeperLayer) {
    std::vector<double> grid;
    // Nodes lie 1 nm apart from 0 to 21, one node beyond the 20 nm stack.
    for (int i = 0; i <= 21; ++i) grid.push_back(i);
    const std::vector<LayerSpec> layers = {
        LayerSpec("GaAs", 10.0),
        LayerSpec("AlGaAs", 10.0, {.x = 0.2, .x_end = 0.4}),
    };
    const auto [names, x] = material_alloy_profile_on_grid(layers, grid);
    ASSERT_EQ(names.size(), grid.size());
    for (int i = 0; i <= 21; ++i) {
        SCOPED_TRACE(i);
        // Node 10 lies on the interface and already counts as AlGaAs.
        EXPECT_EQ(names[i], i <= 9 ? "GaAs" : "AlGaAs");
        // The GaAs nodes have no fraction. Node 21 lies below the stack: it keeps the name of the
        // last layer but gets NaN, while node 20 on the bottom face still gets 0.4.
        if (i <= 9 || i == 21) {
            EXPECT_TRUE(std::isnan(x[i]));
        } else {
            EXPECT_CLOSE(x[i], 0.2 + 0.02 * (i - 10), 1e-12);
        }
    }
}

TEST(MaterialAlloyProfileOnGrid, ToleranceAtTheOuterFacesAndOddDepths) {
    const std::vector<LayerInput> layers = {
        LayerInput("InGaAs", 10.0, {.alloy_fraction = 0.2}),
        LayerInput("GaAs", 10.0),
    };
    // Half a picometre's billionth outside a face must not matter, so -5e-13 still gets the
    // fraction 0.2, while -1e-9 counts as outside and gets NaN with the name of the first layer.
    // Below the stack, and for a NaN depth, the last layer gives the name.
    const std::vector<double> grid = {-5e-13, -1e-9, 20.0 + 5e-13, 20.0 + 1e-9, kNaN};
    const auto profile = material_alloy_profile_on_grid(layers, grid);
    EXPECT_EQ(profile.names, (std::vector<std::string>{"InGaAs", "GaAs", "GaAs", "GaAs", "GaAs"}));
    EXPECT_EQ(profile.x[0], 0.2);
    for (std::size_t i = 1; i < grid.size(); ++i) EXPECT_TRUE(std::isnan(profile.x[i]));
}

TEST(MaterialAlloyProfileOnGrid, EmptyStack) {
    // Without layers, each node still gets an entry, an empty name and NaN, so the result keeps
    // the length of the grid.
    const auto profile = material_alloy_profile_on_grid(std::vector<LayerSpec>{}, {0.0, 1.0});
    EXPECT_EQ(profile.names, (std::vector<std::string>{"", ""}));
    EXPECT_TRUE(std::isnan(profile.x[0]) && std::isnan(profile.x[1]));
}

}  // namespace
}  // namespace laminode
