#include "orchestration/solver_adapter.h"

#include <string>
#include <vector>

#include "common/errors.h"
#include "model/materials_file.h"
#include "solver/band_gap_narrowing.h"

namespace laminode {

namespace {

// The coverage check only informs: a database that cannot be read again gives no warnings.
std::vector<std::string> coverage_warnings(const std::vector<LayerSpec>& layers,
                                           const std::string& materials_path) {
    try {
        return bgn_coverage_warnings(layers, *load_materials_database(materials_path));
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

ValueMap run_vurazez(SimulationInput& sim, const RunOptions& options) {
    const std::vector<std::string> gradient_warnings = sanitize_gradient_modes(sim.layers);
    CoreSolveState state = solve_dark_core(sim, options, call_stack_solver);
    const std::vector<std::string> bgn_warnings =
        coverage_warnings(state.layers, options.materials_path);

    const bool contact_bias = state.terminal_bias_mode || !state.solve_kwargs;
    // The photoresponse extension is not part of this build, so the kind is refused whatever
    // its feature flag says.
    if (!contact_bias && sim.boundary.bc_type == BoundaryType::PHOTO)
        throw ValueError("Photoresponse mode is not included in this build.");
    ValueMap& out = finalize_core_output(state.out_dark, sim, state.layers, options, contact_bias);

    if (!gradient_warnings.empty() && !out.contains("gradient_warnings"))
        out.set("gradient_warnings", gradient_warnings);
    if (!bgn_warnings.empty() && !out.contains("bgn_warnings"))
        out.set("bgn_warnings", bgn_warnings);
    return std::move(out);
}

}  // namespace laminode
