// Knot slopes of the monotone (shape-preserving) piecewise cubic Hermite interpolant.
#pragma once

#include <span>
#include <vector>

namespace laminode {

// Derivative of the interpolant of y over strictly ascending x at the knots themselves:
// weighted harmonic means of the neighbouring secants inside (Fritsch-Butland), the
// three-point shape-preserving formula at the ends. Two knots give the secant twice.
// Needs x.size() == y.size() >= 2.
std::vector<double> pchip_knot_slopes(std::span<const double> x, std::span<const double> y);

}  // namespace laminode
