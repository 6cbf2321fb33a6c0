/*
 * Exercises the parts of a one-dimensional Newton solver for the potential, then the solver as a
 * whole. The first tests feed small hand-made potentials and charges to the residual, the rounding
 * floor of the tolerance, the tridiagonal solver and the damping rules, where the answer can be
 * worked out on paper. The last three run the full iteration: a charge callback fills rho and its
 * derivative, the potential is updated in place, and the workspace has to be sized to the node
 * count first.
 */
#include "solver/newton.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/errors.h"
#include "common/physical_constants.h"
#include "common/test_helpers.h"
#include "solver/vurazez_multilayer.h"

namespace laminode {
namespace {

const double kEpsSi = 11.7 * eps0;

// N nodes enclose N - 1 intervals, so eps gets one permittivity per interval. The vector belongs
// to the caller, and a second call with the same one refills it. The node spacing is 1 nm.
ResidualProblem problem(NewtonBranch b, std::size_t N, std::vector<double>& eps, double phiL = 0.0,
                        double Qs = 0.0) {
    eps.assign(N - 1, kEpsSi);
    return {b, 1e-9, eps, phiL, Qs};
}

TEST(Residual, RowsOfEachBranch) {
    std::vector<double> eps;
    const std::vector<double> rho = {5.0, -1.0, 2.0, -3.0, 7.0};
    std::vector<double> rows(5);
    {
        SCOPED_TRACE("fixed ends, linear potential: interior rows are rho");
        const auto pb = problem(NewtonBranch::FixedEnds, 5, eps);
        // A straight line has no second difference, so the rows reduce to rho, with rows[0]
        // standing for node 1. The return value is the largest absolute row, here |-3| = 3. The
        // cancelling terms reach about 4e7 (1.04e-10 * 0.4 / 1e-18), which leaves rounding near
        // 1e-8, hence the tolerance.
        const double r = residual_rows(pb, std::vector<double>{0.0, 0.1, 0.2, 0.3, 0.4}, rho, rows);
        EXPECT_CLOSE_ABS(rows[0], -1.0, 1e-6);
        EXPECT_CLOSE_ABS(rows[1], 2.0, 1e-6);
        EXPECT_CLOSE_ABS(rows[2], -3.0, 1e-6);
        EXPECT_CLOSE_ABS(r, 3.0, 1e-6);
    }
    {
        SCOPED_TRACE("open rear, flat potential: the rear row is rho at the last node");
        const auto pb = problem(NewtonBranch::OpenRear, 5, eps);
        // Rows start at node 1 here too, so node 4 is rows[3]. Equal potentials subtract to
        // exactly zero, which permits an exact comparison.
        const double r = residual_rows(pb, std::vector<double>(5, 0.3), rho, rows);
        EXPECT_EQ(rows[3], 7.0);
        EXPECT_EQ(r, 7.0);
    }
    {
        SCOPED_TRACE("sheet surface, no charge, flat first interval: row 0 is zero");
        const auto pb = problem(NewtonBranch::SheetSurface, 5, eps);
        // The 1e9 at node 0 must not reach row 0: with the sheet charge left at 0, that row sees
        // just the field in the first interval.
        residual_rows(pb, std::vector<double>(5, 0.3), std::vector<double>{1e9, 0, 0, 0, 0}, rows);
        EXPECT_EQ(rows[0], 0.0);
    }
}

TEST(Residual, WhichNodesCount) {
    std::vector<double> eps;
    std::vector<double> rows(4);
    const std::vector<double> rho(4, 0.0);
    std::vector<double> phi = {0.0, 0.01, 0.03, 0.02};
    {
        SCOPED_TRACE("sheet surface ignores the last potential and uses phiL");
        const auto pb = problem(NewtonBranch::SheetSurface, 4, eps, 0.05);
        const double a = residual_rows(pb, phi, rho, rows);
        phi[3] = 7.0;
        EXPECT_EQ(residual_rows(pb, phi, rho, rows), a);
        phi[3] = 0.02;
    }
    {
        SCOPED_TRACE("fixed ends: the last potential moves only the row of node N-2");
        const auto pb = problem(NewtonBranch::FixedEnds, 4, eps);
        residual_rows(pb, phi, rho, rows);
        const double row1 = rows[0];
        phi[3] = 0.5;
        residual_rows(pb, phi, rho, rows);
        EXPECT_EQ(rows[0], row1);
    }
    // With three nodes, holding both ends leaves node 1. A free rear adds node 2, while a free
    // front adds node 0 and keeps node 2 held.
    EXPECT_EQ(unknown_count(NewtonBranch::FixedEnds, 3), 1u);
    EXPECT_EQ(unknown_count(NewtonBranch::OpenRear, 3), 2u);
    EXPECT_EQ(unknown_count(NewtonBranch::SheetSurface, 3), 2u);
}

TEST(Residual, NaNIsReported) {
    std::vector<double> eps;
    std::vector<double> rows(3);
    const auto pb = problem(NewtonBranch::FixedEnds, 5, eps);
    // The NaN sits in the middle of three rows, with a finite row after it. Comparisons with NaN
    // are false, so a simple running maximum could drop it and report 2.
    const double r =
        residual_rows(pb, std::vector<double>(5, 0.0), std::vector<double>{0, 1, NAN, 2, 0}, rows);
    EXPECT_TRUE(std::isnan(r));
}

TEST(ConvergedTol, RoundingFloor) {
    const std::vector<double> eps(10, kEpsSi);
    const std::vector<double> zero(11, 0.0), volt(11, 0.9);
    const struct {
        const char* name;
        double dx_m;
        double expected;
    } cases[] = {
        {"0.1 nm raises tol", 1e-10, 4.6005e-6},
        {"0.25 nm keeps tol", 2.5e-10, 1e-6},
        {"zero spacing gives tol", 0.0, 1e-6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The floor is 2 * machine epsilon * eps * |phi| / dx^2, with |phi| taken as at least 1 V.
        // At 0.1 nm that is 4.6005e-26 / 1e-20 = 4.6005e-6, above tol; at 0.25 nm it is 7.4e-7, so
        // tol wins. Zero spacing must not divide.
        EXPECT_CLOSE(Vurazez1DSolver::_converged_tol(1e-6, eps, volt, c.dx_m), c.expected, 1e-4);
        // Both 0 V and 0.9 V lie below the 1 V minimum, so they have to give identical results.
        EXPECT_EQ(Vurazez1DSolver::_converged_tol(1e-6, eps, zero, c.dx_m),
                  Vurazez1DSolver::_converged_tol(1e-6, eps, volt, c.dx_m));
    }
    const std::vector<double> three_volt(11, -3.0);
    // Above 1 V the magnitude counts, so -3 V enters as 3. A tol of 0 exposes the bare floor.
    EXPECT_CLOSE(Vurazez1DSolver::_converged_tol(0.0, eps, three_volt, 1e-9),
                 2.0 * 2.220446049250313e-16 * kEpsSi * 3.0 / 1e-18, 1e-12);
    EXPECT_EQ(Vurazez1DSolver::_converged_tol(1e-6, {}, {}, 1e-12), 1e-6);
}

TEST(Tridiagonal, SolvesAndRefusesSingular) {
    // The arguments are the lower, main and upper diagonals, then the right-hand side. The first
    // row reads 2 * 1 + 1 * 1 = 3.
    const auto x = solve_tridiagonal(std::vector<double>{1, 1}, std::vector<double>{2, 2, 2},
                                     std::vector<double>{1, 1}, std::vector<double>{3, 4, 3});
    ASSERT_EQ(x.size(), 3u);
    for (double v : x) EXPECT_CLOSE(v, 1.0, 1e-14);
    EXPECT_EQ(solve_tridiagonal({}, std::vector<double>{4.0}, {}, std::vector<double>{2.0}),
              std::vector<double>{0.5});
    // Non-symmetric with pivoting: compare with the product.
    const std::vector<double> a = {0.5, -2.0, 1.0}, b = {1e-3, 3.0, -1.0, 2.0},
                              c = {4.0, 1.0, 0.25}, d = {1.0, 2.0, 3.0, 4.0};
    // The first pivot, 1e-3, is smaller than the 0.5 below it, so elimination has to swap rows to
    // stay accurate.
    const auto y = solve_tridiagonal(a, b, c, d);
    for (std::size_t i = 0; i < 4; ++i) {
        double Ay = b[i] * y[i];
        if (i > 0) Ay += a[i - 1] * y[i - 1];
        if (i < 3) Ay += c[i] * y[i + 1];
        EXPECT_CLOSE(Ay, d[i], 1e-12);
    }
    try {
        // A zero matrix has no usable pivot. The error has to name dgtsv, the LAPACK tridiagonal
        // routine.
        solve_tridiagonal(std::vector<double>{0.0}, std::vector<double>{0.0, 0.0},
                          std::vector<double>{0.0}, std::vector<double>{1.0, 1.0});
        ADD_FAILURE() << "singular system accepted";
    } catch (const RuntimeError& e) {
        EXPECT_NE(std::string(e.what()).find("dgtsv"), std::string::npos);
    }
}

TEST(NewtonDamping, CapAndFirstFactor) {
    const double vt300 = kB * 300.0 / q, vt150 = kB * 150.0 / q, vt40 = kB * 40.0 / q;
    EXPECT_EQ(newton_first_damping(vt300), 1.0);
    EXPECT_EQ(newton_first_damping(vt150), 0.5);
    // The cap is 5 VT with a lower limit of 0.02 V. At 300 K, 5 * 0.025852 = 0.12926; at 40 K, 5
    // VT would be 0.0172, so the limit applies.
    EXPECT_CLOSE(newton_step_cap(vt300), 0.12926, 1e-4);
    EXPECT_EQ(newton_step_cap(vt40), 0.02);
}

// A linear screening charge rho = -k (phi - phi_eq) between fixed ends: Newton reaches the
// discrete solution, whose interior obeys the linear system exactly.
struct LinearCharge {
    double k, phi_eq;
    // The derivative is taken with respect to the potential at the same node. It is constant, so
    // the Newton model is exact and only the step cap can demand more than one step.
    void operator()(std::span<const double> phi, std::span<double> rho,
                    std::span<double> drho) const {
        for (std::size_t i = 0; i < phi.size(); ++i) {
            rho[i] = -k * (phi[i] - phi_eq);
            drho[i] = -k;
        }
    }
};

NewtonSettings settings(int max_iter, double tol = 1e-6) {
    return {kB * 300.0 / q, tol, max_iter, 2.0};
}

TEST(NewtonIterate, BranchesKeepTheirFixedNodes) {
    const std::size_t N = 41;
    std::vector<double> eps;
    const LinearCharge charge{1e4, 0.05};
    NewtonWorkspace ws;
    ws.resize(N);
    const struct {
        const char* name;
        NewtonBranch b;
    } cases[] = {{"fixed ends", NewtonBranch::FixedEnds},
                 {"open rear", NewtonBranch::OpenRear},
                 {"sheet surface", NewtonBranch::SheetSurface}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pb = problem(c.b, N, eps, 0.2);
        std::vector<double> phi(N, 0.0);
        // The last node starts at the same 0.2 V as phiL, so the held branches have nothing to
        // correct there, while the open rear can relax towards phi_eq = 0.05.
        phi[N - 1] = 0.2;
        const auto out = newton_iterate(pb, settings(50), charge, phi, ws);
        EXPECT_TRUE(out.converged);
        EXPECT_LT(out.residual_max, out.converged_tol);
        if (c.b != NewtonBranch::SheetSurface) {
            EXPECT_EQ(phi[0], 0.0);
        } else {
            EXPECT_CLOSE_ABS(phi[1], phi[0], 1e-12);  // zero field across the first interval
        }
        if (c.b != NewtonBranch::OpenRear) {
            EXPECT_EQ(phi[N - 1], 0.2);
        } else {
            EXPECT_NE(phi[N - 1], 0.2);  // the rear node is free
        }
    }
}

TEST(NewtonIterate, StartAtSolutionAndExhaustion) {
    const std::size_t N = 21;
    std::vector<double> eps;
    const LinearCharge charge{1e6, 0.0};
    NewtonWorkspace ws;
    ws.resize(N);
    const auto pb = problem(NewtonBranch::FixedEnds, N, eps);
    {
        SCOPED_TRACE("already converged: one iteration, potential unchanged");
        std::vector<double> phi(N, 0.0);
        // The check of the starting point counts as an iteration, so the count is 1 and not 0.
        const auto out = newton_iterate(pb, settings(10), charge, phi, ws);
        EXPECT_EQ(out.iterations, 1);
        EXPECT_TRUE(out.converged);
        EXPECT_EQ(phi, std::vector<double>(N, 0.0));
    }
    {
        SCOPED_TRACE("one step allowed: reported, not thrown");
        std::vector<double> phi(N, 0.0);
        phi[5] = 1.0;  // far from the solution, and beyond the step cap
        // The charge pulls phi[5] back to 0, a step near -1 V. The cap cuts it to 0.12926, leaving
        // about 0.8707, and the first damping factor at 300 K is 1, so it shrinks nothing further.
        const auto out = newton_iterate(pb, settings(1), charge, phi, ws);
        EXPECT_EQ(out.iterations, 1);
        EXPECT_FALSE(out.converged);
        EXPECT_GT(out.residual_max, out.converged_tol);
        // The step was capped at 5 VT before the line search.
        EXPECT_NEAR(1.0 - phi[5], newton_step_cap(kB * 300.0 / q), 1e-9);
    }
}

TEST(NewtonIterate, NonFiniteStepStops) {
    const std::size_t N = 7;
    std::vector<double> eps;
    NewtonWorkspace ws;
    ws.resize(N);
    const auto pb = problem(NewtonBranch::FixedEnds, N, eps);
    const auto nan_charge = [](std::span<const double>, std::span<double> rho,
                               std::span<double> drho) {
        for (std::size_t i = 0; i < rho.size(); ++i) rho[i] = drho[i] = NAN;
    };
    std::vector<double> phi(N, 0.0);
    // Running out of iterations is returned as a result, but a non-finite step has to throw, since
    // no later step could recover from it.
    EXPECT_THROW(newton_iterate(pb, settings(5), nan_charge, phi, ws), RuntimeError);
}

}  // namespace
}  // namespace laminode
