/*
 * Checks the nearest-rank percentile and the 1/C² curve by tables of named cases, with
 * SCOPED_TRACE putting the case name into a failure message. The cap on a curve of many points is
 * its own 99th percentile, so a change to the rank formula shifts the expected results of both
 * tests.
 */
#include "analyses/cv_plot_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

#include "common/arrays.h"
#include "common/test_helpers.h"

namespace laminode {
namespace {

// Starts at 1 so that the k-th smallest value is k, and an expected percentile can be read as a
// rank.
std::vector<double> ramp(std::size_t n, double first = 1.0) {
    std::vector<double> v(n);
    std::iota(v.begin(), v.end(), first);
    return v;
}

TEST(CvPlotRules, NearestRankPercentile) {
    struct Case {
        const char* name;
        std::vector<double> values;
        int percent;
        double expected;
    };
    // The rank is n times percent over 100, rounded up: 101 values at 99 % give 99.99, hence the
    // 100th, while 200 give exactly 198. At 0 % the rank is held at 1.
    const Case cases[] = {
        {"fewer than 100 values: the largest", ramp(99), 99, 99.0},
        {"100 values: the 99th", ramp(100), 99, 99.0},
        {"101 values: the 100th", ramp(101), 99, 100.0},
        {"200 values: the 198th", ramp(200), 99, 198.0},
        {"unsorted", {5.0, 1.0, 3.0}, 50, 3.0},
        {"0 %: the smallest", {5.0, 1.0, 3.0}, 0, 1.0},
        {"100 %: the largest", {5.0, 1.0, 3.0}, 100, 5.0},
        {"one value", {2.5}, 99, 2.5},
        {"none", {}, 99, kNaN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_CLOSE(_nearest_rank_percentile(c.values, c.percent), c.expected, 0.0);
    }
}

TEST(CvPlotRules, InverseSquareCurveWithItsFloorAndCap) {
    const std::vector<double> three = {1e-7, 2e-7, 4e-7};
    const std::vector<double> three_y = {1e14, 2.5e13, 6.25e12};
    // 120 points of a straight 1/C² line and one near-zero capacitance among them.
    std::vector<double> many_C, many_y;
    for (std::size_t i = 0; i < 120; ++i) {
        const double y = 1e13 * double(i + 1);
        many_y.push_back(y);
        many_C.push_back(1.0 / std::sqrt(y));
    }
    std::vector<double> line_y = many_y;
    line_y.back() = 1.19e15;  // the 119th of 120
    std::vector<double> spiked_C = many_C, spiked_y = many_y;
    // C_max is 3.16e-7, so the floor is 3.16e-11 and this point survives it. Its 1/C² of 4e18
    // becomes the largest value, which moves 1.2e15 down to rank 119, the cap.
    spiked_C[60] = 5e-10;   // above the floor 1e-4 x C_max
    spiked_y[60] = 1.2e15;  // capped at the 119th of 120 sorted values
    struct Case {
        const char* name;
        std::vector<double> C;
        std::vector<double> y;
    };
    // With C_max = 4e-7 the floor is 4e-11: 5e-11 stays as a spike, 3e-11 becomes a gap.
    const Case cases[] = {
        {"fewer than 100 points are never capped", three, three_y},
        {"a spike among few points keeps its height",
         {1e-7, 2e-7, 4e-7, 5e-11},
         {1e14, 2.5e13, 6.25e12, 4e20}},
        {"at or below the floor, or no number: gaps",
         {1e-7, kNaN, 2e-7, 0.0, 4e-7, 1e-12, 3e-11},
         {1e14, kNaN, 2.5e13, kNaN, 6.25e12, kNaN, kNaN}},
        {"an infinite capacitance blanks only itself",
         {1e-7, kInf, 2e-7, -kInf, 4e-7},
         {1e14, kNaN, 2.5e13, kNaN, 6.25e12}},
        {"a negative capacitance counts by its magnitude", {-1e-7, 2e-7, -4e-7}, three_y},
        {"all failed", {kNaN, kNaN}, {kNaN, kNaN}},
        {"one point", {2e-7}, {2.5e13}},
        {"tiny capacitances: the absolute floor", {kInf, 1e-12, 2e-12}, {kNaN, kNaN, 2.5e23}},
        {"no points", {}, {}},
        {"many points keep all but the top 1 %", spiked_C, spiked_y},
        {"a straight line of many points loses its top 1 %", many_C, line_y},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::expect_all_close(_inv_c2_curve(c.C), c.y, 1e-12);
    }
}

}  // namespace
}  // namespace laminode
