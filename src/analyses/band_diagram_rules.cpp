#include "analyses/band_diagram_rules.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "common/arrays.h"
#include "common/pyformat.h"

namespace laminode {
namespace {

namespace bl = band_labels;

constexpr std::array<std::string_view, 9> kAlwaysOn = {
    bl::CONDUCTION_BAND, bl::VALENCE_BAND,     bl::QUASI_FN,     bl::QUASI_FP,  bl::CB_DARK,
    bl::VB_DARK,         bl::ELECTRON_DENSITY, bl::HOLE_DENSITY, bl::GENERATION};
constexpr std::array<std::string_view, 5> kDefaultOff = {
    bl::INTRINSIC_LEVEL, bl::FERMI_ENERGY, bl::ELECTRIC_FIELD, bl::FERMI_DARK, bl::INTRINSIC_DARK};

template <std::size_t N>
bool in(const std::array<std::string_view, N>& set, std::string_view label) {
    return std::find(set.begin(), set.end(), label) != set.end();
}

}  // namespace

bool _default_line_visibility(std::string_view label) {
    if (in(kAlwaysOn, label)) return true;
    if (in(kDefaultOff, label)) return false;
    return true;
}

bool _line_is_diagnostic(std::string_view label) {
    return label == bl::FERMI_DARK || label == bl::INTRINSIC_DARK;
}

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
        ymin = std::max(ymin / 1.5, 1e-300);
        ymax = std::max(ymax * 1.5, ymin * 10.0);
        return std::pair{ymin, ymax};
    }
    const double pad = ymin == ymax ? std::max(std::fabs(ymin) * 0.1, 1.0) : 0.05 * (ymax - ymin);
    return std::pair{ymin - pad, ymax + pad};
}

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
    if (c.x.size() == grid.size() && c.y.size() == grid.size())
        return std::vector<double>(c.y.begin(), c.y.end());
    // A segment: its points in ascending depth, so that interpolation holds for either order.
    std::vector<std::pair<double, double>> pts;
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
