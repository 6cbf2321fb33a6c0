#include "solver/newton.h"

#include <lapacke.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "common/arrays.h"
#include "common/errors.h"

namespace laminode {
namespace {

// Largest |v|, NaN as soon as one element is NaN (as numpy's max of abs does).
double max_abs_of(std::span<const double> v) {
    double m = 0.0;
    for (double x : v) {
        const double a = std::fabs(x);
        if (a != a) return a;
        if (a > m) m = a;
    }
    return m;
}

}  // namespace

std::size_t unknown_count(NewtonBranch b, std::size_t N) {
    return b == NewtonBranch::FixedEnds ? N - 2 : N - 1;
}

std::size_t first_unknown(NewtonBranch b) { return b == NewtonBranch::SheetSurface ? 0 : 1; }

double residual_rows(const ResidualProblem& pb, std::span<const double> phi,
                     std::span<const double> rho, std::span<double> rows) {
    const std::size_t N = phi.size();
    const double* e = pb.eps_face.data();
    const double inv = 1.0 / (pb.dx_m * pb.dx_m);
    switch (pb.branch) {
        case NewtonBranch::OpenRear:
            for (std::size_t i = 1; i + 1 < N; ++i)
                rows[i - 1] =
                    (e[i] * (phi[i + 1] - phi[i]) - e[i - 1] * (phi[i] - phi[i - 1])) * inv +
                    rho[i];
            // The zero-field face behind the last node adds nothing; the last node keeps a
            // full cell, so there is no factor 2.
            rows[N - 2] = -e[N - 2] * (phi[N - 1] - phi[N - 2]) * inv + rho[N - 1];
            break;
        case NewtonBranch::FixedEnds: {
            const double dx2 = pb.dx_m * pb.dx_m;
            for (std::size_t k = 1; k + 1 < N; ++k)
                rows[k - 1] =
                    (e[k] * (phi[k + 1] - phi[k]) - e[k - 1] * (phi[k] - phi[k - 1])) / dx2 +
                    rho[k];
            break;
        }
        case NewtonBranch::SheetSurface:
            // Gauss at a sheet with no field outside: eps dphi/dx = -Qs on the first interval,
            // so the space charge below balances the sheet. The surface node's own charge
            // takes no part.
            rows[0] = (e[0] * (phi[1] - phi[0]) + pb.surface_Qs_Cpm2 * pb.dx_m) * inv;
            for (std::size_t i = 1; i + 1 < N; ++i) {
                const double next = (i + 2 == N) ? pb.phiL : phi[i + 1];
                rows[i] =
                    (e[i] * (next - phi[i]) - e[i - 1] * (phi[i] - phi[i - 1])) * inv + rho[i];
            }
            break;
    }
    return max_abs_of(rows.first(unknown_count(pb.branch, N)));
}

namespace {

double threshold_from(double tol, double eps_max, std::span<const double> phi, double dx_m,
                      double floor_safety) {
    const double phi_max = nan_max(max_abs_of(phi), 1.0);
    const double dx2 = dx_m * dx_m;
    if (dx2 <= 0.0) return tol;
    const double floor = std::numeric_limits<double>::epsilon() * eps_max * phi_max / dx2;
    return std::max(tol, floor_safety * floor);
}

}  // namespace

double converged_threshold(double tol, std::span<const double> eps_face,
                           std::span<const double> phi, double dx_m, double floor_safety) {
    return threshold_from(tol, max_abs_of(eps_face), phi, dx_m, floor_safety);
}

void solve_tridiagonal_in_place(std::span<double> a, std::span<double> b, std::span<double> c,
                                std::span<double> d) {
    const std::size_t n = b.size();
    if (n == 1) {
        d[0] = d[0] / b[0];
        return;
    }
    const lapack_int info =
        LAPACKE_dgtsv_work(LAPACK_COL_MAJOR, static_cast<lapack_int>(n), 1, a.data(), b.data(),
                           c.data(), d.data(), static_cast<lapack_int>(n));
    if (info != 0)
        throw RuntimeError("LAPACK dgtsv failed with info = " + std::to_string(info) +
                           (info > 0 ? " (the tridiagonal matrix is singular)" : ""));
}

std::vector<double> solve_tridiagonal(std::span<const double> a, std::span<const double> b,
                                      std::span<const double> c, std::span<const double> d) {
    std::vector<double> aa(a.begin(), a.end()), bb(b.begin(), b.end()), cc(c.begin(), c.end()),
        dd(d.begin(), d.end());
    solve_tridiagonal_in_place(aa, bb, cc, dd);
    return dd;
}

void NewtonWorkspace::resize(std::size_t N) {
    // Default-initialised: no pass over memory that is written before it is read.
    block_.reset(new double[7 * N]);
    std::span<double>* const views[] = {&rho, &drho, &rows, &sub, &diag, &sup, &delta};
    for (std::size_t k = 0; k < std::size(views); ++k) *views[k] = {block_.get() + k * N, N};
    trial.assign(N, 0.0);
    best.assign(N, 0.0);
}

// Damped Newton with a capped step, in the manner of Bank and Rose, Numer. Math. 37, 279
// (1981). Below about 175 K (VT < 15 mV), where the densities are steeper exponentials of the
// potential, the search starts at half a step.
double newton_first_damping(double VT) { return VT >= 0.015 ? 1.0 : 0.5; }

// 5 VT changes a Boltzmann density by at most e^5 per step; the 20 mV floor keeps cryogenic
// solves (VT below 4 mV) from crawling.
double newton_step_cap(double VT) { return std::max(5.0 * VT, 0.02); }

namespace {

// Jacobian of the branch's rows with respect to its unknowns, in dgtsv's layout.
void assemble_jacobian(const ResidualProblem& pb, std::size_t N, std::span<const double> drho,
                       NewtonWorkspace& ws) {
    const double* e = pb.eps_face.data();
    const double inv = 1.0 / (pb.dx_m * pb.dx_m);
    const std::size_t M = unknown_count(pb.branch, N), first = first_unknown(pb.branch);
    for (std::size_t j = 0; j < M; ++j) {
        const std::size_t i = j + first;
        if (pb.branch == NewtonBranch::SheetSurface && i == 0) {
            ws.diag[j] = -e[0] * inv;
        } else if (pb.branch == NewtonBranch::OpenRear && i == N - 1) {
            ws.diag[j] = -e[N - 2] * inv + drho[i];
        } else {
            ws.diag[j] = -(e[i - 1] + e[i]) * inv + drho[i];
        }
        if (j > 0) ws.sub[j - 1] = e[i - 1] * inv;
        if (j + 1 < M) ws.sup[j] = e[i] * inv;
    }
}

}  // namespace

NewtonOutcome newton_iterate(const ResidualProblem& pb, const NewtonSettings& s,
                             const ChargeEvaluator& charge, std::vector<double>& phi,
                             NewtonWorkspace& ws) {
    const std::size_t N = phi.size();
    const std::size_t M = unknown_count(pb.branch, N), first = first_unknown(pb.branch);
    const std::span<double> rows = std::span(ws.rows).first(M);
    // The face permittivities do not change during the iteration, so neither does their
    // largest value in the threshold.
    const double eps_max = max_abs_of(pb.eps_face);
    const auto threshold = [&](std::span<const double> x) {
        return threshold_from(s.tol, eps_max, x, pb.dx_m, s.floor_safety);
    };
    const auto trial_residual = [&](std::span<const double> trial) {
        charge(trial, ws.rho, ws.drho);
        return residual_rows(pb, trial, ws.rho, rows);
    };

    NewtonOutcome out;
    // Whether rho, drho, the rows and their largest value already belong to phi: the trial
    // that became phi was evaluated at exactly that potential.
    bool charge_current = false;
    double trial_res = 0.0;
    for (int it = 0; it < s.max_iter; ++it) {
        out.iterations = it + 1;
        // Assemble: rows and convergence test at the current potential.
        if (!charge_current) {
            charge(phi, ws.rho, ws.drho);
            trial_res = residual_rows(pb, phi, ws.rho, rows);
        }
        out.residual_max = trial_res;
        out.converged_tol = threshold(phi);
        if (out.residual_max < out.converged_tol) {
            out.converged = true;
            out.charge_current = true;
            return out;
        }
        // Solve: J delta = -R with one LAPACK call.
        assemble_jacobian(pb, N, ws.drho, ws);
        for (std::size_t j = 0; j < M; ++j) ws.delta[j] = -rows[j];
        solve_tridiagonal_in_place(
            std::span(ws.sub).first(M ? M - 1 : 0), std::span(ws.diag).first(M),
            std::span(ws.sup).first(M ? M - 1 : 0), std::span(ws.delta).first(M));
        // Damp: cap the largest node change, keeping the direction.
        const double dmax = max_abs_of(std::span(ws.delta).first(M));
        if (!std::isfinite(dmax))
            throw RuntimeError("Newton step is not finite at iteration " + std::to_string(it + 1) +
                               " (largest residual " + std::to_string(out.residual_max) +
                               " C/m^3)");
        const double max_step = newton_step_cap(s.VT);
        if (dmax > max_step && dmax > 0.0)
            for (std::size_t j = 0; j < M; ++j) ws.delta[j] *= max_step / dmax;
        // Update: backtracking line search, keeping the best trial when none improves.
        const double max_res = out.residual_max;
        double alpha = newton_first_damping(s.VT);
        double best_res = kInf;
        bool have_best = false;
        for (int trial_no = 0; trial_no < 25; ++trial_no) {
            std::copy(phi.begin(), phi.end(), ws.trial.begin());
            for (std::size_t j = 0; j < M; ++j)
                ws.trial[j + first] = phi[j + first] + alpha * ws.delta[j];
            if (pb.branch == NewtonBranch::SheetSurface) ws.trial[N - 1] = pb.phiL;
            const double res_t = trial_residual(ws.trial);
            const bool improves_best = !have_best || res_t < best_res;
            charge_current = improves_best;
            trial_res = res_t;
            if (improves_best) {
                ws.best.swap(ws.trial);
                best_res = res_t;
                have_best = true;
            }
            if (res_t < max_res) break;
            alpha *= 0.5;
        }
        phi.swap(ws.best);
    }
    out.charge_current = charge_current;
    return out;
}

}  // namespace laminode
