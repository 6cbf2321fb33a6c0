// How much of a C-V sweep's solver output is kept: the output of every point (cv_only off),
// of every store_profiles_every-th point, or of none; within a memory budget, for which the
// stride is widened, with a note saying so, before the sweep starts.
#pragma once

#include <cstdint>
#include <string>

#include "model/simulation_input.h"

namespace laminode {

// Memory set aside for the kept outputs of one sweep, bytes.
inline constexpr std::uint64_t CV_PROFILE_BUDGET_BYTES = 1'000'000'000;
// Memory one kept output takes per mesh node, bytes: its arrays of doubles (25 on a plain
// solve, 27 with partial ionisation), with room for a few more.
inline constexpr std::uint64_t CV_PROFILE_BYTES_PER_NODE = 32 * sizeof(double);

struct ProfileKeeping {
    std::int64_t stride = 0;  // the outputs of points whose index is a multiple are kept; 0: none
    std::int64_t kept = 0;    // how many outputs that keeps
    std::uint64_t bytes = 0;  // their estimated memory
    std::string note;         // why the stride is wider than the settings ask; empty if it is not
};

// The keeping of `points` outputs of `nodes` nodes each that the settings ask for, the stride
// widened as little as keeps the estimate within `budget_bytes`.
ProfileKeeping plan_profile_keeping(std::int64_t points, std::int64_t nodes,
                                    const CVSettings& settings,
                                    std::uint64_t budget_bytes = CV_PROFILE_BUDGET_BYTES);

// The node count of the meshes of a sweep of `sim` at `dx_nm`.
std::int64_t sweep_node_count(const SimulationInput& sim, double dx_nm);

}  // namespace laminode
