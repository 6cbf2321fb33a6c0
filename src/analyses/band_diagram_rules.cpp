/*
 * Works out what a band diagram shows, without drawing it. An output map is first reduced to the
 * entries that kBandCurves knows, then checked, then turned into a list of curves that follows the
 * order of that table. The same table answers which lines start visible. The remaining functions
 * stand alone and take plain numbers: axis layout and limits, short number text, and the
 * tab-separated table of plotted data.
 */
#include "analyses/band_diagram_rules.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "common/arrays.h"
#include "common/errors.h"
#include "common/pyformat.h"
#include "solver/output_keys.h"

namespace laminode {
namespace {

const BandCurve* find_by_label(std::string_view label) {
    for (const BandCurve& c : kBandCurves)
        if (c.label == label) return &c;
    return nullptr;
}

}  // namespace

const BandCurve* find_band_curve(std::string_view key) {
    for (const BandCurve& c : kBandCurves)
        if (c.key == key) return &c;
    return nullptr;
}

// A missing key and a stored null pointer both give nullptr, so callers need one test. The pointer
// is borrowed from the arrays held by the arguments.
const DoubleArray* PlotBandsArgs::array(std::string_view key) const {
    const auto it = arrays.find(key);
    return it == arrays.end() || !it->second ? nullptr : it->second.get();
}

std::optional<double> PlotBandsArgs::level(std::string_view key) const {
    const auto it = levels.find(key);
    if (it == levels.end()) return std::nullopt;
    return it->second;
}

// Entries that are missing or None are skipped, not refused: their curves simply have no data.
// Absent depths leave x_nm null, which check_plot_bands_args later reports.
PlotBandsArgs plot_bands_args(const ValueMap& out) {
    PlotBandsArgs a;
    if (const Value* x = out.find(out_key::x_nm); x && !x->is_none()) a.x_nm = x->array_ptr();
    for (const BandCurve& c : kBandCurves) {
        const Value* v = out.find(c.key);
        if (!v || v->is_none()) continue;
        if (c.level)
            a.levels.emplace(std::string(c.key), v->as_double());
        else
            a.arrays.emplace(std::string(c.key), v->array_ptr());
    }
    if (const Value* v = out.find(out_key::schrodinger); v && v->is_record())
        a.schrodinger = v->record_as<SchrodingerRegionResult>();
    return a;
}

// Throws ValueError on the first mismatch: no depths, a key filed under the wrong kind (array or
// level), or an array whose length differs from the depths. A null array passes and later counts
// as absent.
void check_plot_bands_args(const PlotBandsArgs& a) {
    if (!a.x_nm) throw ValueError("plot_bands needs the depths x_nm");
    const std::size_t n = a.x_nm->size();
    for (const auto& [key, values] : a.arrays) {
        const BandCurve* c = find_band_curve(key);
        if (!c || c->level)
            throw ValueError("plot_bands has no curve drawn from an array " + repr_string(key));
        if (values && values->size() != n)
            throw ValueError(key + " has " + std::to_string(values->size()) + " values for " +
                             std::to_string(n) + " depths");
    }
    for (const auto& [key, value] : a.levels) {
        const BandCurve* c = find_band_curve(key);
        if (!c || !c->level)
            throw ValueError("plot_bands has no curve drawn at a level " + repr_string(key));
    }
}

std::vector<DrawnCurve> band_diagram_curves(const PlotBandsArgs& a) {
    check_plot_bands_args(a);
    // One BIASED curve with an array is enough to switch the whole diagram: EQUILIBRIUM curves are
    // then left out and BIASED ones are considered.
    bool biased = false;
    for (const BandCurve& c : kBandCurves)
        biased = biased || (c.when == CurveWhen::BIASED && a.array(c.key));
    const std::optional<double> fermi = a.level(out_key::Ef_eV);
    std::vector<DrawnCurve> out;
    for (const BandCurve& c : kBandCurves) {
        if (c.when == CurveWhen::EQUILIBRIUM && biased) continue;
        if (c.when == CurveWhen::BIASED && !biased) continue;
        DrawnCurve d{.curve = &c};
        if (c.level) {
            d.level = a.level(c.key);
            if (!d.level) continue;
        } else if (const DoubleArray* values = a.array(c.key)) {
            d.y.resize(values->size());
            for (std::size_t i = 0; i < values->size(); ++i) {
                const double v = (*values)[i] * c.scale;
                d.y[i] = v < c.floor ? c.floor : v;  // NaN compares false and stays
            }
        } else if (c.when == CurveWhen::BIASED && fermi) {
            // A biased curve without its own array is drawn flat at the Fermi level, provided
            // another biased curve supplied one; with no Fermi level it is dropped.
            d.level = fermi;
        } else {
            continue;
        }
        out.push_back(std::move(d));
    }
    return out;
}

bool _default_line_visibility(std::string_view label) {
    const BandCurve* c = find_by_label(label);
    return c ? c->shown : true;
}

bool _line_is_diagnostic(std::string_view label) {
    const BandCurve* c = find_by_label(label);
    return c && c->diagnostic;
}

// The flag can only hide. Turning diagnostics on gives a diagnostic line its table default, which
// may still be hidden, and a label unknown to the table starts visible.
bool initial_line_visibility(std::string_view label, bool show_diagnostic_lines) {
    if (_line_is_diagnostic(label) && !show_diagnostic_lines) return false;
    return _default_line_visibility(label);
}

RightAxesLayout right_axes_layout(bool density_visible, bool field_visible) {
    if (density_visible && field_visible) return {.right = 0.80, .field_offset_pt = 65.0};
    if (density_visible || field_visible) return {.right = 0.86};
    return {.right = 0.92};
}

std::optional<std::pair<double, double>> density_axis_range(
    const std::vector<std::span<const double>>& visible_data, bool log) {
    // The infinities survive only if no value qualifies, and that is how empty or wholly unusable
    // data ends in nullopt below.
    double ymin = kInf, ymax = -kInf;
    for (std::span<const double> data : visible_data) {
        for (double v : data) {
            if (!std::isfinite(v) || (log && !(v > 0.0))) continue;
            ymin = std::min(ymin, v);
            ymax = std::max(ymax, v);
        }
    }
    if (!std::isfinite(ymin) || !std::isfinite(ymax)) return std::nullopt;
    if (log) {
        // The lower limit must be settled first, since the upper one is then kept at least a
        // decade above it. With a single value of 3e16 and a lower limit of 2e16, 4.5e16 is raised
        // to 2e17.
        ymin = std::max({ymin / 1.5, ymax * std::pow(10.0, -kDensityLogSpanDecades), 1e-300});
        ymax = std::max(ymax * 1.5, ymin * 10.0);
        return std::pair{ymin, ymax};
    }
    // Constant data would give a range of zero height, so it gets its own padding: all 50 gives 45
    // to 55, all 0 gives -1 to 1. Data from 0 to 100 gives -5 to 105.
    const double pad = ymin == ymax ? std::max(std::fabs(ymin) * 0.1, 1.0) : 0.05 * (ymax - ymin);
    return std::pair{ymin - pad, ymax + pad};
}

// Widens the limits slightly, then outwards to whole powers of ten: 2e10 to 5e17 becomes 1e10 to
// 1e18. The margin can add a decade, as 9e17 becomes 1.08e18 and so 1e19. The 1e-300 floor keeps
// the logarithm defined.
std::pair<double, double> density_decade_limits(std::pair<double, double> limits) {
    const double lo = std::max(limits.first * 0.8, 1e-300);
    const double hi = limits.second * 1.2;
    return {std::pow(10.0, std::floor(std::log10(lo))), std::pow(10.0, std::ceil(std::log10(hi)))};
}

std::string _sci_compact(double y, int) {
    if (y == 0.0) return "0";
    const std::string s = format_e(y, 1);
    const std::size_t e = s.find('e');
    if (e == std::string::npos) return s;  // nan, inf
    std::string mant = s.substr(0, e);
    // Reading the exponent as an integer drops its plus sign and leading zeros: 1.0e+18 becomes
    // "1e18" and 2.5e-03 becomes "2.5e-3".
    const int exp = std::stoi(s.substr(e + 1));
    if (mant.size() >= 2 && mant.compare(mant.size() - 2, 2, ".0") == 0)
        mant.resize(mant.size() - 2);
    return mant + "e" + std::to_string(exp);
}

std::optional<std::pair<double, double>> symmetric_field_limits(std::span<const double> field) {
    double lo = kInf, hi = -kInf;
    for (double v : field) {
        if (!std::isfinite(v)) continue;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    if (!(lo < 0.0 && hi > 0.0)) return std::nullopt;
    const double a = std::max(std::fabs(lo), std::fabs(hi));
    return std::pair{-1.05 * a, 1.05 * a};
}

namespace {

// A column's values over the grid.
std::vector<double> column_values(const CopyColumn& c, std::span<const double> grid) {
    if (c.spans_full_width)
        return std::vector<double>(grid.size(), c.y.empty() ? kNaN : c.y.front());
    // Matching lengths mean the column is taken as already sampled on the grid; its depths are not
    // compared with the grid's.
    if (c.x.size() == grid.size() && c.y.size() == grid.size())
        return std::vector<double>(c.y.begin(), c.y.end());
    // A segment: its points in ascending depth, so that interpolation holds for either order.
    std::vector<std::pair<double, double>> pts;
    // A NaN depth has no place in an ordering and would break the sort, so its point is dropped.
    // The stable sort keeps points at equal depth in their given order.
    for (std::size_t k = 0; k < std::min(c.x.size(), c.y.size()); ++k)
        if (!std::isnan(c.x[k])) pts.emplace_back(c.x[k], c.y[k]);
    std::stable_sort(pts.begin(), pts.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<double> xs, ys;
    for (const auto& [x, y] : pts) {
        xs.push_back(x);
        ys.push_back(y);
    }
    std::vector<double> out(grid.size(), kNaN);
    if (xs.empty()) return out;
    // Grid depths outside the segment keep their NaN, so a short segment is not extended across
    // the structure.
    for (std::size_t i = 0; i < grid.size(); ++i)
        if (grid[i] >= xs.front() && grid[i] <= xs.back()) out[i] = interp(grid[i], xs, ys);
    return out;
}

}  // namespace

std::string plot_data_table(std::span<const double> grid, const std::vector<CopyColumn>& columns) {
    std::vector<std::vector<double>> values;
    for (const CopyColumn& c : columns) values.push_back(column_values(c, grid));
    std::string text = "x";
    for (const CopyColumn& c : columns) text += "\t" + c.label;
    text += "\n";
    for (std::size_t i = 0; i < grid.size(); ++i) {
        text += format_g(grid[i], 6);
        for (const auto& column : values) text += "\t" + format_g(column[i], 6);
        text += "\n";
    }
    return text;
}

}  // namespace laminode
