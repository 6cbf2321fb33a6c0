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
    if (a == b) return 0;
    std::int64_t ia, ib;
    std::memcpy(&ia, &a, sizeof a);
    std::memcpy(&ib, &b, sizeof b);
    if ((ia < 0) != (ib < 0)) return std::numeric_limits<std::int64_t>::max();
    return ia > ib ? ia - ib : ib - ia;
}

class BackendGuard {
  public:
    ~BackendGuard() { vecmath::set_backend(saved_); }

  private:
    vecmath::Backend saved_ = vecmath::backend();
};

std::vector<double> sample(double lo, double hi, int n) {
    std::vector<double> x;
    for (int i = 0; i < n; ++i) x.push_back(lo + (hi - lo) * i / (n - 1));
    x.insert(x.end(), {0.0, -0.0, 1e-300, 1e-8, -1e-8, 5e-7, 19.999, 20.0});
    return x;
}

void both_backends(const std::vector<double>& x, std::vector<double>& libm,
                   std::vector<double>& sleef, void (*f)(const double*, double*, std::size_t)) {
    BackendGuard guard;
    libm.assign(x.size(), 0.0);
    sleef.assign(x.size(), 0.0);
    vecmath::set_backend(vecmath::Backend::Libm);
    f(x.data(), libm.data(), x.size());
    vecmath::set_backend(vecmath::Backend::Sleef);
    f(x.data(), sleef.data(), x.size());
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto x = sample(c.lo, c.hi, 4001);
        std::vector<double> a, b;
        both_backends(x, a, b, c.f);
        for (std::size_t i = 0; i < x.size(); ++i) EXPECT_LE(ulps(a[i], b[i]), 4) << x[i];
    }
}

TEST(VectorMath, PowAgreesAndKeepsSpecialValues) {
    BackendGuard guard;
    auto x = sample(0.0, 400.0, 4001);
    x.insert(x.end(),
             {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()});
    for (double y : {1.4, _FD_Q, 3.0}) {
        SCOPED_TRACE(y);
        std::vector<double> a(x.size()), b(x.size());
        vecmath::set_backend(vecmath::Backend::Libm);
        vecmath::pow(x.data(), y, a.data(), x.size());
        vecmath::set_backend(vecmath::Backend::Sleef);
        vecmath::pow(x.data(), y, b.data(), x.size());
        for (std::size_t i = 0; i < x.size(); ++i) {
            if (std::isnan(a[i])) {
                EXPECT_TRUE(std::isnan(b[i])) << x[i];
            } else {
                EXPECT_LE(ulps(a[i], b[i]), 4) << x[i];
            }
        }
    }
}

TEST(VectorMath, PowOfNonNegativeArguments) {
    BackendGuard guard;
    std::vector<double> x = sample(0.0, 400.0, 4001);
    for (double v = 9.6; v < 2e6; v *= 1.01) x.push_back(v);
    x.insert(x.end(), {-0.0, std::numeric_limits<double>::infinity(),
                       std::numeric_limits<double>::quiet_NaN()});
    x.erase(std::remove_if(x.begin(), x.end(), [](double v) { return v < 0.0; }), x.end());
    for (double y : {1.4, _FD_Q}) {
        SCOPED_TRACE(y);
        std::vector<double> a(x.size()), b(x.size());
        vecmath::set_backend(vecmath::Backend::Libm);
        vecmath::pow_nonneg(x.data(), y, a.data(), x.size());
        vecmath::set_backend(vecmath::Backend::Sleef);
        vecmath::pow_nonneg(x.data(), y, b.data(), x.size());
        for (std::size_t i = 0; i < x.size(); ++i) {
            if (std::isnan(a[i])) {
                EXPECT_TRUE(std::isnan(b[i]));
            } else if (x[i] >= 1e-3) {
                EXPECT_EQ(a[i], std::pow(x[i], y));
                EXPECT_LE(ulps(a[i], b[i]), 12) << x[i];
            } else {
                // Tiny bases: |y log x| grows, so a few more ulps; the value is negligible
                // beside the 9.6 it is added to.
                EXPECT_LE(ulps(a[i], b[i]), 128) << x[i];
            }
        }
    }
}

TEST(VectorMath, FermiDiracDoesNotDependOnBackend) {
    BackendGuard guard;
    std::vector<double> eta;
    for (double e = -350.0; e <= 350.0; e += 0.173) eta.push_back(e);
    vecmath::set_backend(vecmath::Backend::Libm);
    const auto F1 = fermi_dirac_F12_approx(eta), dF1 = fermi_dirac_F12_prime_approx(eta);
    vecmath::set_backend(vecmath::Backend::Sleef);
    const auto F2 = fermi_dirac_F12_approx(eta), dF2 = fermi_dirac_F12_prime_approx(eta);
    for (std::size_t i = 0; i < eta.size(); ++i) {
        EXPECT_LE(ulps(F1[i], F2[i]), 8) << eta[i];
        EXPECT_LE(ulps(dF1[i], dF2[i]), 16) << eta[i];
    }
}

}  // namespace
}  // namespace laminode
