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
#include "analyses/cv_junction_model.h"
#include "common/arrays.h"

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

// How far the 1/C² analysis of a sweep got.
enum class OneOverC2Outcome {
    NOT_APPLIED,      // a MOS/MIS stack, which has no depleted surface to extract from
    NO_PERMITTIVITY,  // the first point's output gives no surface permittivity
    TOO_FEW_POINTS,   // fewer than five points with a finite, positive C
    NO_WINDOW,        // no window is linear enough
    ZERO_SLOPE,       // the best window is flat
    WRONG_SIGN,       // only windows sloping against reverse bias: no doping reported
    EXTRACTED,        // doping and built-in potential
};

// The 1/C² analysis as numbers, from which its text is written.
struct OneOverC2Analysis {
    OneOverC2Outcome outcome = OneOverC2Outcome::NOT_APPLIED;
    // The sweep had ideal ohmic contacts on both ends, so the junction model applies.
    bool junction_sweep = false;
    JunctionModel model{.mode = "one_sided"};
    int expected_sign = ONE_OVER_C2_EXPECTED_SLOPE_SIGN;  // slope sign in reverse bias
    std::optional<OneOverC2Window> window;  // the fitted window, from NO_WINDOW on
    double window_V_start = kNaN;           // its bias range, V
    double window_V_stop = kNaN;
    int kT_sides = 1;               // kT/q terms added to the intercept
    double doping_cm3 = kNaN;       // effective doping, cm⁻³ (EXTRACTED)
    double built_in_V = kNaN;       // built-in potential, V (EXTRACTED)
    double intercept_V = kNaN;      // bias where the line reaches 1/C² = 0 in reverse, V
};

// The analysis of the points: V in volts, C in F/cm², one element per point.
OneOverC2Analysis _analyse_1overc2(std::span<const double> V, std::span<const double> C,
                                   const CVTextContext& ctx);

// The "1/C² Analysis" text: V in volts, C in F/cm², one element per point.
std::string _build_1overc2_text(std::span<const double> V, std::span<const double> C,
                                const CVTextContext& ctx);

}  // namespace laminode::cv_results
