#include "orchestration/solver_core.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <exception>

#include "common/arrays.h"
#include "common/errors.h"
#include "model/input_ranges.h"
#include "model/materials_file.h"
#include "orchestration/schrodinger_feedback.h"
#include "solver/output_keys.h"
#include "solver/vurazez_multilayer.h"

namespace laminode {

std::shared_ptr<const MaterialDB> run_materials(const RunOptions& options) {
    return options.materials ? options.materials : load_materials_database(options.materials_path);
}

RunOptions with_run_materials(const RunOptions& options) {
    RunOptions run = options;
    run.materials = run_materials(options);
    return run;
}

ValueMap call_stack_solver(const MaterialDB& materials, const std::vector<LayerSpec>& layers,
                           const SolveOptions& options) {
    return solve_stack_surface_bending(materials, layers, options);
}

void _maybe_warm_start_cold_solve(SolveKwargs& solve_kwargs, const StackSolveFn& solve) {
    const double T = solve_kwargs.options.T;
    if (T > WARM_START_MAX_T_K) return;
    if (solve_kwargs.options.phi_init_V) return;
    SolveKwargs warm = solve_kwargs;
    warm.set(&SolveOptions::T, WARM_START_REF_T_K);
    warm.set(&SolveOptions::cv_mode, false);
    warm.set(&SolveOptions::cv_high_frequency, false);
    warm.set(&SolveOptions::phi_init_V, std::nullopt);
    const ValueMap out_warm = solve_non_contact(warm, solve);
    // Only the start potential changes: the cold solve still runs to full tolerance at its
    // own temperature.
    if (output_converged(out_warm))
        solve_kwargs.set(&SolveOptions::phi_init_V, out_warm.get_array(out_key::phi_V));
}

CoreSolveState solve_dark_core(const SimulationInput& sim, const RunOptions& options,
                               const StackSolveFn& solve) {
    // Every road to a solve passes here, the command line's and the Python module's too.
    check_input_ranges(sim);
    std::vector<std::string> contact_warnings;
    std::vector<LayerSpec> layers = layerspecs_from_sim(sim);
    const double T = sim.options.temperature_K;

    if (has_terminal_bias(sim)) {
        ValueMap out =
            solve_contact_faces_mode(sim, *run_materials(options), layers, options.dx_nm,
                                     contact_warnings, solve, options.contact_warm_start);
        out.set(out_key::temperature_K, T);
        return {std::move(out), std::move(layers), std::nullopt, true};
    }

    SolveKwargs kw =
        build_solve_kwargs_non_contact(sim, run_materials(options), layers, options.dx_nm);
    kw.set(&SolveOptions::rear_neumann, _rear_is_open(sim));
    // A run's solves share their stack, so the record keeps it prepared for the next one.
    if (options.contact_warm_start) {
        options.contact_warm_start->stack.hold_materials(kw.materials);
        kw.set(&SolveOptions::stack_reuse, &options.contact_warm_start->stack);
    }
    if (sim._phi_init_V) kw.set(&SolveOptions::phi_init_V, sim._phi_init_V);
    if (sim._external_charge_Cpm3) {
        kw.set(&SolveOptions::external_charge_Cpm3, sim._external_charge_Cpm3);
    }
    _maybe_warm_start_cold_solve(kw, solve);

    ValueMap out = solve_non_contact(kw, solve);

    if (_quantum_feedback_requested(sim)) {
        if (sim.boundary.bc_type == BoundaryType::PHOTO) {
            out.set(
                out_key::quantum_feedback,
                ValueMap{{"enabled", false},
                         {"warning", "Quantum feedback is not applied in photoresponse mode."}});
        } else if (sim.boundary.cv_mode) {
            out.set(out_key::quantum_feedback,
                    ValueMap{{"enabled", false},
                             {"warning", "Quantum feedback is not applied in C-V mode."}});
        } else {
            // A failed loop costs the feedback only: the classical solution stays the result.
            try {
                out = run_quantum_feedback_loop(out, sim, layers, kw, solve,
                                                options.feedback_progress);
            } catch (const std::exception& e) {
                out.set(
                    out_key::quantum_feedback,
                    ValueMap{{"enabled", true}, {"converged", false}, {"warning", describe(e)}});
            }
        }
    }

    out.set(out_key::temperature_K, T);
    return {std::move(out), std::move(layers), std::move(kw), false};
}

ValueMap run_vurazez_core(const SimulationInput& sim, const RunOptions& options) {
    const RunOptions run = with_run_materials(options);
    CoreSolveState state = solve_dark_core(sim, run, call_stack_solver);
    finalize_core_output(state.out_dark, sim, state.layers, run, state.terminal_bias_mode);
    return std::move(state.out_dark);
}

ValueMap& finalize_core_output(ValueMap& out, const SimulationInput& sim,
                               const std::vector<LayerSpec>& layers, const RunOptions& options,
                               bool terminal_bias_mode) {
    // Contact-bias mode carries no transport population, so its bound states have no
    // occupations.
    const std::optional<std::string> reason =
        terminal_bias_mode ? std::optional<std::string>(kContactBiasDensityReason) : std::nullopt;
    add_schrodinger_if_requested(out, sim, layers, *run_materials(options), !terminal_bias_mode,
                                 reason);
    add_efield(out, options.dx_nm);
    // A potential, density or field beyond the range of a double leaves no usable solution,
    // however small the residual was.
    for (std::string_view key :
         {out_key::phi_V, out_key::n_m3, out_key::p_m3, out_key::Efield_Vpcm}) {
        const Value* v = out.find(key);
        if (v == nullptr || !v->is_array()) continue;
        const DoubleArray& a = v->as_array();
        if (!std::all_of(a.begin(), a.end(), [](double d) { return std::isfinite(d); }))
            out.set(out_key::converged, false);
    }
    return out;
}

void add_efield(ValueMap& out, double dx_nm) {
    const DoubleArray& phi = out.get_array(out_key::phi_V);
    const Value* x = out.find(out_key::x_nm);
    std::vector<double> E;
    if (x != nullptr && x->is_array() && x->as_array().size() == phi.size()) {
        // The solver spreads its nodes evenly over the stack, so the real spacing differs
        // from the requested one when the thickness is no whole multiple of it or the node
        // count was clamped.
        E = gradient(phi, x->as_array());
    } else {
        std::vector<double> x_nm(phi.size());
        for (std::size_t i = 0; i < x_nm.size(); ++i) x_nm[i] = static_cast<double>(i) * dx_nm;
        E = gradient(phi, x_nm);
    }
    // -dphi/dx, from V/nm to V/cm.
    for (double& e : E) e *= -1e7;
    out.set(out_key::Efield_Vpcm, std::move(E));
}

}  // namespace laminode
