/*
 * Checks the numeric array helpers against values worked out by hand, then the names and nesting
 * of the error types. The numeric tests cover NaN inputs, inputs of no or one element, and step
 * sizes near both ends of the range of a double. The error test throws stored errors again and
 * compares their descriptions.
 */
#include "common/arrays.h"

#include <gtest/gtest.h>

#include "common/errors.h"
#include "common/test_helpers.h"

namespace laminode {
namespace {

// A NaN must come out whichever argument holds it. A plain comparison with NaN is false, so
// std::max would return a result that depends on the argument order.
TEST(Arrays, FloorsAndClipsPropagateNan) {
    EXPECT_TRUE(std::isnan(nan_max(kNaN, 1.0)));
    EXPECT_TRUE(std::isnan(nan_max(1.0, kNaN)));
    EXPECT_TRUE(std::isnan(nan_min(kNaN, 1.0)));
    EXPECT_TRUE(std::isnan(nan_clip(kNaN, -1.0, 1.0)));
    EXPECT_EQ(nan_clip(5.0, -1.0, 1.0), 1.0);
    EXPECT_EQ(nan_clip(-5.0, -1.0, 1.0), -1.0);
    EXPECT_EQ(nan_max(kInf, 1.0), kInf);
    EXPECT_TRUE(std::isnan(max_abs(std::vector<double>{1.0, kNaN})));
}

TEST(Arrays, SpacingsIntegralsAndDerivatives) {
    EXPECT_EQ(linspace(0.0, 1.0, 5), (std::vector<double>{0.0, 0.25, 0.5, 0.75, 1.0}));
    EXPECT_EQ(linspace(2.0, 3.0, 1), (std::vector<double>{2.0}));
    EXPECT_TRUE(linspace(2.0, 3.0, 0).empty());
    // The ends are exponents of ten, so four points from 15 to 18 are 1e15, 1e16, 1e17 and 1e18.
    auto lg = logspace(15, 18, 4);
    EXPECT_CLOSE(lg[1], 1e16, 1e-15);
    EXPECT_EQ(cumsum(std::vector<double>{1, 2, 3}), (std::vector<double>{1, 3, 6}));
    std::vector<double> x = linspace(0.0, 2.0, 201), y(x.size()), dy;
    for (std::size_t i = 0; i < x.size(); ++i) y[i] = x[i] * x[i];
    // With steps of 0.01 the trapezoids overshoot 8/3 by about 3.3e-5, hence the loose tolerance.
    EXPECT_CLOSE(trapz(y, x), 8.0 / 3.0, 1e-4);
    EXPECT_CLOSE(cumtrapz(y, x).back(), trapz(y, x), 1e-14);
    dy = gradient(y, x);
    EXPECT_CLOSE(dy[100], 2.0, 1e-12);  // exact for a parabola inside
    EXPECT_CLOSE(interp(0.5, x, y), 0.25, 1e-12);
    // Outside the grid the end values hold: y(0) = 0 and y(2) = 4, with no extrapolation.
    EXPECT_EQ(interp(-1.0, x, y), 0.0);
    EXPECT_EQ(interp(9.0, x, y), 4.0);
}

TEST(Arrays, MedianOfOddAndEvenCounts) {
    EXPECT_EQ(median(std::vector<double>{3.0, 1.0, 2.0}), 2.0);
    EXPECT_EQ(median(std::vector<double>{4.0, 1.0, 3.0, 2.0}), 2.5);
    EXPECT_EQ(median(std::vector<double>{7.0}), 7.0);
    EXPECT_TRUE(std::isnan(median(std::vector<double>{})));
    EXPECT_TRUE(std::isnan(median(std::vector<double>{1.0, kNaN, 2.0})));
}

// A parabola's derivative on uneven spacings of every size: exact to rounding inside, where
// the spacings' cubes lie far outside the range of a double for the extreme sizes.
TEST(Arrays, GradientKeepsToTheRangeOfItsResult) {
    for (const double h : {1e-300, 1e-160, 0.37, 1.0, 1e160, 1e300}) {
        SCOPED_TRACE(h);
        // The steps are h, 2h and h/2. With y = (x/h)², the slope 2x/h² is 2/h at x = h and 6/h at
        // x = 3h.
        const std::vector<double> x{0.0, h, 3.0 * h, 3.5 * h};
        std::vector<double> y(x.size());
        for (std::size_t i = 0; i < x.size(); ++i) y[i] = (x[i] / h) * (x[i] / h);
        const std::vector<double> dy = gradient(y, x);
        EXPECT_CLOSE(dy[1], 2.0 / h, 1e-14);
        EXPECT_CLOSE(dy[2], 6.0 / h, 1e-14);
    }
}

TEST(Errors, TypeNamesAndDescriptions) {
    struct Case {
        std::exception_ptr error;
        const char* text;
    };
    const Case cases[] = {
        {std::make_exception_ptr(ValueError("bad")), "ValueError: bad"},
        {std::make_exception_ptr(SweepError("range")), "SweepError: range"},
        {std::make_exception_ptr(SweepCancelled("stop")), "SweepCancelled: stop"},
        {std::make_exception_ptr(FileNotFoundError("f")), "FileNotFoundError: f"},
        {std::make_exception_ptr(key_error("mu_e")), "KeyError: 'mu_e'"},
        {std::make_exception_ptr(std::out_of_range("idx")), "IndexError: idx"},
        {std::make_exception_ptr(std::runtime_error("x")), "Exception: x"},
    };
    // Rethrowing the stored pointer keeps the thrown type, so describe() has to find the name
    // through a plain std::exception reference.
    for (const auto& c : cases) {
        try {
            std::rethrow_exception(c.error);
        } catch (const std::exception& e) {
            EXPECT_EQ(describe(e), c.text);
        }
    }
    // The kinds nest as callers catch them.
    EXPECT_THROW(throw SweepError("x"), ValueError);
    EXPECT_THROW(throw FileNotFoundError("x"), OSError);
}

}  // namespace
}  // namespace laminode
