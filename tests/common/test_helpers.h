// Tolerances for numerical tests (NaN equals NaN, infinities must match exactly) and the
// texts of the errors a call throws.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/errors.h"

namespace laminode::testing {

inline ::testing::AssertionResult close_rel(double actual, double expected, double rel,
                                            double abs = 0.0) {
    if (std::isnan(expected) && std::isnan(actual)) return ::testing::AssertionSuccess();
    if (std::isinf(expected) || std::isinf(actual)) {
        if (actual == expected) return ::testing::AssertionSuccess();
    } else if (std::fabs(actual - expected) <= std::max(abs, rel * std::fabs(expected))) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "actual " << actual << " vs expected " << expected
                                         << " (rel " << rel << ", abs " << abs << ")";
}

// Element by element, with the same tolerance rules; the index of a mismatch is traced.
inline void expect_all_close(const std::vector<double>& actual, const std::vector<double>& expected,
                             double rel) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(close_rel(actual[i], expected[i], rel));
    }
}

// The message of the `E` that `call` throws, or "(no error)" when it throws none.
template <class E, class F>
std::string error_message(F&& call) {
    try {
        call();
    } catch (const E& e) {
        return e.what();
    }
    return "(no error)";
}

// Runs `f` and returns "<type>: <message>" of what it throws, or "no error".
template <class F>
std::string failure_of(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return describe(e);
    }
    return "no error";
}

}  // namespace laminode::testing

#define EXPECT_CLOSE(actual, expected, rel) \
    EXPECT_TRUE(::laminode::testing::close_rel((actual), (expected), (rel)))
#define EXPECT_CLOSE_ABS(actual, expected, abs) \
    EXPECT_TRUE(::laminode::testing::close_rel((actual), (expected), 0.0, (abs)))
