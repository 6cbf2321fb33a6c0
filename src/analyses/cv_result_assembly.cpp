// The result of a C-V sweep from its points: sorted by bias, with the capacitance by the
// settings' method or the points' own small-signal values.
#include <algorithm>
#include <cmath>

#include "analyses/cv_wrapper.h"
#include "analyses/pchip_slopes.h"
#include "common/arrays.h"
#include "common/errors.h"
#include "model/cv_contact.h"

namespace laminode {
namespace {

// The values of one optional point field over the sorted points, present only when the
// lowest-bias point carries one.
std::optional<std::vector<double>> optional_column(const std::vector<CVPoint>& points,
                                                   std::optional<double> CVPoint::*field) {
    // The front point decides for the whole column, so the points must already be sorted; later
    // points without a value become NaN, which keeps the column aligned with V.
    if (points.empty() || !(points.front().*field)) return std::nullopt;
    std::vector<double> column;
    column.reserve(points.size());
    for (const CVPoint& p : points) column.push_back((p.*field).value_or(kNaN));
    return column;
}

}  // namespace

// Slopes by difference quotients: one-sided at both ends, and across the two neighbours in
// between. For x = 0, 1, 3 and y = 0, 2, 12 this gives 2, 12 / 3 = 4 and 10 / 2 = 5. Fewer than
// two points give zeros.
std::vector<double> CVRunner::_differentiate(const std::vector<double>& y,
                                             const std::vector<double>& x) {
    if (y.size() != x.size()) throw ValueError("y and x must have the same shape");
    const std::size_t n = y.size();
    std::vector<double> d(n, 0.0);
    if (n < 2) return d;
    const auto quotient = [&](std::size_t hi, std::size_t lo) {
        // Equal x values yield slope 0 instead of a division by zero.
        return x[hi] == x[lo] ? 0.0 : (y[hi] - y[lo]) / (x[hi] - x[lo]);
    };
    d[0] = quotient(1, 0);
    d[n - 1] = quotient(n - 1, n - 2);
    for (std::size_t i = 1; i + 1 < n; ++i) d[i] = quotient(i + 1, i - 1);
    return d;
}

CVResult CVRunner::_result_from_points(std::vector<CVPoint> points, const CVSettings& settings,
                                       CVSweepEnd end) const {
    CVResult result;
    // The sweep's end state is moved over before the empty check, so a sweep without points still
    // reports its abort reason and counts.
    result.out0 = std::move(end.out0);
    if (!end.outs_kept.empty()) result.outs_kept = std::move(end.outs_kept);
    result.profiles_note = std::move(end.profiles_note);
    result.aborted = end.aborted;
    result.abort_reason = std::move(end.abort_reason);
    result.attempted_points = static_cast<std::int64_t>(points.size());
    result.total_points = end.total_points;
    if (points.empty()) {
        result.flags.emplace();
        return result;
    }

    // The columns, the neighbour differences and the duplicate check below all rely on ascending
    // bias; a stable sort keeps points of equal bias in the order they were given.
    std::stable_sort(points.begin(), points.end(),
                     [](const CVPoint& a, const CVPoint& b) { return a.V < b.V; });
    const std::size_t n = points.size();
    std::vector<bool> good(n);
    for (std::size_t i = 0; i < n; ++i) {
        const CVPoint& p = points[i];
        result.V.push_back(p.V);
        result.Qtop_Cpcm2.push_back(p.Qtop_Cpcm2);
        good[i] = p.converged && std::isfinite(p.Qtop_Cpcm2) && std::isfinite(p.V);
    }

    // Starts as NaN, so a point that no branch below fills stays a gap.
    result.C_Fpcm2.assign(n, kNaN);
    const bool small_signal =
        cv_contact_from_text(settings.contact_type) == CVContact::MosMis &&
        mos_curve_from_text(settings.mos_curve_kind) == MosCurve::HighFrequency;
    if (small_signal) {
        // Each point measured its own capacitance with a small bias step.
        for (std::size_t i = 0; i < n; ++i) {
            if (good[i] && points[i].C_Fpcm2) result.C_Fpcm2[i] = *points[i].C_Fpcm2;
        }
    } else if (settings.cap_method == "pchip") {
        // Only good points become knots, so the slopes bridge the ones left out.
        std::vector<double> Vg, Qg;
        for (std::size_t i = 0; i < n; ++i) {
            if (!good[i]) continue;
            Vg.push_back(result.V[i]);
            Qg.push_back(result.Qtop_Cpcm2[i]);
        }
        // With fewer than two knots there is no slope, and the whole capacitance column stays NaN.
        if (Vg.size() >= 2) {
            for (std::size_t k = 1; k < Vg.size(); ++k) {
                // Comparing neighbours is enough, since sorting has put equal biases side by side.
                if (Vg[k] == Vg[k - 1]) {
                    throw ValueError("Duplicate voltages found in CV sweep (after filtering).");
                }
            }
            const std::vector<double> slopes = pchip_knot_slopes(Vg, Qg);
            // k counts knots while i counts points: if only point 1 of four is not good, slopes 0,
            // 1 and 2 go to points 0, 2 and 3.
            for (std::size_t i = 0, k = 0; i < n; ++i) {
                if (good[i]) result.C_Fpcm2[i] = std::fabs(slopes[k++]);
            }
        }
    } else {
        // Any method text other than "pchip" ends up here; a repeated bias does not throw, unlike
        // above.
        const std::vector<double> dQdV = _differentiate(result.Qtop_Cpcm2, result.V);
        for (std::size_t i = 0; i < n; ++i) {
            if (points[i].converged) result.C_Fpcm2[i] = std::fabs(dQdV[i]);
        }
    }

    result.Ns_total_cmpcm2 = optional_column(points, &CVPoint::Ns_total_cmpcm2);
    result.Np_total_cmpcm2 = optional_column(points, &CVPoint::Np_total_cmpcm2);
    result.Emax_Vpcm = optional_column(points, &CVPoint::Emax_Vpcm);
    result.flags.emplace();
    // Moving empties the points' flags, so this comes last; the sorted order makes entry i belong
    // to V[i].
    for (CVPoint& p : points) result.flags->push_back(std::move(p.flag));
    return result;
}

}  // namespace laminode
