#include "analyses/band_diagram_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/arrays.h"

namespace laminode {
namespace {

namespace bl = band_labels;

TEST(BandRules, DefaultVisibilityAndTheDiagnosticRule) {
    const struct {
        std::string_view label;
        bool by_default, diagnostic;
    } cases[] = {
        {bl::CONDUCTION_BAND, true, false},  {bl::VALENCE_BAND, true, false},
        {bl::QUASI_FN, true, false},         {bl::QUASI_FP, true, false},
        {bl::CB_DARK, true, false},          {bl::VB_DARK, true, false},
        {bl::ELECTRON_DENSITY, true, false}, {bl::HOLE_DENSITY, true, false},
        {bl::GENERATION, true, false},       {bl::INTRINSIC_LEVEL, false, false},
        {bl::FERMI_ENERGY, false, false},    {bl::ELECTRIC_FIELD, false, false},
        {bl::FERMI_DARK, false, true},       {bl::INTRINSIC_DARK, false, true},
        {"Electron levels", true, false},    {"Split Off levels", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.label));
        EXPECT_EQ(_default_line_visibility(c.label), c.by_default);
        EXPECT_EQ(_line_is_diagnostic(c.label), c.diagnostic);
        // Diagnostic lines start hidden either way; the flag only gives them a check box.
        EXPECT_EQ(initial_line_visibility(c.label, false), c.by_default && !c.diagnostic);
        EXPECT_EQ(initial_line_visibility(c.label, true), c.by_default);
    }
}

TEST(BandRules, MarginTableForTheRightHandAxesShown) {
    EXPECT_EQ(right_axes_layout(true, true), (RightAxesLayout{0.08, 0.80, 0.90, 0.10, 65.0}));
    EXPECT_EQ(right_axes_layout(true, false), (RightAxesLayout{0.08, 0.86, 0.90, 0.10, 0.0}));
    EXPECT_EQ(right_axes_layout(false, true), (RightAxesLayout{0.08, 0.86, 0.90, 0.10, 0.0}));
    EXPECT_EQ(right_axes_layout(false, false), (RightAxesLayout{0.08, 0.92, 0.90, 0.10, 0.0}));
}

TEST(BandRules, DensityRangeThenDecadeLimits) {
    const struct {
        const char* name;
        std::vector<std::vector<double>> data;
        bool log;
        std::pair<double, double> range;
        std::pair<double, double> decades;  // log only
    } cases[] = {
        {"ten decades", {{1e10, 1e14}, {1e18}}, true, {1e10 / 1.5, 1.5e18}, {1e9, 1e19}},
        {"constant line", {{1e16, 1e16}}, true, {1e16 / 1.5, 1e17 / 1.5}, {1e15, 1e17}},
        {"one-decade minimum", {{1e5, 3e5}}, true, {1e5 / 1.5, 1e6 / 1.5}, {1e4, 1e6}},
        {"zero and NaN ignored", {{0.0, 2e17, kNaN}}, true, {2e17 / 1.5, 2e18 / 1.5}, {1e17, 1e19}},
        {"floor at 1e-300", {{1e-301}}, true, {1e-300, 1e-299}, {1e-300, 1e-298}},
        {"linear 0 to 100", {{0.0, 100.0}}, false, {-5.0, 105.0}, {}},
        {"linear -4 to 6", {{-4.0, 6.0}}, false, {-4.5, 6.5}, {}},
        {"linear flat 0", {{0.0, 0.0}}, false, {-1.0, 1.0}, {}},
        {"linear flat 50", {{50.0}}, false, {45.0, 55.0}, {}},
        {"linear flat 3", {{3.0}}, false, {2.0, 4.0}, {}},
        {"infinities ignored", {{kInf, 1.0, -kInf, 2.0}}, false, {0.95, 2.05}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::span<const double>> spans(c.data.begin(), c.data.end());
        const auto range = density_axis_range(spans, c.log);
        ASSERT_TRUE(range);
        EXPECT_NEAR(range->first, c.range.first, 1e-12 * std::fabs(c.range.first));
        EXPECT_NEAR(range->second, c.range.second, 1e-12 * std::fabs(c.range.second));
        if (c.log) {
            EXPECT_EQ(density_decade_limits(*range), c.decades);
        }
    }
    // Nothing to range on: no limits.
    const std::vector<double> none = {kNaN, 0.0, -1.0};
    EXPECT_FALSE(density_axis_range({none}, true));
    EXPECT_FALSE(density_axis_range({}, false));
    // A second widening without a new range moves each end one more decade.
    EXPECT_EQ(density_decade_limits({1e9, 1e19}), (std::pair{1e8, 1e20}));
}

TEST(BandRules, CompactFieldTickLabels) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "0"},      {-0.0, "0"},  {15000.0, "1.5e4"}, {10000.0, "1e4"},   {-250.0, "-2.5e2"},
        {0.001, "1e-3"}, {1.0, "1e0"}, {99999.0, "1e5"},   {2.5e-7, "2.5e-7"}, {-1e5, "-1e5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(_sci_compact(c.value, 0), c.text);
        EXPECT_EQ(_sci_compact(c.value, 7), c.text);
    }
}

TEST(BandRules, FieldLimitsOnlyForBothSigns) {
    const std::vector<double> both = {-2e5, 0.0, 1e5, kNaN};
    EXPECT_EQ(symmetric_field_limits(both), (std::pair{-2.1e5, 2.1e5}));
    for (const std::vector<double>& one :
         {std::vector<double>{1e3, 5e4}, std::vector<double>{-1e3, 0.0}, std::vector<double>{kNaN},
          std::vector<double>{}})
        EXPECT_FALSE(symmetric_field_limits(one));
}

TEST(BandRules, CopyTableOnTheDepthGridWithShortLines) {
    const std::vector<double> grid = {0.0, 10.0, 20.0, 30.0};
    const std::vector<double> ec = {1.0, 0.5, 1234567.0, 0.0};
    const std::vector<double> fermi_x = {0.0, 1.0}, fermi_y = {0.0, 0.0};
    const std::vector<double> seg_x = {10.0, 20.0}, seg_y = {0.05, 0.05};
    const std::vector<double> n = {1e16, kNaN, 0.000123, -0.5};
    const std::string text = plot_data_table(grid, {{"Conduction band", grid, ec},
                                                    {"Fermi energy", fermi_x, fermi_y, true},
                                                    {"Electron levels", seg_x, seg_y},
                                                    {"Electron density (cm⁻³)", grid, n}});
    EXPECT_EQ(text,
              "x\tConduction band\tFermi energy\tElectron levels\tElectron density (cm⁻³)\n"
              "0\t1\t0\tnan\t1e+16\n"
              "10\t0.5\t0\t0.05\tnan\n"
              "20\t1.23457e+06\t0\t0.05\t0.000123\n"
              "30\t0\t0\tnan\t-0.5\n");
    // A sloped segment given right to left is interpolated where it covers the grid.
    const std::vector<double> sx = {25.0, 5.0}, sy = {2.0, 0.0};
    EXPECT_EQ(plot_data_table(grid, {{"s", sx, sy}}), "x\ts\n0\tnan\n10\t0.5\n20\t1.5\n30\tnan\n");
    EXPECT_EQ(plot_data_table({}, {{"s", sx, sy}}), "x\ts\n");
}

}  // namespace
}  // namespace laminode
