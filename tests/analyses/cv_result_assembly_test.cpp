// The result of a sweep from its points: order, capacitance by either method, columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "analyses/cv_runner_fixtures.h"
#include "analyses/cv_wrapper.h"
#include "analyses/pchip_slopes.h"
#include "common/arrays.h"
#include "common/errors.h"
#include "common/physical_constants.h"
#include "common/pyformat.h"
#include "common/test_helpers.h"

namespace laminode {
namespace {

using testing::error_message;

// Np and Emax are fixed, which lets a test tell a filled entry from a NaN one; Ns can vary to show
// the sort order.
CVPoint good(double V, double Q, double Ns = 1e11) {
    return CVPoint{
        .V = V, .Qtop_Cpcm2 = Q, .Ns_total_cmpcm2 = Ns, .Np_total_cmpcm2 = 1.0, .Emax_Vpcm = 2.0};
}
// Leaves the optional values unset, which the column tests rely on, and its NaN charge spoils a
// difference that uses it.
CVPoint failed(double V) {
    return CVPoint{.V = V, .Qtop_Cpcm2 = kNaN, .converged = false, .flag = "[ERROR x]"};
}
CVSettings method(std::string m) {
    CVSettings s;
    s.cap_method = std::move(m);
    return s;
}
// A null solver is enough, because assembling makes no solve: the columns come from the points,
// the sweep totals and the abort reason from end.
CVResult assemble(std::vector<CVPoint> points, const std::string& m, CVSweepEnd end = {}) {
    return CVRunner(nullptr)._result_from_points(std::move(points), method(m), std::move(end));
}

TEST(CVResultAssembly, SortsEveryColumnByBias) {
    // The charge falls by 10 per volt, so the capacitance is 10 at each point. attempted_points
    // counts the three points given, while total_points is passed on from the sweep's end.
    std::vector<CVPoint> points = {good(0.0, 0.0, 1.0), good(-0.2, 2.0, 3.0), good(-0.1, 1.0, 2.0)};
    points[1].flag = "b";
    const CVResult r = assemble(points, "pchip", {.total_points = 5});
    EXPECT_EQ(r.V, (std::vector<double>{-0.2, -0.1, 0.0}));
    EXPECT_EQ(r.Qtop_Cpcm2, (std::vector<double>{2.0, 1.0, 0.0}));
    EXPECT_EQ(*r.Ns_total_cmpcm2, (std::vector<double>{3.0, 2.0, 1.0}));
    EXPECT_EQ(*r.flags, (std::vector<std::string>{"b", "", ""}));
    EXPECT_EQ(r.attempted_points, 3);
    EXPECT_EQ(r.total_points, 5);
    for (double c : r.C_Fpcm2) EXPECT_CLOSE(c, 10.0, 1e-12);
}

TEST(CVResultAssembly, CapacitanceByEitherMethod) {
    struct CapCase {
        std::string name, method;
        std::vector<CVPoint> points;  // ascending bias
        std::vector<double> C;        // NaN: none
    };
    // Q = -V^2: the four good points 0, 1, 3, 4 of the first sweep have secants -1, -2, -7.
    std::vector<double> pchip4 =
        pchip_knot_slopes(std::vector<double>{0, 1, 3, 4}, std::vector<double>{0, -1, -9, -16});
    // Capacitance is the magnitude of the slope, whichever way the charge runs.
    for (double& d : pchip4) d = std::fabs(d);
    // Interpolation drops points that failed or have a non-finite charge, fits the rest and leaves
    // NaN in the gaps. Differences run over all points: the neighbours of a failed point become
    // NaN, and the point itself is blanked although its neighbours would give |-9 + 1| / 2 = 4. A
    // converged point with infinite charge is not blanked and gets |-2 - 0| / 2 = 1, while its
    // neighbours become infinite. The method name is matched exactly, so capitals lead to
    // differences.
    const std::vector<CapCase> cases = {
        {"linear charge, interpolation",
         "pchip",
         {good(-1, 3), good(-0.5, 1.5), good(0, 0)},
         {3, 3, 3}},
        {"linear charge, differences",
         "finite_diff",
         {good(-1, 3), good(-0.5, 1.5), good(0, 0)},
         {3, 3, 3}},
        {"failed middle point, interpolation",
         "pchip",
         {good(0, 0), good(1, -1), failed(2), good(3, -9), good(4, -16)},
         {pchip4[0], pchip4[1], kNaN, pchip4[2], pchip4[3]}},
        {"failed middle point, differences",
         "finite_diff",
         {good(0, 0), good(1, -1), failed(2), good(3, -9), good(4, -16)},
         {1, kNaN, kNaN, kNaN, 7}},
        {"capitals select differences",
         "PCHIP",
         {good(0, 0), good(1, -1), failed(2), good(3, -9), good(4, -16)},
         {1, kNaN, kNaN, kNaN, 7}},
        {"converged but non-finite charge, interpolation",
         "pchip",
         {good(0, 0), good(1, kInf), good(2, -2)},
         {1, kNaN, 1}},
        {"converged but non-finite charge, differences",
         "finite_diff",
         {good(0, 0), good(1, kInf), good(2, -2)},
         {kInf, 1, kInf}},
        {"one good point, interpolation", "pchip", {good(0, 1), failed(1)}, {kNaN, kNaN}},
        {"one point, differences", "finite_diff", {good(0, 1)}, {0}},
        {"failed point at a good bias", "pchip", {good(0, 0), failed(0), good(1, 1)}, {1, kNaN, 1}},
        {"equal biases, differences", "finite_diff", {good(0, 0), good(0, 1)}, {0, 0}},
    };
    for (const CapCase& c : cases) {
        SCOPED_TRACE(c.name);
        const CVResult r = assemble(c.points, c.method);
        // The loop below indexes by c.C, so a result of another length must end the test first.
        ASSERT_EQ(r.C_Fpcm2.size(), c.C.size());
        for (std::size_t i = 0; i < c.C.size(); ++i) EXPECT_CLOSE(r.C_Fpcm2[i], c.C[i], 1e-12);
    }
}

// Failed points are filtered out before this check, so one of them may share a bias with a good
// point. Two good ones leave the slope undefined and throw, whereas differences give 0 for equal
// biases.
TEST(CVResultAssembly, DuplicateGoodBiasesFailUnderInterpolation) {
    EXPECT_EQ(error_message<ValueError>([&] {
                  assemble({good(0, 0), good(0.0, 1), good(1, 1)}, "pchip");
              }),
              "Duplicate voltages found in CV sweep (after filtering).");
}

TEST(CVResultAssembly, OptionalColumnsFollowTheLowestBiasPoint) {
    // The point with the lowest bias decides whether the columns exist. Here it is the failed one
    // at -1 V, and the good points do not bring them back.
    const CVResult lowest_failed = assemble({good(0, 0), failed(-1), good(1, 1)}, "pchip");
    EXPECT_FALSE(lowest_failed.Ns_total_cmpcm2);
    EXPECT_FALSE(lowest_failed.Np_total_cmpcm2);
    EXPECT_FALSE(lowest_failed.Emax_Vpcm);

    // With a good lowest point the columns exist, and the failed point at 1 V, index 2 after
    // sorting, holds NaN.
    const CVResult later_failed = assemble({good(0, 0), failed(1), good(-1, 1)}, "pchip");
    ASSERT_TRUE(later_failed.Emax_Vpcm);
    EXPECT_EQ((*later_failed.Emax_Vpcm)[0], 2.0);
    EXPECT_TRUE(std::isnan((*later_failed.Emax_Vpcm)[2]));
    EXPECT_TRUE(std::isnan((*later_failed.Ns_total_cmpcm2)[2]));
}

TEST(CVResultAssembly, EmptySweepAndValidity) {
    // The abort makes this result invalid, not the lack of points: an empty sweep that was not
    // aborted is valid.
    const CVResult empty = assemble(
        {}, "pchip",
        {.outs_kept = {}, .aborted = true, .abort_reason = "Stopped by user.", .total_points = 51});
    EXPECT_TRUE(empty.V.empty() && empty.Qtop_Cpcm2.empty() && empty.C_Fpcm2.empty());
    EXPECT_FALSE(empty.Ns_total_cmpcm2);
    EXPECT_FALSE(empty.outs_kept);
    EXPECT_EQ(empty.attempted_points, 0);
    EXPECT_EQ(empty.total_points, 51);
    EXPECT_EQ(empty.abort_reason, "Stopped by user.");
    EXPECT_FALSE(empty.valid());
    EXPECT_TRUE(assemble({}, "pchip").valid());

    struct ValidCase {
        std::string flag;
        bool valid;
    };
    // Flags that point to accumulation make the result invalid; those for a missing convergence or
    // an error do not.
    for (const ValidCase& c :
         std::vector<ValidCase>{{"[ACCUMULATION] Ns jump", false},
                                {"[MARGINAL_RESIDUAL residual=1.500e-06] accumulation?", false},
                                {"[NO_CONVERGENCE residual=inf]", true},
                                {"[ERROR ValueError: boom]", true}}) {
        SCOPED_TRACE(c.flag);
        CVPoint p = good(0, 0);
        p.flag = c.flag;
        EXPECT_EQ(assemble({p, good(1, 1)}, "pchip").valid(), c.valid);
    }
    CVResult no_flags;
    EXPECT_TRUE(no_flags.valid());
}

TEST(CVDifferentiate, TwoSidedInsideOneSidedAtTheEnds) {
    // y comes first, then x. Inside, the slope spans both neighbours: (25 - 4) / (5 - 2) = 7, not
    // the mean of the secants 5 and 8. The ends use their one neighbour. A zero step or a lone
    // point gives 0 instead of a division by zero.
    EXPECT_EQ(CVRunner::_differentiate({1, 4, 9, 25}, {1, 2, 3, 5}),
              (std::vector<double>{3, 4, 7, 8}));
    EXPECT_EQ(CVRunner::_differentiate({1, 2, 3}, {0, 0, 0}), (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(CVRunner::_differentiate({5}, {1}), (std::vector<double>{0}));
    EXPECT_EQ(error_message<ValueError>([&] {
                  CVRunner::_differentiate({1, 2}, {1});
              }),
              "y and x must have the same shape");
}

}  // namespace
}  // namespace laminode
