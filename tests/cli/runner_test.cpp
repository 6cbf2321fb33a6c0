// What decides the "did not converge" status: the outputs and C-V results that give it, and
// the warnings said with it. (The solver converges on every delivered stack and on the
// hostile ones tried, so these are outputs made here.)
#include "cli/runner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/arrays.h"

namespace laminode::cli {
namespace {

TEST(ConvergenceWarnings, EachSolveOrLoopThatDidNotConvergeIsOneWarning) {
    const std::string solve =
        "the solve did not converge (1000 of 1000 iterations); its "
        "results are written all the same";
    const std::string loop =
        "the quantum feedback did not converge; the last iteration's results are written";
    const ValueMap loop_ran{{"enabled", true}, {"converged", false}};
    const ValueMap loop_settled{{"enabled", true}, {"converged", true}};
    const ValueMap loop_off{{"enabled", false}, {"warning", "not applied in C-V mode"}};
    const struct {
        const char* name;
        ValueMap out;
        std::vector<std::string> warnings;
    } cases[] = {
        {"converged", {{"converged", true}, {"iterations", 12}, {"max_iter", 1000}}, {}},
        {"out of iterations",
         {{"converged", false}, {"iterations", 1000}, {"max_iter", 1000}},
         {solve}},
        {"silent on convergence",
         {},
         {"the solve did not converge (? of ? iterations); its "
          "results are written all the same"}},
        {"feedback that did not settle",
         {{"converged", true}, {"quantum_feedback", loop_ran}},
         {loop}},
        {"both",
         {{"converged", false},
          {"iterations", 1000},
          {"max_iter", 1000},
          {"quantum_feedback", loop_ran}},
         {solve, loop}},
        {"feedback that settled", {{"converged", true}, {"quantum_feedback", loop_settled}}, {}},
        {"feedback not applied", {{"converged", true}, {"quantum_feedback", loop_off}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(convergence_warnings(c.out), c.warnings);
    }
}

TEST(ConvergenceWarnings, CvPointsWithoutChargeFailed) {
    CVResult cv;
    cv.V = {0.0, -0.1, -0.2, -0.3};
    cv.Qtop_Cpcm2 = {1e-8, kNaN, 3e-8, kInf};
    EXPECT_EQ(failed_cv_points(cv), 2u);
    cv.Qtop_Cpcm2 = {1e-8, 2e-8, 3e-8, 4e-8};
    EXPECT_EQ(failed_cv_points(cv), 0u);
}

}  // namespace
}  // namespace laminode::cli
