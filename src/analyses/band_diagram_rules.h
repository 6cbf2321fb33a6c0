// The window-free rules of the band diagram: its curves as one table (output key, label,
// axis, look, default visibility) with the arguments of a diagram, their checks and the
// curves they draw; the plot-area margins for the right-hand axes that are shown, the
// density-axis range and its power-of-ten widening, the compact field tick label, the
// symmetric field limits and the text of "Copy data".
#pragma once

#include <array>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/value_map.h"
#include "orchestration/schrodinger_region.h"
#include "solver/output_keys.h"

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

enum class BandAxis { ENERGY, DENSITY, FIELD };
enum class CurveDash { SOLID, DASHED, DOTTED };

// How a curve looks: an empty colour takes the next colour of its axes, a width of 0 the
// plot's default width.
struct CurveLook {
    std::string_view color;
    double width_pt = 0.0;
    CurveDash dash = CurveDash::SOLID;
    double alpha = 1.0;
};

// When a curve with data is drawn: always; only in equilibrium (the solve returned no
// quasi-Fermi level); or under bias (it returned at least one), where a quasi-Fermi level it
// did not return is the Fermi energy, which that carrier then followed.
enum class CurveWhen { GIVEN, EQUILIBRIUM, BIASED };

// One curve of the band diagram.
struct BandCurve {
    std::string_view key;    // the solver output's key: an array over depth, or one level
    std::string_view label;  // check box, legend and copied column
    BandAxis axis;
    CurveLook look;
    bool shown;          // visible when first drawn
    bool level = false;  // one value, drawn across the whole width
    CurveWhen when = CurveWhen::GIVEN;
    bool diagnostic = false;  // hidden, and without a check box, unless diagnostic lines are on
    double scale = 1.0;       // from the output's unit to the drawn one
    double floor = -std::numeric_limits<double>::infinity();  // drawn no lower; NaN stays
};

// The curves in drawing order, which is also the order of the line selector, the legend and
// the copied columns. The dark-state curves and the generation rate belong to the
// photoresponse extension: no solve of this program returns them.
inline constexpr std::array<BandCurve, 14> kBandCurves{{
    {.key = out_key::Ec_eV,
     .label = band_labels::CONDUCTION_BAND,
     .axis = BandAxis::ENERGY,
     .look = {.color = "blue"},
     .shown = true},
    {.key = out_key::Ev_eV,
     .label = band_labels::VALENCE_BAND,
     .axis = BandAxis::ENERGY,
     .look = {.color = "red"},
     .shown = true},
    {.key = out_key::Ei_eV,
     .label = band_labels::INTRINSIC_LEVEL,
     .axis = BandAxis::ENERGY,
     .look = {.color = "#7f7f7f", .dash = CurveDash::DASHED},
     .shown = false},
    {.key = out_key::Ef_eV,
     .label = band_labels::FERMI_ENERGY,
     .axis = BandAxis::ENERGY,
     .look = {.color = "black"},
     .shown = true,
     .level = true,
     .when = CurveWhen::EQUILIBRIUM},
    {.key = out_key::Fn_eV,
     .label = band_labels::QUASI_FN,
     .axis = BandAxis::ENERGY,
     .look = {.color = "purple", .dash = CurveDash::DASHED},
     .shown = true,
     .when = CurveWhen::BIASED},
    {.key = out_key::Fp_eV,
     .label = band_labels::QUASI_FP,
     .axis = BandAxis::ENERGY,
     .look = {.color = "green", .dash = CurveDash::DASHED},
     .shown = true,
     .when = CurveWhen::BIASED},
    {.key = out_key::dark_Ec_eV,
     .label = band_labels::CB_DARK,
     .axis = BandAxis::ENERGY,
     .look = {.color = "blue", .width_pt = 1.4, .dash = CurveDash::DOTTED, .alpha = 0.9},
     .shown = true},
    {.key = out_key::dark_Ev_eV,
     .label = band_labels::VB_DARK,
     .axis = BandAxis::ENERGY,
     .look = {.color = "red", .width_pt = 1.4, .dash = CurveDash::DOTTED, .alpha = 0.9},
     .shown = true},
    {.key = out_key::dark_Ei_eV,
     .label = band_labels::INTRINSIC_DARK,
     .axis = BandAxis::ENERGY,
     .look = {.color = "#7f7f7f", .width_pt = 1.2, .dash = CurveDash::DOTTED},
     .shown = false,
     .diagnostic = true},
    {.key = out_key::dark_Ef_eV,
     .label = band_labels::FERMI_DARK,
     .axis = BandAxis::ENERGY,
     .look = {.width_pt = 1.2, .dash = CurveDash::DOTTED},
     .shown = false,
     .level = true,
     .diagnostic = true},
    // Densities arrive per m³ and are drawn per cm³.
    {.key = out_key::n_m3,
     .label = band_labels::ELECTRON_DENSITY,
     .axis = BandAxis::DENSITY,
     .look = {.color = "blue", .dash = CurveDash::DASHED},
     .shown = true,
     .scale = 1e-6},
    {.key = out_key::p_m3,
     .label = band_labels::HOLE_DENSITY,
     .axis = BandAxis::DENSITY,
     .look = {.color = "red", .dash = CurveDash::DASHED},
     .shown = true,
     .scale = 1e-6},
    {.key = out_key::G_cm3ps,
     .label = band_labels::GENERATION,
     .axis = BandAxis::DENSITY,
     .look = {.dash = CurveDash::DOTTED},
     .shown = true,
     .floor = 1e-60},
    // Orange keeps the field apart from the blue band edge and electron density.
    {.key = out_key::Efield_Vpcm,
     .label = band_labels::ELECTRIC_FIELD,
     .axis = BandAxis::FIELD,
     .look = {.color = "#ff7f0e"},
     .shown = false},
}};

// The table's row of `key`, or nullptr.
const BandCurve* find_band_curve(std::string_view key);

// The data of one band diagram: the depths (nm, surface first), and by a curve's key its
// array over depth or its level, in the output's units (energies in eV from the bulk Fermi
// level, densities per m³, the generation rate per cm³ per second, the field in V/cm); a curve
// without data draws nothing. With the bound states of a Schrödinger region, when there are.
struct PlotBandsArgs {
    std::shared_ptr<const DoubleArray> x_nm;
    std::map<std::string, std::shared_ptr<const DoubleArray>, std::less<>> arrays;
    std::map<std::string, double, std::less<>> levels;
    std::shared_ptr<const SchrodingerRegionResult> schrodinger;

    // The array or level of `key`; nullptr or none when not given.
    const DoubleArray* array(std::string_view key) const;
    std::optional<double> level(std::string_view key) const;
};

// The arguments of a run's band diagram: the depths, every curve of the table that the
// output holds, and the bound-state result when there is one.
PlotBandsArgs plot_bands_args(const ValueMap& out);

// ValueError without depths, for an array whose length is not the number of depths, and for a
// key that no curve of the table reads as given (an array for a level, or an unknown name).
void check_plot_bands_args(const PlotBandsArgs& args);

// One curve as drawn: over the depths, in the drawn unit, or as a level across the width.
struct DrawnCurve {
    const BandCurve* curve = nullptr;
    std::vector<double> y;
    std::optional<double> level;
};
// The curves a diagram draws, in table order, after check_plot_bands_args: the curves with
// data that their `when` admits, a quasi-Fermi level that the solve did not return at the
// Fermi energy, values scaled and floored.
std::vector<DrawnCurve> band_diagram_curves(const PlotBandsArgs& args);

// Whether a curve with this label is shown when registered, before the diagnostic rule: the
// table's default, and true for a label outside it (the quantised levels).
bool _default_line_visibility(std::string_view label);
// True for the table's diagnostic curves ("Fermi (dark)" and "Intrinsic (dark)").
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

// Decades below the largest density that a log density axis shows at most: a depleted
// region at 77 K holds densities of 1e-81 cm⁻³, which would squeeze every curve of interest.
inline constexpr double kDensityLogSpanDecades = 20.0;

// The density-axis range for the data of the shown density curves: finite values only (and
// only values > 0 on a log axis); on a log axis from max(min / 1.5, max / 1e20, 1e-300) to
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
