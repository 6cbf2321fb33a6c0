#include "solver/vurazez_multilayer.h"

#include "solver/newton.h"

namespace laminode {

double Vurazez1DSolver::_converged_tol(double tol, std::span<const double> eps_face,
                                       std::span<const double> phi, double dx_m) {
    return converged_threshold(tol, eps_face, phi, dx_m, RESIDUAL_FLOOR_SAFETY);
}

ValueMap solve_stack_surface_bending(const std::string& materials_path,
                                     const std::vector<LayerSpec>& layers,
                                     const SolveOptions& options) {
    Vurazez1DSolver solver;
    return solver.solve(materials_path, layers, options);
}

}  // namespace laminode
