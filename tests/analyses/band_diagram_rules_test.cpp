/*
 * Checks the rules behind the band diagram without opening a window: which lines start visible,
 * margins, axis limits, the choice of curves, argument checks, tick labels and the copied table.
 * Most tests walk a table of cases, and SCOPED_TRACE names the failing row. The curve tests build
 * PlotBandsArgs by hand with arr, and drawn reduces the resulting curves to label and number
 * pairs, so both content and order are compared.
 */
#include "analyses/band_diagram_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/arrays.h"
#include "common/errors.h"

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
        {bl::FERMI_ENERGY, true, false},     {bl::ELECTRIC_FIELD, false, false},
        {bl::FERMI_DARK, false, true},       {bl::INTRINSIC_DARK, false, true},
        {"Electron levels", true, false},    {"Split Off levels", true, false},
    };
    // No row is both visible by default and diagnostic, so the two initial_line_visibility
    // expectations agree for each label here.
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
        // A depleted region at 77 K: 1e-81 beside 1e18 ranges 20 decades down only.
        {"twenty decades at most", {{1e-81, 1e18}, {1e-40}}, true, {1e-2, 1.5e18}, {1e-3, 1e19}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::span<const double>> spans(c.data.begin(), c.data.end());
        const auto range = density_axis_range(spans, c.log);
        ASSERT_TRUE(range);
        // The tolerance is relative because the expected ends run from 1e-300 to above 1e18; an
        // expected end of 0 would demand an exact match.
        EXPECT_NEAR(range->first, c.range.first, 1e-12 * std::fabs(c.range.first));
        EXPECT_NEAR(range->second, c.range.second, 1e-12 * std::fabs(c.range.second));
        if (c.log) {
            // Limits go outward to the next power of ten, and an end already on one moves a full
            // decade: 1e-2 becomes 1e-3, while 1.5e18 becomes 1e19. The bottom still stops at
            // 1e-300.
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

std::shared_ptr<const DoubleArray> arr(std::vector<double> v) {
    return std::make_shared<const DoubleArray>(std::move(v));
}

// What a diagram draws: (label, level or first value) per curve, in order.
std::vector<std::pair<std::string, double>> drawn(const PlotBandsArgs& a) {
    std::vector<std::pair<std::string, double>> out;
    // A curve with a level reports that level; the others report their first value, so they must
    // not be empty.
    for (const DrawnCurve& c : band_diagram_curves(a))
        out.emplace_back(std::string(c.curve->label), c.level ? *c.level : c.y.front());
    return out;
}

// The base output holds a Fermi energy and no quasi-Fermi levels; each case changes a copy of it.
// The density 1e20 per m³ is expected as 1e14 per cm³, and the rate 0 as 1e-60.
TEST(BandRules, CurvesFollowTheTableAndTheFermiLevelsTheSolveUsed) {
    PlotBandsArgs base;
    base.x_nm = arr({0, 10});
    base.arrays["Ec_eV"] = arr({0.8, 0.1});
    base.arrays["n_m3"] = arr({1e20, 1e23});
    base.arrays["G_cm3ps"] = arr({0.0, kNaN});
    base.levels["Ef_eV"] = 0.0;
    const std::string cb(bl::CONDUCTION_BAND), ef(bl::FERMI_ENERGY), fn(bl::QUASI_FN),
        fp(bl::QUASI_FP), n(bl::ELECTRON_DENSITY), g(bl::GENERATION);
    const struct {
        const char* name;
        std::function<void(PlotBandsArgs&)> change;
        std::vector<std::pair<std::string, double>> curves;
    } cases[] = {
        // Densities per cm³, the generation rate raised to its floor.
        {"equilibrium: the Fermi energy",
         [](PlotBandsArgs&) {},
         {{cb, 0.8}, {ef, 0.0}, {n, 1e14}, {g, 1e-60}}},
        {"both quasi-Fermi levels instead",
         [](PlotBandsArgs& a) {
             // "Ef_eV" is still in the levels here, so the expected list shows that the
             // quasi-Fermi pair replaces the Fermi line and is not added to it.
             a.arrays["Fn_eV"] = arr({0.2, 0.2});
             a.arrays["Fp_eV"] = arr({-0.1, -0.1});
         },
         {{cb, 0.8}, {fn, 0.2}, {fp, -0.1}, {n, 1e14}, {g, 1e-60}}},
        {"one returned: the other carrier followed the Fermi energy",
         [](PlotBandsArgs& a) {
             // The Fermi energy is moved off 0 so that the expected 0.05 for the electron
             // quasi-Fermi level can be traced to this level.
             a.levels["Ef_eV"] = 0.05;
             a.arrays["Fp_eV"] = arr({-0.5, 0.05});
         },
         {{cb, 0.8}, {fn, 0.05}, {fp, -0.5}, {n, 1e14}, {g, 1e-60}}},
        {"no Fermi energy given",
         [](PlotBandsArgs& a) { a.levels.clear(); },
         {{cb, 0.8}, {n, 1e14}, {g, 1e-60}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The copy shares the base's arrays, which are const; a case replaces map entries and
        // cannot change what the next case sees.
        PlotBandsArgs a = base;
        c.change(a);
        EXPECT_EQ(drawn(a), c.curves);
    }
    // A NaN of the generation rate stays a gap.
    EXPECT_TRUE(std::isnan(band_diagram_curves(base).back().y[1]));
}

TEST(BandRules, ArgumentsOfTheWrongShapeAreRefusedByName) {
    // Starts from valid arguments with three depths, so that each case differs from an accepted
    // call by its one change.
    const auto with = [](const std::function<void(PlotBandsArgs&)>& change) {
        PlotBandsArgs a;
        a.x_nm = arr({0, 10, 20});
        change(a);
        return a;
    };
    const struct {
        const char* name;
        PlotBandsArgs args;
        std::string message;
    } cases[] = {
        {"no depths", PlotBandsArgs{}, "plot_bands needs the depths x_nm"},
        {"short array", with([](PlotBandsArgs& a) {
             a.arrays["Ev_eV"] = arr({1.0, 2.0});
         }),
         "Ev_eV has 2 values for 3 depths"},
        {"unknown array", with([](PlotBandsArgs& a) {
             a.arrays["Ecc_eV"] = arr({1, 2, 3});
         }),
         "plot_bands has no curve drawn from an array 'Ecc_eV'"},
        {"a level as an array", with([](PlotBandsArgs& a) {
             // The length is right here, so the refusal comes from the kind: a key drawn at a
             // level is not accepted among the arrays, and the next case checks the reverse.
             a.arrays["Ef_eV"] = arr({0, 0, 0});
         }),
         "plot_bands has no curve drawn from an array 'Ef_eV'"},
        {"an array as a level", with([](PlotBandsArgs& a) { a.levels["Ec_eV"] = 0.5; }),
         "plot_bands has no curve drawn at a level 'Ec_eV'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            check_plot_bands_args(c.args);
            // Reached only when nothing was thrown; an exception of another type passes this
            // handler and fails the test.
            ADD_FAILURE() << "accepted";
        } catch (const ValueError& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
    // Depths alone are enough: a diagram without arrays or levels is accepted.
    EXPECT_NO_THROW(check_plot_bands_args(with([](PlotBandsArgs&) {})));
}

// Every key of the table is one the solver output or the photoresponse extension names, and
// a run's output gives the diagram exactly the curves it holds.
TEST(BandRules, ArgumentsOfARunAreTheTablesKeysItHolds) {
    const auto depths = arr({0, 1});
    ValueMap out{
        {"x_nm", Value(depths)},       {"Ec_eV", Value(arr({1, 2}))},       {"Ef_eV", 0.0},
        {"phi_V", Value(arr({0, 0}))}, {"Efield_Vpcm", Value(arr({3, 4}))}, {"Fn_eV", Value()}};
    const PlotBandsArgs a = plot_bands_args(out);
    // Comparing the shared pointers checks that the depths are passed on as the same array, not as
    // an equal copy.
    EXPECT_EQ(a.x_nm, depths);
    // Two of the five other entries arrive as arrays: "phi_V" is left out, as is "Fn_eV" with its
    // empty Value, and "Ef_eV" goes to the levels. ASSERT stops the test before the arrays are
    // dereferenced below.
    ASSERT_EQ(a.arrays.size(), 2u);
    EXPECT_EQ(*a.array("Ec_eV"), (DoubleArray{1, 2}));
    EXPECT_EQ(*a.array("Efield_Vpcm"), (DoubleArray{3, 4}));
    EXPECT_EQ(a.levels, (std::map<std::string, double, std::less<>>{{"Ef_eV", 0.0}}));
    EXPECT_FALSE(a.schrodinger);
    // Comparing addresses also catches a key used twice, since the lookup could return only one of
    // the two rows.
    for (const BandCurve& c : kBandCurves) EXPECT_EQ(find_band_curve(c.key), &c);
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
        // The mantissa keeps at most one decimal and drops a trailing ".0". Rounding can carry
        // into the exponent: 99999 is 9.9999e4, which becomes "1e5". The second argument, 0 or 7,
        // must not change the text.
        EXPECT_EQ(_sci_compact(c.value, 0), c.text);
        EXPECT_EQ(_sci_compact(c.value, 7), c.text);
    }
}

TEST(BandRules, FieldLimitsOnlyForBothSigns) {
    const std::vector<double> both = {-2e5, 0.0, 1e5, kNaN};
    // The larger magnitude sets both ends with 5% to spare: 2e5 * 1.05 = 2.1e5. The NaN is
    // ignored.
    EXPECT_EQ(symmetric_field_limits(both), (std::pair{-2.1e5, 2.1e5}));
    // Zero does not count as a second sign, so -1e3 to 0 gets no limits, just like all-NaN or
    // empty data.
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
    // The Fermi line's points reach only from 0 to 1, but its final true makes its value fill
    // every row. The level segment lacks that flag and gives nan outside 10 to 20, both ends
    // included. Numbers keep six significant digits, so 1234567 is written 1.23457e+06.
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
    // The line rises from 0 at x = 5 to 2 at x = 25, 0.1 per unit, which gives 0.5 at 10 and 1.5
    // at 20; 0 and 30 lie outside.
    EXPECT_EQ(plot_data_table(grid, {{"s", sx, sy}}), "x\ts\n0\tnan\n10\t0.5\n20\t1.5\n30\tnan\n");
    // An empty grid still yields the heading row.
    EXPECT_EQ(plot_data_table({}, {{"s", sx, sy}}), "x\ts\n");
}

}  // namespace
}  // namespace laminode
