// Axis scales of the plot layer and the arithmetic behind them: the symmetric-logarithmic
// mapping, data limits that skip what a scale cannot show, and automatic view limits with
// margins. Window-free, so that the rules can be tested without a canvas.
#pragma once

#include <optional>
#include <span>
#include <utility>

namespace laminode {

enum class ScaleKind { LINEAR, LOG, SYMLOG };

// How values map onto an axis. LOG is base 10; SYMLOG is linear between -linthresh and
// +linthresh and logarithmic (base 10) beyond, with one decade of axis length for the linear
// band on either side of zero.
struct Scale {
    ScaleKind kind = ScaleKind::LINEAR;
    double linthresh = 1.0;  // SYMLOG only, in data units, > 0

    // "linear", "log", "symlog".
    const char* name() const;
    friend bool operator==(const Scale&, const Scale&) = default;
};

// Symmetric-logarithmic mapping of a data value onto the axis coordinate and back. The
// linear band maps onto [-linthresh / 0.9, +linthresh / 0.9]; each decade beyond it takes
// linthresh axis units. NaN stays NaN, infinities stay infinite.
double symlog_forward(double value, double linthresh);
double symlog_inverse(double coord, double linthresh);

// Data value to axis coordinate: identity for LINEAR and LOG (the log axis works on data
// values), the symmetric mapping for SYMLOG. Values the scale cannot show (non-finite ones,
// and values <= 0 on LOG) give NaN, which draws as a gap.
double to_axis(const Scale& scale, double value);
double from_axis(const Scale& scale, double coord);

// Smallest and largest value that the scale can show; absent when there is none.
std::optional<std::pair<double, double>> finite_limits(std::span<const double> values,
                                                       const Scale& scale);

// Merges two optional limit pairs.
std::optional<std::pair<double, double>> merge_limits(
    const std::optional<std::pair<double, double>>& a,
    const std::optional<std::pair<double, double>>& b);

// View limits for data limits: each end padded by `margin` of the data interval, measured in
// the scale's own coordinate (decades on LOG). A zero-width interval is widened first (to
// +-5 % of its value, or +-0.05 around zero; a factor of 10 around it on LOG). No data gives
// (0, 1), or (1, 10) on LOG.
std::pair<double, double> view_limits(const std::optional<std::pair<double, double>>& data,
                                      const Scale& scale, double margin);

}  // namespace laminode
