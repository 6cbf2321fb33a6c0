// Element-wise helpers over reals and arrays. Floors and clips propagate NaN the way the
// numerical code relies on (std::fmax/std::max would swallow or misplace it).
#pragma once

#include <cmath>
#include <cstddef>
#include <limits>
#include <span>
#include <vector>

namespace laminode {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();

// maximum(a, b): NaN if either is NaN.
inline double nan_max(double a, double b) {
    if (a != a || b != b) return kNaN;
    return a > b ? a : b;
}
// minimum(a, b): NaN if either is NaN.
inline double nan_min(double a, double b) {
    if (a != a || b != b) return kNaN;
    return a < b ? a : b;
}
// clip(x, lo, hi): NaN stays NaN.
inline double nan_clip(double x, double lo, double hi) { return nan_min(nan_max(x, lo), hi); }

// n evenly spaced values from start to stop, both included (n == 1 gives {start}).
std::vector<double> linspace(double start, double stop, std::size_t n);
// n values spaced evenly in log10 from 10^start to 10^stop.
std::vector<double> logspace(double start, double stop, std::size_t n);
// Running sum.
std::vector<double> cumsum(std::span<const double> y);
// Trapezoidal integral of y over x.
double trapz(std::span<const double> y, std::span<const double> x);
// Running trapezoidal integral, starting at 0 (same length as y).
std::vector<double> cumtrapz(std::span<const double> y, std::span<const double> x);
// Derivative by second-order central differences inside and one-sided differences at the ends.
std::vector<double> gradient(std::span<const double> y, std::span<const double> x);
// Piecewise-linear interpolation at xq over increasing xp; ends held constant outside.
double interp(double xq, std::span<const double> xp, std::span<const double> fp);
std::vector<double> interp(std::span<const double> xq, std::span<const double> xp,
                           std::span<const double> fp);
// Largest absolute value (0 for an empty array; NaN if any value is NaN).
double max_abs(std::span<const double> y);
// Whether no value is NaN or infinite.
bool all_finite(std::span<const double> y);
// The middle value, or the mean of the two middle values of an even count; NaN for an empty
// array or when any value is NaN.
double median(std::span<const double> y);

}  // namespace laminode
