// The dark solve of one simulation input (contact-bias mode or the non-contact road with its
// cold-start warm-up and quantum feedback) and the finalisation of its output (bound states,
// electric field).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/value_map.h"
#include "model/materials_location.h"
#include "model/simulation_input.h"
#include "orchestration/schrodinger_feedback.h"
#include "orchestration/solver_boundary.h"
#include "solver/layer_spec.h"

namespace laminode {

// Named parameters of a solve through the orchestration.
struct RunOptions {
    std::string materials_path{MATERIALS_FILENAME};  // materials database file
    double dx_nm = 1.0;                              // requested mesh spacing, nm
    // The contact-bias warm-start record of the run this solve belongs to, used by one solve
    // at a time; null: the solve starts afresh, so its result never depends on earlier ones.
    ContactRunCache* contact_warm_start = nullptr;
    // Told after each quantum-feedback iteration; its false ends the loop unconverged.
    FeedbackProgressFn feedback_progress;
    // The database of the run, read once by whoever starts the run (a sweep, a C-V run) and
    // shared by all its solves; null: the solve reads `materials_path` itself.
    std::shared_ptr<const MaterialDB> materials;
};

// The database a solve with `options` uses: the run's, else the file at its path (read
// once here; the file system's and the reader's errors pass on).
std::shared_ptr<const MaterialDB> run_materials(const RunOptions& options);
// `options` with the run's database resolved, for handing down to every step of a run.
RunOptions with_run_materials(const RunOptions& options);

// Highest target temperature that gets a 300 K warm start, K.
inline constexpr double WARM_START_MAX_T_K = 150.0;
// Temperature of the warm solve, and the one assumed when the keyword set has no "T", K.
inline constexpr double WARM_START_REF_T_K = 300.0;

// One dark solve, handed from the dark solve to the finalisation.
struct CoreSolveState {
    ValueMap out_dark;
    std::vector<LayerSpec> layers;            // meshed layers, surface first
    std::optional<SolveKwargs> solve_kwargs;  // absent in contact-bias mode
    bool terminal_bias_mode = false;
};

// The Vurazez solver entry in the shape the orchestration passes around.
ValueMap call_stack_solver(const MaterialDB& materials, const std::vector<LayerSpec>& layers,
                           const SolveOptions& options);

// Solves the input with `solve` in contact-bias mode when both terminal voltages are present,
// else on the non-contact road; records "temperature_K".
CoreSolveState solve_dark_core(const SimulationInput& sim, const RunOptions& options,
                               const StackSolveFn& solve);
// Seeds a solve at or below 150 K without a start potential from a converged 300 K solve.
void _maybe_warm_start_cold_solve(SolveKwargs& solve_kwargs, const StackSolveFn& solve);
// The bare solve: dark solve and finalisation, without grading fixes, band-gap-narrowing
// warnings or the photoresponse refusal.
ValueMap run_vurazez_core(const SimulationInput& sim, const RunOptions& options = {});

// Adds the bound states (when asked for) and the electric field to a solver output; an
// output holding a non-finite potential, density or field is marked not converged.
ValueMap& finalize_core_output(ValueMap& out, const SimulationInput& sim,
                               const std::vector<LayerSpec>& layers, const RunOptions& options = {},
                               bool terminal_bias_mode = false);
// "Efield_Vpcm": minus the potential gradient over the output's node depths, V/cm. `dx_nm`
// is the spacing used when the output carries no depth array of matching length.
void add_efield(ValueMap& out, double dx_nm);

}  // namespace laminode
