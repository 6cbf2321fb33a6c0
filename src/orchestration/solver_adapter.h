// The single solve entry of the program: one simulation input in, one finished solver output
// out. Every solve (a run from the window, each C-V point, each sweep value) goes through it.
#pragma once

#include "common/value_map.h"
#include "model/simulation_input.h"
#include "orchestration/solver_core.h"

namespace laminode {

// Normalises the input's grading modes in place, solves it (contact-bias mode or the boundary
// kind's keyword set with continuation), refuses the "photo" kind on the non-contact road,
// adds bound states and field, and attaches "gradient_warnings" and "bgn_warnings" when they
// are non-empty. Throws instead of returning a partial output.
ValueMap run_vurazez(SimulationInput& sim, const RunOptions& options = {});
// The same with another call of the solver in place of call_stack_solver (a solver stand-in
// for tests, a counting or cut-short solver for benchmarks).
ValueMap run_vurazez_with_solver(SimulationInput& sim, const RunOptions& options,
                                 const StackSolveFn& solve);

}  // namespace laminode
