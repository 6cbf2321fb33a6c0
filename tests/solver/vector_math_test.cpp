/*
 * Compares the vectorised maths functions with libm, element by element and in units in the last
 * place. against_libm evaluates a function once with the Libm backend for reference and then with
 * each backend in kVectorBackends, passing the pairs to a check made by within. The selected
 * backend is state shared with other callers, so a BackendGuard puts it back when a comparison
 * ends. The Fermi-Dirac approximations go through the same comparison, with their own bounds.
 */
#include "solver/vector_math.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "solver/carrier_statistics.h"

namespace laminode {
namespace {

// Distance in units in the last place between two doubles of the same sign.
std::int64_t ulps(double a, double b) {
    // Equal values leave first, which also makes +0.0 and -0.0 distance zero although their bit
    // patterns differ. For two doubles of one sign, neighbouring values have consecutive bit
    // patterns, so the integer difference counts the steps between them. Other pairs of opposite
    // sign get the largest distance, since subtracting their patterns could overflow.
    if (a == b) return 0;
    std::int64_t ia, ib;
    std::memcpy(&ia, &a, sizeof a);
    std::memcpy(&ib, &b, sizeof b);
    if ((ia < 0) != (ib < 0)) return std::numeric_limits<std::int64_t>::max();
    return ia > ib ? ia - ib : ib - ia;
}

const vecmath::Backend kVectorBackends[] = {vecmath::Backend::Sleef, vecmath::Backend::SleefAvx2};

// Takes the current backend on construction and restores it on destruction, so an early return or
// an exception cannot leave a later test on another backend.
class BackendGuard {
  public:
    ~BackendGuard() { vecmath::set_backend(saved_); }

  private:
    vecmath::Backend saved_ = vecmath::backend();
};

// Spaces n points evenly with both ends included, so n must be at least 2. The values appended may
// lie outside [lo, hi]: -1e-8, for instance, gives sqrt a NaN case.
std::vector<double> sample(double lo, double hi, int n) {
    std::vector<double> x;
    for (int i = 0; i < n; ++i) x.push_back(lo + (hi - lo) * i / (n - 1));
    x.insert(x.end(), {0.0, -0.0, 1e-300, 1e-8, -1e-8, 5e-7, 19.999, 20.0});
    return x;
}

// Evaluates f with libm and with each vector backend and hands every element pair to check.
template <class F, class Check>
void against_libm(const std::vector<double>& x, F f, Check check) {
    BackendGuard guard;
    std::vector<double> ref(x.size()), got(x.size());
    vecmath::set_backend(vecmath::Backend::Libm);
    f(x, ref);
    for (const vecmath::Backend b : kVectorBackends) {
        SCOPED_TRACE(b == vecmath::Backend::Sleef ? "widest unit" : "AVX2");
        vecmath::set_backend(b);
        f(x, got);
        for (std::size_t i = 0; i < x.size(); ++i) check(x[i], ref[i], got[i]);
    }
}

// Equal NaN-ness, and at most max_ulps apart otherwise.
auto within(std::int64_t max_ulps) {
    // A NaN obtained where libm gives a number still fails, because its bit pattern lies far from
    // any finite value's.
    return [max_ulps](double x, double ref, double got) {
        if (std::isnan(ref)) {
            EXPECT_TRUE(std::isnan(got)) << x;
        } else {
            EXPECT_LE(ulps(ref, got), max_ulps) << x;
        }
    };
}

struct UnaryCase {
    const char* name;
    void (*f)(const double*, double*, std::size_t);
    double lo, hi;
};

TEST(VectorMath, BackendsAgreeWithinFewUlps) {
    const UnaryCase cases[] = {
        {"exp", vecmath::exp, -745.0, 709.0},
        {"tanh", vecmath::tanh, -25.0, 25.0},
        {"cosh", vecmath::cosh, -25.0, 25.0},
        {"sqrt", vecmath::sqrt, 0.0, 1e6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Square root must match exactly, as IEEE 754 requires it to be correctly rounded; the
        // other functions may differ by 4 units.
        against_libm(
            sample(c.lo, c.hi, 4001),
            [&](const std::vector<double>& x, std::vector<double>& out) {
                c.f(x.data(), out.data(), x.size());
            },
            within(c.f == vecmath::sqrt ? 0 : 4));
    }
}

TEST(VectorMath, PowAgreesAndKeepsSpecialValues) {
    auto x = sample(0.0, 400.0, 4001);
    x.insert(x.end(),
             {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()});
    // The sample contains -1e-8, so a fractional exponent such as 1.4 must give NaN, while 3.0
    // must keep the sign and give about -1e-24.
    for (double y : {1.4, FD_Q, 3.0, 4.0}) {
        SCOPED_TRACE(y);
        against_libm(
            x,
            [y](const std::vector<double>& v, std::vector<double>& out) {
                vecmath::pow(v.data(), y, out.data(), v.size());
            },
            within(4));
    }
}

TEST(VectorMath, PowOfNonNegativeArguments) {
    std::vector<double> x = sample(0.0, 400.0, 4001);
    for (double v = 9.6; v < 2e6; v *= 1.01) x.push_back(v);
    x.insert(x.end(), {-0.0, std::numeric_limits<double>::infinity(),
                       std::numeric_limits<double>::quiet_NaN()});
    // Drops -1e-8, which pow_nonneg does not take. Both -0.0 and NaN survive, since neither
    // compares less than zero.
    x.erase(std::remove_if(x.begin(), x.end(), [](double v) { return v < 0.0; }), x.end());
    for (double y : {1.4, FD_Q}) {
        SCOPED_TRACE(y);
        const auto close = within(12);
        // Tiny bases: |y log x| grows, so a few more ulps; the value is negligible beside
        // the 9.6 it is added to.
        const auto tiny = within(128);
        against_libm(
            x,
            [y](const std::vector<double>& v, std::vector<double>& out) {
                vecmath::pow_nonneg(v.data(), y, out.data(), v.size());
            },
            [&](double v, double ref, double got) {
                if (!std::isnan(v)) {
                    EXPECT_EQ(ref, std::pow(v, y));
                }
                // A NaN compares false with 1e-3, so it needs the second test to reach the strict
                // check.
                v >= 1e-3 || std::isnan(v) ? close(v, ref, got) : tiny(v, ref, got);
            });
    }
}

TEST(VectorMath, FermiDiracDoesNotDependOnBackend) {
    std::vector<double> eta;
    for (double e = -350.0; e <= 350.0; e += 0.173) eta.push_back(e);
    against_libm(
        eta,
        [](const std::vector<double>& e, std::vector<double>& out) {
            out = fermi_dirac_F12_approx(e);
        },
        within(8));
    against_libm(
        eta,
        [](const std::vector<double>& e, std::vector<double>& out) {
            out = fermi_dirac_F12_prime_approx(e);
        },
        within(16));
}

}  // namespace
}  // namespace laminode
