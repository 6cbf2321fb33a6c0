/*
 * Decides, from estimated sizes alone, which point outputs of a sweep stay in memory. The stride
 * the settings ask for is priced first, and only if that exceeds the budget is it widened, or set
 * to 0 when not even one output fits, and a note written. The node count that scales the estimate
 * can come from the stack's total thickness.
 */
#include "analyses/cv_profile_budget.h"

#include <algorithm>

#include "common/file_io.h"
#include "solver/stack_arrays.h"

namespace laminode {
namespace {

// Rounds up because index 0 is a multiple of every stride: 10 points at stride 4 keep 0, 4 and 8,
// and (10 + 3) / 4 = 3.
std::int64_t kept_at(std::int64_t points, std::int64_t stride) {
    return stride <= 0 || points <= 0 ? 0 : (points + stride - 1) / stride;
}

// "every point", "every 2nd point", "every 13th point".
std::string every(std::int64_t n) {
    if (n == 1) return "every point";
    // The last two digits go first, so 11 and 112 take "th" while 21 takes "st".
    const std::int64_t tens = n % 100;
    const char* suffix = (tens >= 11 && tens <= 13) ? "th"
                         : n % 10 == 1              ? "st"
                         : n % 10 == 2              ? "nd"
                         : n % 10 == 3              ? "rd"
                                                    : "th";
    return "every " + std::to_string(n) + suffix + " point";
}

}  // namespace

ProfileKeeping plan_profile_keeping(std::int64_t points, std::int64_t nodes,
                                    const CVSettings& settings, std::uint64_t budget_bytes) {
    ProfileKeeping plan;
    // A negative setting counts as 0, which wants no bytes and so never reaches the note below.
    plan.stride = settings.cv_only ? std::max<std::int64_t>(settings.store_profiles_every, 0) : 1;
    const std::uint64_t per_output =
        static_cast<std::uint64_t>(std::max<std::int64_t>(nodes, 0)) * CV_PROFILE_BYTES_PER_NODE;
    const auto bytes_at = [&](std::int64_t stride) {
        return static_cast<std::uint64_t>(kept_at(points, stride)) * per_output;
    };
    const std::uint64_t wanted = bytes_at(plan.stride);
    if (wanted > budget_bytes) {
        // Whole outputs that fit: at 10000 nodes one takes 2.56 MB, so 1 GB holds 390, and 401
        // points get stride (401 + 389) / 390 = 2, keeping 201.
        const std::uint64_t fit = per_output == 0 ? 0 : budget_bytes / per_output;
        if (fit == 0) {
            plan.stride = 0;
        } else {
            // The smallest stride whose count of kept outputs fits.
            plan.stride = std::max(plan.stride, (points + static_cast<std::int64_t>(fit) - 1) /
                                                    static_cast<std::int64_t>(fit));
            while (bytes_at(plan.stride) > budget_bytes) ++plan.stride;
        }
        const std::string asked = settings.cv_only ? every(settings.store_profiles_every)
                                                   : "all " + std::to_string(points) + " points";
        plan.note = "Keeping the solver profiles of " + asked + " would take about " +
                    size_text(wanted) + ", more than the " + size_text(budget_bytes) +
                    " set aside for them; " +
                    (plan.stride == 0 ? std::string("none are kept.")
                                      : "those of " + every(plan.stride) + " are kept instead.");
    }
    // Taken from the final stride, so both figures describe what is kept, not what was asked.
    plan.kept = kept_at(points, plan.stride);
    plan.bytes = bytes_at(plan.stride);
    return plan;
}

std::int64_t sweep_node_count(const SimulationInput& sim, double dx_nm) {
    double total_nm = 0.0;
    for (const LayerInput& layer : sim.layers) total_nm += layer.thickness_nm;
    return static_cast<std::int64_t>(mesh_node_count(total_nm, dx_nm));
}

}  // namespace laminode
