// Which depletion model a sweep with ideal ohmic contacts on both ends calls for: a symmetric
// pn junction, where both sides deplete, or one-sided depletion. Inferred from the net doping
// of the first point's solution: the junction between opposite-sign doped regions, the
// typical doping on each side of it, and their ratio.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/value_map.h"

namespace laminode::cv_results {

// Consecutive indices start..end, both included.
struct IndexRun {
    std::size_t start;
    std::size_t end;

    bool operator==(const IndexRun&) const = default;
};

// The maximal runs of true entries, in increasing order.
std::vector<IndexRun> _true_runs(const std::vector<bool>& mask);

// A doped region: the median |net doping| of its nodes and its type.
struct DopedRegion {
    double magnitude_cm3;
    int sign;  // +1 n-type, -1 p-type
};

struct DopedRegionWalk {
    std::optional<std::vector<bool>> insulator_mask;  // none: no insulator node
    double threshold_cm3 = 1e14;                      // |net| from here on counts as doped
    // Largest factor between a node and the running median that still joins the region.
    double jump_limit = 20.0;
};

// From `start_idx` (which may lie off the mesh) toward the rear for direction >= 0, toward
// the surface otherwise: the first doped node and the region it starts, which ends at an
// undoped, insulating or non-finite node, a change of type, the mesh end or a doping jump
// beyond the limit. None when no doped node lies that way.
std::optional<DopedRegion> _nearest_doped_region(std::span<const double> net_cm3,
                                                 std::ptrdiff_t start_idx, int direction,
                                                 const DopedRegionWalk& walk = {});

struct JunctionModel {
    // "symmetric" (sides within SYMMETRIC_JUNCTION_RATIO_MAX), "two_sided" (neither symmetric
    // nor one-sided) or "one_sided" (from ONE_SIDED_JUNCTION_RATIO_MIN, or no junction).
    std::string mode;
    std::string note;  // one sentence, or two lines for a measured junction
    // A pn junction was found in the profile, or assumed for want of one: its two sides
    // have majority-carrier tails, which the built-in potential accounts for.
    bool pn_junction = false;
    // Type of the side towards the surface of a junction found: +1 n-type, -1 p-type; 0
    // when none was found.
    int top_sign = 0;
};

// The model and a note that says what was found. Without a usable doping profile the
// symmetric model is assumed; any insulator node, or no junction between opposite-sign
// regions, gives the one-sided one. Never throws.
JunctionModel _infer_ideal_ohmic_analysis_mode(const ValueMap* out0);

// The type of the first doped semiconductor node from the surface: +1 n-type, -1 p-type, 0
// when the output gives no doping or every node is insulating or undoped.
int top_semiconductor_sign(const ValueMap* out0);

}  // namespace laminode::cv_results
