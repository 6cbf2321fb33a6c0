// The window-free rules of the C-V plot: its curve and axis texts, and 1/C² as the plot draws
// it, with the gaps of unusable points and the cap that keeps a few near-zero capacitances
// from flattening the rest of the curve.
#pragma once

#include <span>
#include <string_view>
#include <vector>

namespace laminode {

namespace cv_plot_labels {
inline constexpr std::string_view VOLTAGE_AXIS = "Applied voltage (V)";
inline constexpr std::string_view CAPACITANCE = "Capacitance";
inline constexpr std::string_view CAPACITANCE_AXIS = "C/A (F/cm²)";
inline constexpr std::string_view INV_C2 = "1/C²(V)";
inline constexpr std::string_view INV_C2_AXIS = "1/C² (cm⁴/F²)";
inline constexpr std::string_view CHARGE = "Free charge density";
inline constexpr std::string_view CHARGE_AXIS = "Free charge density (C/cm²)";
}  // namespace cv_plot_labels

// Capacitances at or below max(1e-12 F/cm², 1e-4 of the largest finite |C|) give no 1/C².
inline constexpr double kInvC2FloorAbsFpcm2 = 1e-12;
inline constexpr double kInvC2FloorRel = 1e-4;

// The nearest-rank percentile: the smallest value with at least `percent` % of the values at
// or below it (`percent` from 0 to 100). NaN for no values.
double _nearest_rank_percentile(std::vector<double> values, int percent);

// 1/C² in cm⁴/F² for capacitances in F/cm², one value per point: NaN (a gap in the curve)
// where C is not finite or |C| is not above the floor, the others clipped into
// [0, the nearest-rank 99th percentile of the finite values], so that fewer than 100 points
// are never capped and more lose only their top 1 %. The floor's reference is the largest
// finite |C|, so one infinite capacitance blanks nothing but itself.
std::vector<double> _inv_c2_curve(std::span<const double> C_Fpcm2);

}  // namespace laminode
