// The main function of every test program: gtest's own, plus a listener that keeps a failed
// suite set-up from passing for skipped tests.
#include <gtest/gtest.h>

namespace {

// gtest reports each test of a suite whose SetUpTestSuite failed as skipped, and the test run
// counts a skipped test as no failure. Such tests fail here instead; so does a skip that gives
// no reason, so every skip the run counts says why.
class SkipsAreMeant : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo& test) override {
        const ::testing::TestSuite* suite =
            ::testing::UnitTest::GetInstance()->current_test_suite();
        if (suite != nullptr && suite->ad_hoc_test_result().Failed()) {
            ADD_FAILURE() << "Not run: the set-up of test suite " << test.test_suite_name()
                          << " failed (see above).";
        }
    }

    // End events reach this listener before the result printer, so the failure is printed
    // as the test's outcome.
    void OnTestEnd(const ::testing::TestInfo& test) override {
        const ::testing::TestResult& result = *test.result();
        if (!result.Skipped()) return;
        for (int i = 0; i < result.total_part_count(); ++i) {
            const ::testing::TestPartResult& part = result.GetTestPartResult(i);
            if (part.skipped() && part.message()[0] != '\0') return;
        }
        ADD_FAILURE() << "A test that skips on purpose says why: GTEST_SKIP() << \"reason\".";
    }
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new SkipsAreMeant);
    return RUN_ALL_TESTS();
}
