#include "analyses/pchip_slopes.h"

#include <cassert>
#include <cmath>

namespace laminode {
namespace {

int sign_of(double v) { return (v > 0.0) - (v < 0.0); }

// End slope from the first two intervals (h0, m0 next to the end): a one-sided three-point
// estimate, cut to zero when it points against the end secant and to 3*m0 when the data
// turn over, so that the end piece stays monotone.
double end_slope(double h0, double h1, double m0, double m1) {
    const double d = ((2.0 * h0 + h1) * m0 - h0 * m1) / (h0 + h1);
    if (sign_of(d) != sign_of(m0)) return 0.0;
    if (sign_of(m0) != sign_of(m1) && std::fabs(d) > 3.0 * std::fabs(m0)) return 3.0 * m0;
    return d;
}

}  // namespace

std::vector<double> pchip_knot_slopes(std::span<const double> x, std::span<const double> y) {
    assert(x.size() == y.size() && x.size() >= 2);
    const std::size_t n = x.size();
    std::vector<double> h(n - 1), m(n - 1);
    for (std::size_t k = 0; k + 1 < n; ++k) {
        h[k] = x[k + 1] - x[k];
        m[k] = (y[k + 1] - y[k]) / h[k];
    }
    std::vector<double> d(n);
    if (n == 2) {
        d[0] = d[1] = m[0];
        return d;
    }
    for (std::size_t k = 1; k + 1 < n; ++k) {
        if (m[k - 1] == 0.0 || m[k] == 0.0 || sign_of(m[k - 1]) != sign_of(m[k])) {
            d[k] = 0.0;
            continue;
        }
        const double w1 = 2.0 * h[k] + h[k - 1];
        const double w2 = h[k] + 2.0 * h[k - 1];
        d[k] = (w1 + w2) / (w1 / m[k - 1] + w2 / m[k]);
    }
    d[0] = end_slope(h[0], h[1], m[0], m[1]);
    d[n - 1] = end_slope(h[n - 2], h[n - 3], m[n - 2], m[n - 3]);
    return d;
}

}  // namespace laminode
