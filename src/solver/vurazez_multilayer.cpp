#include "solver/vurazez_multilayer.h"

#include <malloc.h>

#include "model/materials_file.h"
#include "solver/newton.h"

namespace laminode {

double Vurazez1DSolver::_converged_tol(double tol, std::span<const double> eps_face,
                                       std::span<const double> phi, double dx_m) {
    return converged_threshold(tol, eps_face, phi, dx_m, RESIDUAL_FLOOR_SAFETY);
}

namespace {

// Sweeps run thousands of solves that each allocate and free the same few megabytes of
// arrays. glibc's default returns freed heap tops (and every mmap'd block) to the system,
// so each solve faulted its pages back in, a third of a small solve's time. Keeping freed
// memory in the process for reuse removes that; it changes no result.
void keep_freed_memory_for_reuse() {
    static const bool done = [] {
        mallopt(M_MMAP_THRESHOLD, 64 << 20);
        mallopt(M_TRIM_THRESHOLD, 256 << 20);
        return true;
    }();
    (void)done;
}

}  // namespace

ValueMap solve_stack_surface_bending(const MaterialDB& materials,
                                     const std::vector<LayerSpec>& layers,
                                     const SolveOptions& options) {
    keep_freed_memory_for_reuse();
    Vurazez1DSolver solver;
    return solver.solve_once(materials, layers, options);
}

ValueMap solve_stack_surface_bending(const std::string& materials_path,
                                     const std::vector<LayerSpec>& layers,
                                     const SolveOptions& options) {
    return solve_stack_surface_bending(*load_materials_database(materials_path), layers, options);
}

}  // namespace laminode
