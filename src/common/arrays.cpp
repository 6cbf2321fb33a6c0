/*
 * Numerical helpers on plain arrays: grids, sums, integrals, a derivative, interpolation and a few
 * statistics. Inputs are read through spans and left unchanged; results come back by value, and no
 * state is kept between calls. Integrals and interpolation stop at the shorter of two arrays,
 * while gradient relies on x being at least as long as y.
 */
#include "common/arrays.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace laminode {

std::vector<double> linspace(double start, double stop, std::size_t n) {
    std::vector<double> out(n);
    if (n == 0) return out;
    // A single point has no step; the division by n - 1 below would be by zero.
    if (n == 1) {
        out[0] = start;
        return out;
    }
    const double step = (stop - start) / static_cast<double>(n - 1);
    for (std::size_t i = 0; i < n; ++i) out[i] = start + static_cast<double>(i) * step;
    // Set exactly, since start + (n - 1) * step can miss `stop` by a rounding error.
    out[n - 1] = stop;
    return out;
}

// The bounds are exponents: 0, 2 and n = 3 give 1, 10, 100.
std::vector<double> logspace(double start, double stop, std::size_t n) {
    std::vector<double> out = linspace(start, stop, n);
    for (double& v : out) v = std::pow(10.0, v);
    return out;
}

std::vector<double> cumsum(std::span<const double> y) {
    std::vector<double> out(y.size());
    double acc = 0.0;
    for (std::size_t i = 0; i < y.size(); ++i) out[i] = acc += y[i];
    return out;
}

// For y = {0, 2, 2} over x = {0, 1, 3} the pieces are 1 and 4, so the result is 5. Fewer than two
// points give 0.
double trapz(std::span<const double> y, std::span<const double> x) {
    double acc = 0.0;
    const std::size_t n = std::min(y.size(), x.size());
    for (std::size_t i = 1; i < n; ++i) acc += 0.5 * (y[i] + y[i - 1]) * (x[i] - x[i - 1]);
    return acc;
}

// The example of trapz gives {0, 1, 5}. Where x is shorter than y, the entries past its end stay
// 0.
std::vector<double> cumtrapz(std::span<const double> y, std::span<const double> x) {
    std::vector<double> out(y.size(), 0.0);
    for (std::size_t i = 1; i < y.size() && i < x.size(); ++i)
        out[i] = out[i - 1] + 0.5 * (y[i] + y[i - 1]) * (x[i] - x[i - 1]);
    return out;
}

namespace {

// ilogb of a finite positive number from its exponent bits (a library call only for a
// subnormal one), and 2^k for |k| <= 1000: the gradient asks both of every node.
int binary_exponent(double h) {
    // The mask drops the sign bit. For 6 = 1.5 * 2^2 the stored field is 1025, giving 2. A field
    // of 0 marks a subnormal number, whose exponent is not in these bits.
    const auto biased = static_cast<int>((std::bit_cast<std::uint64_t>(h) >> 52) & 0x7ff);
    return biased != 0 ? biased - 1023 : std::ilogb(h);
}

double power_of_two(int k) {
    // Builds the number from its exponent field alone. k must keep k + 1023 within 1 to 2046; the
    // clamp in gradient guarantees that.
    return std::bit_cast<double>(static_cast<std::uint64_t>(k + 1023) << 52);
}

// fmax(|a|, |b|) without a library call per node: the larger magnitude, the other one when
// one is NaN.
double larger_magnitude(double a, double b) {
    const double x = std::fabs(a), y = std::fabs(b);
    if (x != x) return y;
    if (y != y) return x;
    return x > y ? x : y;
}

}  // namespace

std::vector<double> gradient(std::span<const double> y, std::span<const double> x) {
    const std::size_t n = y.size();
    std::vector<double> out(n, 0.0);
    if (n < 2) return out;
    out[0] = (y[1] - y[0]) / (x[1] - x[0]);
    out[n - 1] = (y[n - 1] - y[n - 2]) / (x[n - 1] - x[n - 2]);
    for (std::size_t i = 1; i + 1 < n; ++i) {
        double hl = x[i] - x[i - 1], hr = x[i + 1] - x[i];
        // Spacings scaled by a power of two near their size keep the cubes of the formula in
        // range for any spacing; the scaling is exact, so no digit of the result changes.
        double scale = 1.0;
        const double h = larger_magnitude(hl, hr);
        if (std::isfinite(h) && h > 0.0) {
            // The clamp keeps power_of_two within its range. A zero, infinite or NaN spacing skips
            // this and keeps a scale of 1.
            scale = power_of_two(-std::clamp(binary_exponent(h), -1000, 1000));
            hl *= scale;
            hr *= scale;
        }
        // Weights each neighbour by the square of the opposite spacing, which is exact for
        // parabolas on uneven grids. The numerator carries scale squared and the denominator scale
        // cubed, so one more factor restores the size. For x = {0, 1, 3}, y = {0, 1, 9} the
        // spacings become 0.5 and 1, and 3 / 0.75 * 0.5 = 2, the slope of x squared at 1.
        out[i] = (hl * hl * y[i + 1] - hr * hr * y[i - 1] + (hr * hr - hl * hl) * y[i]) /
                 (hl * hr * (hl + hr)) * scale;
    }
    return out;
}

double interp(double xq, std::span<const double> xp, std::span<const double> fp) {
    const std::size_t n = std::min(xp.size(), fp.size());
    if (n == 0) return kNaN;
    // A NaN would fail both end tests, and the search would then return the end, so xp[j] would
    // lie outside the array.
    if (xq != xq) return kNaN;
    if (xq <= xp[0]) return fp[0];
    if (xq >= xp[n - 1]) return fp[n - 1];
    // Finds the first point above xq, so j is between 1 and n - 1 and xp[j] > xq >= xp[j - 1]; the
    // divisor is not zero even with repeated points. For xp = {0, 10, 20}, fp = {0, 1, 4} and xq =
    // 15, j is 2, t is 0.5 and the result 2.5.
    auto it = std::upper_bound(xp.begin(), xp.begin() + static_cast<std::ptrdiff_t>(n), xq);
    const std::size_t j = static_cast<std::size_t>(it - xp.begin());
    const double t = (xq - xp[j - 1]) / (xp[j] - xp[j - 1]);
    return fp[j - 1] + t * (fp[j] - fp[j - 1]);
}

std::vector<double> interp(std::span<const double> xq, std::span<const double> xp,
                           std::span<const double> fp) {
    std::vector<double> out(xq.size());
    for (std::size_t i = 0; i < xq.size(); ++i) out[i] = interp(xq[i], xp, fp);
    return out;
}

double max_abs(std::span<const double> y) {
    double m = 0.0;
    // nan_max carries a NaN through to the end, where std::max could drop it.
    for (double v : y) m = nan_max(m, std::fabs(v));
    return m;
}

bool all_finite(std::span<const double> y) {
    return std::all_of(y.begin(), y.end(), [](double v) { return std::isfinite(v); });
}

double median(std::span<const double> y) {
    if (y.empty()) return kNaN;
    std::vector<double> v(y.begin(), y.end());
    // Checked before selecting, because NaN breaks the ordering nth_element requires.
    if (std::any_of(v.begin(), v.end(), [](double e) { return std::isnan(e); })) return kNaN;
    const std::size_t mid = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid), v.end());
    if (v.size() % 2 == 1) return v[mid];
    const double upper = v[mid];
    // nth_element leaves nothing larger than v[mid] in front of it, so the other middle value is
    // the maximum of that part. {4, 1, 3, 2} gives upper 3, lower 2 and 2.5.
    const double lower = *std::max_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid));
    return (lower + upper) / 2.0;
}

}  // namespace laminode
