// Doping and built-in potential from the slope and zero crossing of 1/C² against bias (the
// depletion approximation), over the widest window of consecutive points that is linear
// enough and falls with the bias.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "analyses/cv_analysis_inputs.h"

namespace laminode::cv_results {

// A window i0..i1 (both included) of the sorted points and its straight line.
struct OneOverC2Window {
    double vspan;  // V[i1] - V[i0], V
    std::int64_t npts;
    double r2;  // coefficient of determination over the window
    std::size_t i0;
    std::size_t i1;
    double m_fit;  // slope, cm⁴/F²/V
    double b_fit;  // value at 0 V, cm⁴/F²

    bool operator==(const OneOverC2Window&) const = default;
};

struct WindowSearch {
    std::size_t min_pts;  // least i1 - i0, so a window holds at least min_pts + 1 points
    double min_span;      // least V[i1] - V[i0], V
    int expected_sign;    // required sign of the slope; 0 takes any
    double r2_min;        // least R²
};

// The best window by (span, points, R²), compared lexicographically and strictly, so the
// first of equal scores in the order of (i0, then i1) stays; none when no window qualifies.
// Vw ascending (V), yw in cm⁴/F². Windows of constant y or constant V have no line and are
// skipped, as are those whose R² is not a number.
std::optional<OneOverC2Window> _fit_1overc2_window(std::span<const double> Vw,
                                                   std::span<const double> yw,
                                                   const WindowSearch& search);

// The "1/C² Analysis" text: V in volts, C in F/cm², one element per point.
std::string _build_1overc2_text(std::span<const double> V, std::span<const double> C,
                                const CVTextContext& ctx);

}  // namespace laminode::cv_results
