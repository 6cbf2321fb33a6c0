// The window-free rules of the band diagram: its curve labels, which curves start shown, the
// plot-area margins for the right-hand axes that are shown, the density-axis range and its
// power-of-ten widening, the compact field tick label, the symmetric field limits and the
// text of "Copy data".
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace laminode {

// Curve labels, as the check boxes, the legend and the copied data show them.
namespace band_labels {
inline constexpr std::string_view CONDUCTION_BAND = "Conduction band";
inline constexpr std::string_view VALENCE_BAND = "Valence band";
inline constexpr std::string_view INTRINSIC_LEVEL = "Intrinsic level";
inline constexpr std::string_view FERMI_ENERGY = "Fermi energy";
inline constexpr std::string_view QUASI_FN = "Quasi Fn";
inline constexpr std::string_view QUASI_FP = "Quasi Fp";
inline constexpr std::string_view CB_DARK = "CB (dark)";
inline constexpr std::string_view VB_DARK = "VB (dark)";
inline constexpr std::string_view INTRINSIC_DARK = "Intrinsic (dark)";
inline constexpr std::string_view FERMI_DARK = "Fermi (dark)";
inline constexpr std::string_view ELECTRON_DENSITY = "Electron density (cm⁻³)";
inline constexpr std::string_view HOLE_DENSITY = "Hole density (cm⁻³)";
inline constexpr std::string_view GENERATION = "Generation G (cm⁻³ s⁻¹)";
inline constexpr std::string_view ELECTRIC_FIELD = "Electric field (V/cm)";
// Appended to a channel's label for its quantised levels ("Electron levels").
inline constexpr std::string_view LEVELS_SUFFIX = " levels";
}  // namespace band_labels

// Whether a curve with this label is shown when registered, before the diagnostic rule:
// the shown set gives true, the hidden set false, any other label true.
bool _default_line_visibility(std::string_view label);
// True exactly for "Fermi (dark)" and "Intrinsic (dark)".
bool _line_is_diagnostic(std::string_view label);
// Visibility at registration: the default, and hidden for a diagnostic curve while
// diagnostic lines are off.
bool initial_line_visibility(std::string_view label, bool show_diagnostic_lines);

// Plot-area edges (fractions of the figure) and the outward offset of the field axis (in
// points) for the right-hand axes that are shown.
struct RightAxesLayout {
    double left = 0.08;
    double right = 0.92;
    double top = 0.90;
    double bottom = 0.10;
    double field_offset_pt = 0.0;
    friend bool operator==(const RightAxesLayout&, const RightAxesLayout&) = default;
};
RightAxesLayout right_axes_layout(bool density_visible, bool field_visible);

// The density-axis range for the data of the shown density curves: finite values only (and
// only values > 0 on a log axis); on a log axis from max(min / 1.5, 1e-300) to
// max(max * 1.5, 10 * lower limit), on a linear one padded by 5 % of the span (a flat span
// by max(0.1 * |value|, 1)). Absent when no value counts.
std::optional<std::pair<double, double>> density_axis_range(
    const std::vector<std::span<const double>>& visible_data, bool log);
// Log-axis limits widened by 0.8 and 1.2 (the lower one at least 1e-300), then outward to
// whole powers of ten.
std::pair<double, double> density_decade_limits(std::pair<double, double> limits);

// The field axis's tick label: "0" for zero, else the ".1e" form with a ".0" mantissa
// shortened and the exponent written as a plain integer: 15000 -> "1.5e4", 0.001 -> "1e-3".
std::string _sci_compact(double y, int _pos = 0);

// Field limits of the linear scale: +-1.05 times the larger magnitude when the finite values
// have both signs (strictly), absent otherwise.
std::optional<std::pair<double, double>> symmetric_field_limits(std::span<const double> field);

// One shown, labelled curve for the data copy.
struct CopyColumn {
    std::string label;
    std::span<const double> x;
    std::span<const double> y;
    bool spans_full_width = false;  // a horizontal line across the axes
};

// The tab-separated table of "Copy data": a header "x" and the labels, then one row per
// depth of `grid`, each value in ".6g", every line ended by a line feed. A curve on the grid
// gives its values; a curve across the whole width its level at every depth; a shorter curve
// (a segment) its linearly interpolated value where it covers the depth and "nan" elsewhere.
std::string plot_data_table(std::span<const double> grid, const std::vector<CopyColumn>& columns);

}  // namespace laminode
