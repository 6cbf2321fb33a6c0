#include "orchestration/solver_adapter.h"

#include <string>
#include <vector>

#include "common/errors.h"
#include "model/material_database.h"
#include "solver/band_gap_narrowing.h"
#include "solver/output_keys.h"

namespace laminode {

ValueMap run_vurazez(SimulationInput& sim, const RunOptions& options) {
    return run_vurazez_with_solver(sim, options, call_stack_solver);
}

ValueMap run_vurazez_with_solver(SimulationInput& sim, const RunOptions& options,
                                 const StackSolveFn& solve) {
    const std::vector<std::string> gradient_warnings = sanitize_gradient_modes(sim.layers);
    // Read once here for every step of the solve.
    const RunOptions run = with_run_materials(options);
    CoreSolveState state = solve_dark_core(sim, run, solve);
    const std::vector<std::string> bgn_warnings =
        bgn_coverage_warnings(state.layers, *run.materials);

    const bool contact_bias = state.terminal_bias_mode || !state.solve_kwargs;
    // The photoresponse extension is not part of this build, so the kind is refused whatever
    // its feature flag says.
    if (!contact_bias && sim.boundary.bc_type == BoundaryType::PHOTO)
        throw ValueError("Photoresponse mode is not included in this build.");
    ValueMap& out = finalize_core_output(state.out_dark, sim, state.layers, run, contact_bias);

    if (!gradient_warnings.empty() && !out.contains(out_key::gradient_warnings))
        out.set(out_key::gradient_warnings, gradient_warnings);
    if (!bgn_warnings.empty() && !out.contains(out_key::bgn_warnings))
        out.set(out_key::bgn_warnings, bgn_warnings);
    return std::move(out);
}

}  // namespace laminode
