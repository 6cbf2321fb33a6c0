#include "orchestration/solver_boundary_continuation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "common/errors.h"
#include "common/pyformat.h"
#include "common/value_convert.h"
#include "solver/output_keys.h"

namespace laminode {

// ---- Non-contact solve with continuation ----

bool output_converged(const ValueMap& out) {
    const Value* v = out.find(out_key::converged);
    return v != nullptr && v->truthy();
}

int walk_steps(double span, double step, int max_steps) {
    const std::int64_t n = trunc_to_int(std::ceil(span / step));
    return static_cast<int>(std::min<std::int64_t>(std::max<std::int64_t>(1, n), max_steps));
}

namespace {

using O = SolveOptions;

// Solves the target problem in `nsteps` steps of one keyword, each started from the potential
// of the step before (the first from the solver's own guess). Absent when a step fails.
template <class SetStep>
std::optional<ValueMap> walk(const SolveKwargs& solve_kwargs, int nsteps, SetStep set_step,
                             const StackSolveFn& solve) {
    SolveKwargs walk_kwargs = solve_kwargs;
    walk_kwargs.erase(&O::phi_init_V);
    std::optional<std::vector<double>> phi_walk;
    ValueMap out_walk;
    for (int k = 1; k <= nsteps; ++k) {
        // The division first, so the last step lands exactly on the target.
        set_step(walk_kwargs, static_cast<double>(k) / nsteps);
        walk_kwargs.set(&O::phi_init_V, phi_walk);
        out_walk = solve_with_kwargs(walk_kwargs, solve);
        if (!output_converged(out_walk)) return std::nullopt;
        phi_walk = out_walk.get_array(out_key::phi_V);
    }
    return out_walk;
}

// float(v) of a stored value; absent when the key is missing or the value is no number.
std::optional<double> scalar_real(const Value* v) {
    if (v == nullptr) return std::nullopt;
    try {
        return to_real(*v);
    } catch (const Error&) {
        return std::nullopt;
    }
}

// The first element of a scalar or an array of reals; absent when there is none.
std::optional<double> first_real(const Value* v) {
    if (v != nullptr && v->is_array()) {
        const DoubleArray& a = v->as_array();
        if (a.empty()) return std::nullopt;
        return a.front();
    }
    return scalar_real(v);
}

}  // namespace

std::optional<ValueMap> _bias_continuation(const SolveKwargs& solve_kwargs,
                                           const ValueMap& /*out_direct*/,
                                           const StackSolveFn& solve) {
    const double Vapp = solve_kwargs.options.contact_voltage_V.value_or(0.0);
    if (Vapp == 0.0) return std::nullopt;
    const int nsteps = walk_steps(std::fabs(Vapp), BIAS_WALK_STEP_V, BIAS_WALK_MAX_STEPS);
    std::optional<ValueMap> out = walk(
        solve_kwargs, nsteps,
        [Vapp](SolveKwargs& kw, double f) { kw.set(&O::contact_voltage_V, Vapp * f); }, solve);
    if (out) out->set("bias_continuation_steps", nsteps);
    return out;
}

std::optional<ValueMap> _barrier_continuation(const SolveKwargs& solve_kwargs,
                                              const ValueMap& out_direct,
                                              const StackSolveFn& solve) {
    if (!solve_kwargs.options.schottky_Bn_eV) return std::nullopt;
    const double B_target = *solve_kwargs.options.schottky_Bn_eV;
    const std::optional<double> Ec_abs0 = first_real(out_direct.find(out_key::Ec_abs_eV));
    const std::optional<double> phi0 = scalar_real(out_direct.find(out_key::phi0_V));
    const std::optional<double> Ef_bulk = first_real(out_direct.find(out_key::Ef_abs_eV));
    if (!Ec_abs0 || !phi0 || !Ef_bulk) return std::nullopt;
    // Flat-band barrier: the surface conduction-band edge without the surface potential,
    // measured from the bulk Fermi level.
    const double B_fb = (*Ec_abs0 + *phi0) - *Ef_bulk;
    const double delta = B_target - B_fb;
    if (std::fabs(delta) < 1e-9) return std::nullopt;
    const int nsteps = walk_steps(std::fabs(delta), BARRIER_WALK_STEP_EV, BARRIER_WALK_MAX_STEPS);
    std::optional<ValueMap> out = walk(
        solve_kwargs, nsteps,
        [B_fb, delta](SolveKwargs& kw, double f) { kw.set(&O::schottky_Bn_eV, B_fb + delta * f); },
        solve);
    if (out) out->set("barrier_continuation_steps", nsteps);
    return out;
}

ValueMap solve_non_contact(const SolveKwargs& solve_kwargs, const StackSolveFn& solve) {
    ValueMap out = solve_with_kwargs(solve_kwargs, solve);
    if (output_converged(out)) return out;
    for (auto* continuation : {&_bias_continuation, &_barrier_continuation}) {
        std::optional<ValueMap> walked = continuation(solve_kwargs, out, solve);
        if (walked && output_converged(*walked)) return *walked;
    }
    return out;
}

}  // namespace laminode
