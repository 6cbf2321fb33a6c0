/*
 * Checks the scalar functions beneath the charge model: the approximate Fermi-Dirac integral with
 * its slope, clipped exponentials, and the Mott criterion for full ionisation. Known values,
 * closed forms and finite differences serve as references, and the array forms are held against
 * the scalar ones. Much of the weight lies on the limits, where a clip or floor must keep results
 * finite without hiding a NaN.
 */
#include "solver/carrier_statistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "common/test_helpers.h"

namespace laminode {
namespace {

const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInfinity = std::numeric_limits<double>::infinity();

struct FdCase {
    const char* name;
    double eta;
    double F;
    double rel;
};

// At -10 the integral is nearly exp(-10), or 4.54e-5. At -400 the exponent is held at -300, so the
// result is exp(-300) and not zero.
TEST(FermiDirac, KnownValues) {
    const FdCase cases[] = {
        {"zero", 0.0, 0.7636, 1e-4},
        {"non-degenerate", -10.0, 4.540e-5, 1e-3},
        {"degenerate", 10.0, 24.15, 1e-3},
        {"clip below -300", -400.0, 5.148e-131, 1e-3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_CLOSE(fermi_dirac_F12_approx(c.eta), c.F, c.rel);
    }
    EXPECT_CLOSE(fermi_dirac_F12_prime_approx(0.0), 0.6047, 1e-4);
    // Far below the clip F stops falling, far above it follows the power law alone.
    EXPECT_EQ(fermi_dirac_F12_approx(-400.0), fermi_dirac_F12_approx(-301.0));
    // At 400 the clipped exponential is about 5e-131 and vanishes beside the power term, which B
    // alone decides.
    const double B = _fd_B(400.0).first;
    EXPECT_CLOSE(fermi_dirac_F12_approx(400.0), 1.0 / (std::exp(-300.0) + FD_C * std::pow(B, -1.5)),
                 1e-14);
}

// At eta = 0 the inner sum reduces to 2.13^2.4 + 9.6, so both returned parts can be checked by
// hand.
TEST(FermiDirac, CoreReturnsInnerSum) {
    const auto [B, inner] = _fd_B(0.0);
    EXPECT_CLOSE(inner, std::pow(2.13, 2.4) + 9.6, 1e-14);
    EXPECT_CLOSE(B, 2.13 + std::pow(inner, FD_Q), 1e-14);
}

TEST(FermiDirac, DerivativeMatchesCentralDifference) {
    std::vector<double> etas;
    // Stays inside the clip at 300 on both sides, since the two sides of a difference must not
    // straddle it. The extra points crowd around 2.13, where the base of the inner power changes
    // sign.
    for (double e = -290.0; e <= 290.0; e += 7.3) etas.push_back(e);
    for (double e : {-1.0, -0.1, 0.0, 0.5, 2.0, 2.13, 2.2, 3.0, 5.0}) etas.push_back(e);
    for (double eta : etas) {
        SCOPED_TRACE(eta);
        const double h = 1e-5;
        const double fd =
            (fermi_dirac_F12_approx(eta + h) - fermi_dirac_F12_approx(eta - h)) / (2.0 * h);
        EXPECT_CLOSE(fermi_dirac_F12_prime_approx(eta), fd, 2e-8);
    }
}

TEST(FermiDirac, ArrayFormMatchesScalarForm) {
    std::vector<double> eta;
    // Runs past the clips at both ends, and the NaN added afterwards takes the array form through
    // its special case too.
    for (double e = -320.0; e <= 320.0; e += 0.37) eta.push_back(e);
    eta.push_back(kNan);
    const auto F = fermi_dirac_F12_approx(eta);
    const auto dF = fermi_dirac_F12_prime_approx(eta);
    ASSERT_EQ(F.size(), eta.size());
    for (std::size_t i = 0; i < eta.size(); ++i) {
        SCOPED_TRACE(eta[i]);
        // The array form may use the vector backend: a few ulps apart from libm.
        EXPECT_CLOSE(F[i], fermi_dirac_F12_approx(eta[i]), 2e-15);
        EXPECT_CLOSE(dF[i], fermi_dirac_F12_prime_approx(eta[i]), 4e-15);
    }
}

// logistic01 is 1 / (1 + exp(x)), so it falls from 1 to 0. At +1000 the clip leaves exp(-700),
// about 9.86e-305, instead of zero; at -1000 that same amount is lost when added to 1, and the
// result is exactly 1.
TEST(Exponentials, ClipAtSevenHundred) {
    EXPECT_EQ(logistic01(0.0), 0.5);
    EXPECT_EQ(logistic01(1000.0), logistic01(700.0));
    EXPECT_CLOSE(logistic01(1000.0), 9.86e-305, 1e-2);
    EXPECT_EQ(logistic01(-1000.0), 1.0);
    EXPECT_EQ(safe_exp(1000.0), std::exp(700.0));
    EXPECT_EQ(safe_exp(-1000.0), std::exp(-700.0));
    EXPECT_GT(safe_exp(-1000.0), 0.0);
}

// The binding energy is floored at 1e-4 and the mass at 1e-6, so zero input gives a finite
// density. The applicability is 1 / (1 + (E / 0.1)^4): one half at 0.1, 1/17 at 0.2, and the same
// for either sign.
TEST(Mott, DensityAndApplicability) {
    EXPECT_CLOSE(mott_density_cm3(0.067, 0.0058), 1.609e16, 1e-3);
    EXPECT_EQ(mott_density_cm3(0.067, 0.0), mott_density_cm3(0.067, 1e-4));
    EXPECT_EQ(mott_density_cm3(0.067, 1e-5), mott_density_cm3(0.067, 1e-4));
    EXPECT_EQ(mott_density_cm3(0.0, 0.01), mott_density_cm3(1e-6, 0.01));
    EXPECT_EQ(mott_applicability(0.0), 1.0);
    EXPECT_EQ(mott_applicability(0.1), 0.5);
    EXPECT_CLOSE(mott_applicability(0.2), 1.0 / 17.0, 1e-14);
    EXPECT_EQ(mott_applicability(-0.2), mott_applicability(0.2));
}

struct WeightCase {
    const char* name;
    double N, Nref, c, w;
};

// With r = (N / Nref)^c the weight is r / (1 + r), so N = Nref or c = 0 gives one half. The
// reference is floored at 1e-30. In the overflow case the ratio 1e50 to the 40th power is
// infinite, and the weight must be 1 where inf / inf would be NaN. A density of zero or less gives
// 0.
TEST(Mott, FullIonisationWeight) {
    const WeightCase cases[] = {
        {"no dopant", 0.0, 1e18, 1.0, 0.0},
        {"negative density", -1e17, 1e18, 2.0, 0.0},
        {"undoped default reference", 1e17, kInfinity, 1.0, 0.0},
        {"at the reference", 1e18, 1e18, 2.0, 0.5},
        {"exponent zero", 1e10, 1e18, 0.0, 0.5},
        {"reference floored", 1e-30, 0.0, 1.0, 0.5},
        {"negative reference floored", 1e-30, -5.0, 1.0, 0.5},
        {"ratio power overflows", 1e20, 0.0, 40.0, 1.0},
        {"infinite density", kInfinity, 1e18, 1.0, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mott_full_ionisation_weight(c.N, c.Nref, c.c), c.w);
    }
}

// Floors and clips built on comparisons can swallow a NaN, because a comparison with NaN is false.
// Each function must pass it on, so that bad input shows up in the result.
TEST(CarrierStatistics, NaNPassesThroughFloorsAndClips) {
    EXPECT_TRUE(std::isnan(fermi_dirac_F12_approx(kNan)));
    EXPECT_TRUE(std::isnan(fermi_dirac_F12_prime_approx(kNan)));
    EXPECT_TRUE(std::isnan(logistic01(kNan)));
    EXPECT_TRUE(std::isnan(safe_exp(kNan)));
    EXPECT_TRUE(std::isnan(mott_density_cm3(kNan, 0.01)));
    EXPECT_TRUE(std::isnan(mott_density_cm3(0.067, kNan)));
    EXPECT_TRUE(std::isnan(mott_applicability(kNan)));
    EXPECT_TRUE(std::isnan(mott_full_ionisation_weight(kNan, 1e18, 1.0)));
    EXPECT_TRUE(std::isnan(mott_full_ionisation_weight(1e17, kNan, 1.0)));
}

}  // namespace
}  // namespace laminode
