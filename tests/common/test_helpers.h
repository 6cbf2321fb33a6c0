// Tolerances for numerical tests: NaN equals NaN, infinities must match exactly.
#pragma once

#include <cmath>
#include <string>

#include <gtest/gtest.h>

namespace laminode::testing {

inline ::testing::AssertionResult close_rel(double actual, double expected, double rel,
                                            double abs = 0.0) {
    if (std::isnan(expected) && std::isnan(actual)) return ::testing::AssertionSuccess();
    if (std::isinf(expected) || std::isinf(actual)) {
        if (actual == expected) return ::testing::AssertionSuccess();
    } else if (std::fabs(actual - expected) <= std::max(abs, rel * std::fabs(expected))) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "actual " << actual << " vs expected " << expected << " (rel " << rel << ", abs "
           << abs << ")";
}

}  // namespace laminode::testing

#define EXPECT_CLOSE(actual, expected, rel) \
    EXPECT_TRUE(::laminode::testing::close_rel((actual), (expected), (rel)))
#define EXPECT_CLOSE_ABS(actual, expected, abs) \
    EXPECT_TRUE(::laminode::testing::close_rel((actual), (expected), 0.0, (abs)))
