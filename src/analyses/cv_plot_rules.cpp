/*
 * Builds the 1/C² curve in two passes over the capacitances: the first finds the largest finite
 * |C|, which sets the floor, and the second inverts the points above it and gathers the results
 * whose percentile caps the curve.
 */
#include "analyses/cv_plot_rules.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "common/arrays.h"

namespace laminode {

double _nearest_rank_percentile(std::vector<double> values, int percent) {
    if (values.empty()) return kNaN;
    std::sort(values.begin(), values.end());
    // rank = ceil(percent / 100 · n) in integers, so that 99 % of 100 values is rank 99 exactly.
    const std::size_t n = values.size();
    const std::size_t p = std::size_t(std::clamp(percent, 0, 100));
    // For 250 values at 99 %, (24750 + 99) / 100 gives rank 248, leaving two values above it; the
    // lower bound 1 keeps rank - 1 from wrapping at 0 %.
    const std::size_t rank = std::clamp<std::size_t>((p * n + 99) / 100, 1, n);
    return values[rank - 1];
}

std::vector<double> _inv_c2_curve(std::span<const double> C_Fpcm2) {
    double c_max = 0.0;
    for (double c : C_Fpcm2)
        if (std::isfinite(c)) c_max = std::max(c_max, std::fabs(c));
    const double c_min = std::max(kInvC2FloorAbsFpcm2, kInvC2FloorRel * c_max);
    std::vector<double> y(C_Fpcm2.size(), kNaN);
    std::vector<double> finite;
    for (std::size_t i = 0; i < C_Fpcm2.size(); ++i) {
        const double c = C_Fpcm2[i];
        if (!std::isfinite(c) || !(std::fabs(c) > c_min)) continue;
        y[i] = 1.0 / (c * c);
        if (std::isfinite(y[i])) finite.push_back(y[i]);
    }
    if (finite.empty()) return y;
    const double cap = _nearest_rank_percentile(std::move(finite), 99);
    for (double& v : y) v = nan_clip(v, 0.0, cap);
    return y;
}

}  // namespace laminode
