// The discretised Vurazez equation on a uniform mesh: residual rows of the three boundary
// variants, the mesh-dependent convergence threshold, the tridiagonal solve through LAPACK,
// and the damped Newton iteration with its backtracking line search.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace laminode {

// The admitted surface/rear combinations; each fixes which nodes are unknowns.
enum class NewtonBranch {
    OpenRear,      // node 0 fixed, nodes 1..N-1 free, zero field behind node N-1
    FixedEnds,     // nodes 0 and N-1 fixed
    SheetSurface,  // node 0 free under a surface sheet charge, node N-1 fixed at phiL
};

// What the rows need of one solve.
struct ResidualProblem {
    NewtonBranch branch;
    double dx_m;                       // mesh spacing, m
    std::span<const double> eps_face;  // N-1 face permittivities, F/m
    double phiL;                       // rear potential, V
    double surface_Qs_Cpm2;            // surface sheet charge, C/m^2 (sheet surface only)
};

// Writes the residual rows (C/m^3) of the branch for phi and rho into rows (one per
// unknown, in node order) and returns the largest |row|.
double residual_rows(const ResidualProblem& pb, std::span<const double> phi,
                     std::span<const double> rho, std::span<double> rows);
// Number of unknowns of a branch on N nodes, and the first unknown node.
std::size_t unknown_count(NewtonBranch b, std::size_t N);
std::size_t first_unknown(NewtonBranch b);

// Convergence threshold, C/m^3: tol, raised on fine meshes to floor_safety times the
// rounding floor eps_mach * max|eps_face| * max(max|phi|, 1 V) / dx^2 of the residual rows.
double converged_threshold(double tol, std::span<const double> eps_face,
                           std::span<const double> phi, double dx_m, double floor_safety);

// Solves the tridiagonal system with sub-diagonal a (n-1), diagonal b (n), super-diagonal
// c (n-1) and right-hand side d (n). A singular system raises RuntimeError.
std::vector<double> solve_tridiagonal(std::span<const double> a, std::span<const double> b,
                                      std::span<const double> c, std::span<const double> d);
// In place on caller-owned arrays, which are overwritten; d receives the solution.
void solve_tridiagonal_in_place(std::span<double> a, std::span<double> b, std::span<double> c,
                                std::span<double> d);

// The charge model as the iteration sees it: rho and drho (C/m^3, C/(m^3 V)) for phi.
using ChargeEvaluator =
    std::function<void(std::span<const double> phi, std::span<double> rho, std::span<double> drho)>;

struct NewtonSettings {
    double VT;            // thermal voltage, V: damping and step cap
    double tol;           // requested tolerance, C/m^3
    int max_iter;         // iterations at most
    double floor_safety;  // multiple of the rounding floor in the threshold
};

struct NewtonOutcome {
    int iterations = 0;
    bool converged = false;
    double residual_max = 0.0;    // C/m^3, at the last convergence test
    double converged_tol = 0.0;   // C/m^3, at the last convergence test
    bool charge_current = false;  // the last charge evaluation was at the final potential
};

// Work arrays of one solve, sized once so the iteration allocates nothing.
struct NewtonWorkspace {
    // Written by the iteration before it is read, so never filled: views of one block.
    std::span<double> rho, drho, rows, sub, diag, sup, delta;
    // Trial potentials, swapped with the potential itself.
    std::vector<double> trial, best;
    void resize(std::size_t N);

  private:
    std::unique_ptr<double[]> block_;
};

// Damped Newton iteration on phi (updated in place), from the initial potential.
NewtonOutcome newton_iterate(const ResidualProblem& pb, const NewtonSettings& s,
                             const ChargeEvaluator& charge, std::vector<double>& phi,
                             NewtonWorkspace& ws);

// First trial step factor and largest node change of a step, V, for thermal voltage VT.
double newton_first_damping(double VT);
double newton_step_cap(double VT);

}  // namespace laminode
