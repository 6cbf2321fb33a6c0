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
    std::string mode;  // "symmetric" or "one_sided"
    std::string note;  // one sentence, or two lines for a measured junction
};

// The model and a note that says what was found. Without a usable doping profile the
// symmetric model is assumed; any insulator node, or no junction between opposite-sign
// regions, gives the one-sided one. Never throws.
JunctionModel _infer_ideal_ohmic_analysis_mode(const ValueMap* out0);

}  // namespace laminode::cv_results
