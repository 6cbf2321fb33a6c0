/*
 * Checks how environment variables become on/off flags, and that the flags keep the values of
 * their first read. The text rules are tried in this process on a probe variable, which can be
 * changed and read again freely. The real flags are fixed once per process, so each of their tests
 * runs in a child process and reports what it saw through the exit code.
 */
#include "app/feature_flags.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace laminode {
namespace {

constexpr const char* kProbe = "LAMINODE_TEST_FLAG_PROBE";

struct EnvCase {
    const char* name;
    const char* value;  // nullptr: unset
    bool default_value;
    bool expected;
};

TEST(EnvBool, OnlyFourWordsSwitchOff) {
    // The text is trimmed and lower-cased, then compared whole with "0", "false", "off" and "no".
    // Anything else that is set means on, even an empty text; the default counts only for an unset
    // variable.
    const EnvCase cases[] = {
        {"unset keeps default off", nullptr, false, false},
        {"unset keeps default on", nullptr, true, true},
        {"zero", "0", true, false},
        {"false mixed case", "FaLsE", true, false},
        {"off padded", "  off\t", true, false},
        {"no upper with newline", "NO\n", true, false},
        {"empty is on", "", false, true},
        {"white space only is on", "   ", false, true},
        {"one", "1", false, true},
        {"yes", "yes", false, true},
        {"n is not no", "n", false, true},
        {"f is not false", "f", false, true},
        {"none", "none", false, true},
        {"disabled", "disabled", false, true},
        {"double zero", "00", false, true},
        {"inner space", "o ff", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Unset must be a real removal here, since setting an empty text would mean on.
        if (c.value == nullptr)
            unsetenv(kProbe);
        else
            setenv(kProbe, c.value, 1);
        EXPECT_EQ(_env_bool(kProbe, c.default_value), c.expected);
    }
    unsetenv(kProbe);
}

// A fresh process, so that the flags are read here for the first time.
class FlagsFreshProcess : public ::testing::Test {
  protected:
    // This style starts the test program anew for the child instead of only forking, so flags
    // already read in the parent are not inherited.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// The exit code packs both flags: 1 for the photocathode and 2 for the plot lines. Code 1
// therefore means the first is on and the second off by default.
TEST_F(FlagsFreshProcess, DefaultsWhenUnset) {
    EXPECT_EXIT(
        {
            unsetenv("LAMINODE_ENABLE_PHOTOCATHODE");
            unsetenv("LAMINODE_SHOW_DIAGNOSTIC_PLOT_LINES");
            std::exit((ENABLE_PHOTOCATHODE() ? 1 : 0) + (SHOW_DIAGNOSTIC_PLOT_LINES() ? 2 : 0));
        },
        ::testing::ExitedWithCode(1), "");
}

TEST_F(FlagsFreshProcess, ReadOnceAndNeverAgain) {
    EXPECT_EXIT(
        {
            setenv("LAMINODE_ENABLE_PHOTOCATHODE", "off", 1);
            setenv("LAMINODE_SHOW_DIAGNOSTIC_PLOT_LINES", "yes", 1);
            const bool photo_before = ENABLE_PHOTOCATHODE();
            setenv("LAMINODE_ENABLE_PHOTOCATHODE", "1", 1);
            setenv("LAMINODE_SHOW_DIAGNOSTIC_PLOT_LINES", "0", 1);
            const bool unchanged =
                ENABLE_PHOTOCATHODE() == photo_before && SHOW_DIAGNOSTIC_PLOT_LINES();
            std::exit(!photo_before && unchanged ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Only the plot-line flag is read before the other variable turns to "0", yet the photocathode
// flag still answers on.
TEST_F(FlagsFreshProcess, FirstReadOfEitherFixesBoth) {
    EXPECT_EXIT(
        {
            setenv("LAMINODE_ENABLE_PHOTOCATHODE", "1", 1);
            setenv("LAMINODE_SHOW_DIAGNOSTIC_PLOT_LINES", "1", 1);
            (void)SHOW_DIAGNOSTIC_PLOT_LINES();
            setenv("LAMINODE_ENABLE_PHOTOCATHODE", "0", 1);
            std::exit(ENABLE_PHOTOCATHODE() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace laminode
