// The non-contact solve: the direct solve of a keyword set and, when it does not converge, the
// walks in applied bias and in Schottky barrier that lead to the target from an easier problem.
#pragma once

#include <optional>

#include "common/value_map.h"
#include "orchestration/solver_boundary_keywords.h"

namespace laminode {

// ---- Non-contact solve with continuation ----

inline constexpr double BIAS_WALK_STEP_V = 0.25;
inline constexpr int BIAS_WALK_MAX_STEPS = 80;
inline constexpr double BARRIER_WALK_STEP_EV = 0.25;
inline constexpr int BARRIER_WALK_MAX_STEPS = 80;

// Whether a solver output says "converged" (a missing key counts as not converged).
bool output_converged(const ValueMap& out);
// The steps of a walk over `span` at most `step` long: min(max(1, ceil(span / step)),
// max_steps); NaN and infinite spans fail as int() does.
int walk_steps(double span, double step, int max_steps);

// The direct solve of the keyword set; when it does not converge, a bias walk and then a
// barrier walk, the first converged walk winning. A failed direct result comes back unchanged.
ValueMap solve_non_contact(const SolveKwargs& solve_kwargs, const StackSolveFn& solve);
// The applied bias walked from 0 to its target; absent when it does not apply or a step fails.
std::optional<ValueMap> _bias_continuation(const SolveKwargs& solve_kwargs,
                                           const ValueMap& out_direct, const StackSolveFn& solve);
// The Schottky barrier walked from the flat-band barrier of `out_direct` to its target;
// absent when it does not apply or a step fails.
std::optional<ValueMap> _barrier_continuation(const SolveKwargs& solve_kwargs,
                                              const ValueMap& out_direct,
                                              const StackSolveFn& solve);

}  // namespace laminode
