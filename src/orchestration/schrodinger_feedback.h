// The self-consistent quantum feedback: bound-state charge from the region solve fed back
// into the Vurazez solve until the potential settles.
#pragma once

#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "common/value_map.h"
#include "model/simulation_input.h"
#include "orchestration/schrodinger_region.h"
#include "orchestration/solver_boundary.h"
#include "solver/layer_spec.h"

namespace laminode {

// Quantum feedback loop: largest number of iterations, weight of the new charge correction,
// and tolerance on the largest potential change of one iteration (V).
inline constexpr int QUANTUM_FB_MAX_ITER = 20;
inline constexpr double QUANTUM_FB_MIX = 0.35;
inline constexpr double QUANTUM_FB_TOL_PHI_V = 1e-4;
// Told after each quantum-feedback iteration: its number, the most there may be, and the
// largest potential change of the iteration (V). False stops the loop.
using FeedbackProgressFn =
    std::function<bool(int iteration, int max_iterations, double max_delta_phi_V)>;

// Whether the input asks for the self-consistent quantum feedback.
bool _quantum_feedback_requested(const SimulationInput& sim);

// A region density on the Vurazez mesh (zero outside the region) and the mask of the nodes
// inside the region, both ends included.
std::pair<DoubleArray, std::vector<bool>> _interp_region_density_to_full(
    std::span<const double> x_full_nm, std::span<const double> x_region_nm,
    std::span<const double> density_region_m3);

// The charge (C/m^3 per Vurazez node) that replaces the classical free carriers by the bound
// ones in the channels that hold bound states, and a map with "replaced_channels",
// "region_start_nm", "region_stop_nm".
std::pair<DoubleArray, ValueMap> _quantum_charge_correction_Cpm3(
    const ValueMap& out, const SchrodingerRegionResult& sch);

// Iterates bound states and Vurazez re-solves (one direct `solve` of `solve_kwargs`,
// warm-started, with the mixed bound-state charge as external charge) until the potential
// settles. Writes "temperature_K" into the output it works on (first `out0`) and returns the
// output to use from now on: `out0` with the invalid-region summary, or the last re-solve with
// "quantum_feedback" and "quantum_feedback_charge_Cpm3". `solve_kwargs` is the keyword set
// that produced `out0`; it is not changed. `progress`, when set, is told after every
// iteration; its false ends the loop there, unconverged.
ValueMap run_quantum_feedback_loop(ValueMap& out0, const SimulationInput& sim,
                                   const std::vector<LayerSpec>& layers,
                                   const SolveKwargs& solve_kwargs, const StackSolveFn& solve,
                                   const FeedbackProgressFn& progress = {});

}  // namespace laminode
