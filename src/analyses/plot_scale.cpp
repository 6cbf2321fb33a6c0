/*
 * Converts between data values and axis coordinates and derives axis limits from data.
 * finite_limits finds the range of one series, merge_limits joins ranges, and view_limits pads the
 * outcome in axis coordinates before converting it back. The same scale should be used throughout,
 * because the LOG branch of view_limits takes logarithms and relies on finite_limits having
 * dropped values at or below zero.
 */
#include "analyses/plot_scale.h"

#include <cmath>
#include <limits>

namespace laminode {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The linear band spans one decade's worth of axis on each side of zero: linscale 1 divided
// by (1 - 1/base) keeps the slope continuous at the threshold.
constexpr double kLinScale = 1.0 / (1.0 - 1.0 / 10.0);

}  // namespace

const char* Scale::name() const {
    switch (kind) {
        case ScaleKind::LOG:
            return "log";
        case ScaleKind::SYMLOG:
            return "symlog";
        case ScaleKind::LINEAR:
            break;
    }
    return "linear";
}

// With linthresh 1, the values 1, 10 and 100 map to about 1.11, 2.11 and 3.11. Both branches agree
// at the threshold, where the logarithm is zero.
double symlog_forward(double value, double linthresh) {
    const double a = std::fabs(value);
    if (!(a > linthresh)) return value * kLinScale;  // NaN falls through here and stays NaN
    return std::copysign(linthresh * (kLinScale + std::log10(a / linthresh)), value);
}

double symlog_inverse(double coord, double linthresh) {
    const double a = std::fabs(coord);
    // The threshold is compared in axis units, hence the factor. With linthresh 1, coordinate 2.11
    // gives back about 10.
    if (!(a > linthresh * kLinScale)) return coord / kLinScale;
    return std::copysign(linthresh * std::pow(10.0, a / linthresh - kLinScale), coord);
}

double to_axis(const Scale& scale, double value) {
    if (!std::isfinite(value)) return kNaN;
    switch (scale.kind) {
        case ScaleKind::LOG:
            return value > 0.0 ? value : kNaN;
        case ScaleKind::SYMLOG:
            return symlog_forward(value, scale.linthresh);
        case ScaleKind::LINEAR:
            break;
    }
    return value;
}

double from_axis(const Scale& scale, double coord) {
    return scale.kind == ScaleKind::SYMLOG ? symlog_inverse(coord, scale.linthresh) : coord;
}

std::optional<std::pair<double, double>> finite_limits(std::span<const double> values,
                                                       const Scale& scale) {
    // The inverted start values survive when nothing is accepted, which the lo <= hi test detects.
    // A single value gives lo == hi.
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    for (double v : values) {
        if (!std::isfinite(v) || (scale.kind == ScaleKind::LOG && !(v > 0.0))) continue;
        if (v < lo) lo = v;
        if (v > hi) hi = v;
    }
    if (!(lo <= hi)) return std::nullopt;
    return std::pair{lo, hi};
}

std::optional<std::pair<double, double>> merge_limits(
    const std::optional<std::pair<double, double>>& a,
    const std::optional<std::pair<double, double>>& b) {
    if (!a) return b;
    if (!b) return a;
    return std::pair{std::fmin(a->first, b->first), std::fmax(a->second, b->second)};
}

std::pair<double, double> view_limits(const std::optional<std::pair<double, double>>& data,
                                      const Scale& scale, double margin) {
    if (scale.kind == ScaleKind::LOG) {
        if (!data) return {1.0, 10.0};
        double lo = std::log10(data->first);
        double hi = std::log10(data->second);
        // Data at 100 only becomes the exponents 1 to 3, so the view runs from 10 to 1000 before
        // padding.
        if (lo == hi) {
            lo -= 1.0;
            hi += 1.0;
        }
        const double pad = margin * (hi - lo);
        return {std::pow(10.0, lo - pad), std::pow(10.0, hi + pad)};
    }
    if (!data) return {0.0, 1.0};
    double lo = to_axis(scale, data->first);
    double hi = to_axis(scale, data->second);
    if (lo == hi) {
        // Works on the axis coordinate. A linear value of 10 widens to 9.5 and 10.5, and a margin
        // of 0.1 then gives 9.4 to 10.6.
        const double widen = lo == 0.0 ? 0.05 : 0.05 * std::fabs(lo);
        lo -= widen;
        hi += widen;
    }
    const double pad = margin * (hi - lo);
    return {from_axis(scale, lo - pad), from_axis(scale, hi + pad)};
}

}  // namespace laminode
