/*
 * Checks pchip_knot_slopes against slopes worked out by hand for seven small curves, each a row of
 * knots, ordinates and expected slopes compared to within 1e-12.
 */
#include "analyses/pchip_slopes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/test_helpers.h"

namespace laminode {
namespace {

struct SlopeCase {
    std::string name;
    std::vector<double> x, y, slopes;
};

// Slopes worked out by hand from the secants, the harmonic-mean weights and the end rule.
TEST(PchipKnotSlopes, MatchHandWorkedSlopes) {
    // For knots 0, 1, 3 the steps are 1 and 2 and the secants 1 and 2. The inner slope is 9 / (5/1
    // + 4/2) = 9/7, and the first end slope is (4*1 - 1*2) / 3 = 2/3.
    const std::vector<SlopeCase> cases = {
        {"two knots give the secant twice", {0, 2}, {1, 5}, {2, 2}},
        {"end estimate of zero", {0, 1, 2, 3}, {0, 1, 4, 9}, {0, 1.5, 3.75, 6}},
        {"end estimate against the end secant is cut to zero",
         {0, 1, 2},
         {0, 1, 6},
         {0, 6.0 / 3.6, 7}},
        {"turn-over caps the end slope at three secants", {0, 1, 2}, {0, 1, -9}, {3, 0, -15.5}},
        {"uneven spacing weights the harmonic mean",
         {0, 1, 3},
         {0, 1, 5},
         {2.0 / 3.0, 9.0 / 7.0, 8.0 / 3.0}},
        {"a flat secant flattens both its knots", {0, 1, 2, 3}, {0, 1, 1, 2}, {1.5, 0, 0, 1.5}},
        {"a straight line is reproduced", {-1, -0.5, 0, 0.5}, {2, 1, 0, -1}, {-2, -2, -2, -2}},
    };
    for (const SlopeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> d = pchip_knot_slopes(c.x, c.y);
        // Stops here on a wrong length, because the loop indexes the expected slopes by d's size.
        ASSERT_EQ(d.size(), c.slopes.size());
        for (std::size_t i = 0; i < d.size(); ++i) EXPECT_CLOSE_ABS(d[i], c.slopes[i], 1e-12);
    }
}

}  // namespace
}  // namespace laminode
