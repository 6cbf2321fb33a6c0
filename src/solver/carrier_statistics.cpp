/*
 * Evaluates the Fermi-Dirac approximation with its slope, clipped exponentials and the Mott blend,
 * all as functions without stored state. The Fermi-Dirac formula runs by two routes: the scalar
 * functions use the standard library, while the array forms go through blocks of 64 and the vector
 * backend. Both routes take the slope from fd_combine, but each builds B by itself, so a change to
 * the formula must be made in both. The Mott functions give a reference density, an applicability
 * and a weight, which callers multiply and subtract from 1 to get the freeze-out share that
 * remains.
 */
#include "solver/carrier_statistics.h"

#include <algorithm>

#include "common/arrays.h"
#include "common/physical_constants.h"
#include "solver/vector_math.h"

namespace laminode {
namespace {

// -1, 0 or +1. A NaN argument gives 0 here, but every product it enters already carries
// the NaN through the other factors.
double sign_of(double v) { return static_cast<double>((v > 0.0) - (v < 0.0)); }

template <class F>
std::vector<double> map1(std::span<const double> x, F f) {
    std::vector<double> out(x.size());
    std::transform(x.begin(), x.end(), out.begin(), f);
    return out;
}

// Combines the transcendental pieces into F and F'. B^(-3/2) is 1/(B sqrt(B)) and
// inner^(q-1) is inner^q / inner: both agree with pow to an ulp and save two powers.
struct FdParts {
    double F, dF;
};
// With u = em + xi and F = 1 / u, the slope is -u' / u^2. Since em is exp(-eta), u' = -em + dxi,
// which gives the numerator em - dxi.
inline FdParts fd_combine(double eta, double axp1, double inner, double innerq, double em, double B,
                          double sqrtB) {
    const double xi = FD_C / (B * sqrtB);
    // Chain rule through inner^q, where the sign comes from differentiating |eta - FD_B|. At eta =
    // FD_B both axp1 and the sign are 0, so dB is 1. The division is by a number of at least
    // FD_C_INNER.
    const double dB = 1.0 + FD_Q * (innerq / inner) * FD_P * axp1 * sign_of(eta - FD_B);
    const double dxi = -1.5 * (xi / B) * dB;
    const double u = em + xi;
    return {1.0 / u, (em - dxi) / (u * u)};
}

// Blocks of a fixed length let the compiler vectorise the arithmetic between the library
// calls; a short tail is padded into one more block.
constexpr std::size_t kBlock = 64;

LAMINODE_VECTOR_CLONES
void fd_reduce(const double* __restrict e, double* __restrict ax, double* __restrict em) {
    for (std::size_t i = 0; i < kBlock; ++i) {
        ax[i] = std::fabs(e[i] - FD_B);
        em[i] = nan_clip(-e[i], -FD_EXP_CLIP, FD_EXP_CLIP);
    }
}

LAMINODE_VECTOR_CLONES
void fd_inner(const double* __restrict ax, const double* __restrict axp1,
              double* __restrict inner) {
    for (std::size_t i = 0; i < kBlock; ++i) inner[i] = axp1[i] * ax[i] + FD_C_INNER;
}

LAMINODE_VECTOR_CLONES
void fd_core(const double* __restrict e, const double* __restrict innerq, double* __restrict B) {
    // Far below zero, |eta - FD_B| cancels eta and B tends to 2 FD_B = 4.26, so it stays positive
    // for the square root and the divisions.
    for (std::size_t i = 0; i < kBlock; ++i) B[i] = e[i] + FD_B + innerq[i];
}

LAMINODE_VECTOR_CLONES
void fd_finish(const double* __restrict e, const double* __restrict axp1,
               const double* __restrict inner, const double* __restrict innerq,
               const double* __restrict em, const double* __restrict B,
               const double* __restrict sqrtB, double* __restrict F, double* __restrict dF) {
    for (std::size_t i = 0; i < kBlock; ++i) {
        const FdParts r = fd_combine(e[i], axp1[i], inner[i], innerq[i], em[i], B[i], sqrtB[i]);
        F[i] = r.F;
        dF[i] = r.dF;
    }
}

// F and F' of exactly kBlock elements.
void fd_block(const double* e, double* F, double* dF) {
    // The order follows the data: ax, its power, inner, its power, then B and its root. em first
    // holds the clipped exponent and is then overwritten in place by its exponential.
    alignas(64) double ax[kBlock], axp1[kBlock], inner[kBlock], innerq[kBlock], em[kBlock],
        B[kBlock], sqrtB[kBlock];
    fd_reduce(e, ax, em);
    vecmath::pow_nonneg(ax, FD_P - 1.0, axp1, kBlock);
    fd_inner(ax, axp1, inner);
    vecmath::pow_nonneg(inner, FD_Q, innerq, kBlock);
    vecmath::exp(em, em, kBlock);
    fd_core(e, innerq, B);
    vecmath::sqrt(B, sqrtB, kBlock);
    fd_finish(e, axp1, inner, innerq, em, B, sqrtB, F, dF);
}

}  // namespace

std::pair<double, double> _fd_B(double eta) {
    const double ax = std::fabs(eta - FD_B);
    // Only the power p - 1 is computed; multiplying by ax gives the power p, and the slope can
    // reuse axp1.
    const double axp1 = std::pow(ax, FD_P - 1.0);
    const double inner = axp1 * ax + FD_C_INNER;
    return {eta + FD_B + std::pow(inner, FD_Q), inner};
}

// For eta = 0, B is about 5.28 and xi about 0.310, so F = 1 / (1 + 0.310), about 0.764. For
// strongly negative eta the exponential dominates and F approaches exp(eta).
double fermi_dirac_F12_approx(double eta) {
    const double B = _fd_B(eta).first;
    const double xi = FD_C / (B * std::sqrt(B));
    return 1.0 / (std::exp(nan_clip(-eta, -FD_EXP_CLIP, FD_EXP_CLIP)) + xi);
}

// Repeats the steps of _fd_B because the slope also needs axp1, which that function does not
// return.
double fermi_dirac_F12_prime_approx(double eta) {
    const double ax = std::fabs(eta - FD_B);
    const double axp1 = std::pow(ax, FD_P - 1.0);
    const double inner = axp1 * ax + FD_C_INNER;
    const double em = std::exp(nan_clip(-eta, -FD_EXP_CLIP, FD_EXP_CLIP));
    const double innerq = std::pow(inner, FD_Q);
    const double B = eta + FD_B + innerq;
    return fd_combine(eta, axp1, inner, innerq, em, B, std::sqrt(B)).dF;
}

void fermi_dirac_F12_with_prime(const double* eta, double* F, double* dF, std::size_t n) {
    std::size_t start = 0;
    for (; start + kBlock <= n; start += kBlock) fd_block(eta + start, F + start, dF + start);
    // For n = 70 the loop handles 64 elements and the last 6 go through a zero-filled copy. This
    // keeps fd_block from reading or writing past the caller's arrays; the padded results are
    // dropped.
    if (start < n) {
        alignas(64) double e[kBlock] = {}, f[kBlock], d[kBlock];
        std::copy(eta + start, eta + n, e);
        fd_block(e, f, d);
        std::copy(f, f + (n - start), F + start);
        std::copy(d, d + (n - start), dF + start);
    }
}

std::vector<double> fermi_dirac_F12_approx(std::span<const double> eta) {
    std::vector<double> F(eta.size()), dF(eta.size());
    fermi_dirac_F12_with_prime(eta.data(), F.data(), dF.data(), eta.size());
    return F;
}

std::vector<double> fermi_dirac_F12_prime_approx(std::span<const double> eta) {
    std::vector<double> F(eta.size()), dF(eta.size());
    fermi_dirac_F12_with_prime(eta.data(), F.data(), dF.data(), eta.size());
    return dF;
}

// Falls with x, from 1 through 0.5 at x = 0 towards 0, so callers pass the exponent of the
// un-ionised state.
double logistic01(double x) { return 1.0 / (1.0 + std::exp(nan_clip(x, -700.0, 700.0))); }
std::vector<double> logistic01(std::span<const double> x) {
    return map1(x, [](double v) { return logistic01(v); });
}

// exp(700) is about 1e304, still below the largest double.
double safe_exp(double x) { return std::exp(nan_clip(x, -700.0, 700.0)); }
std::vector<double> safe_exp(std::span<const double> x) {
    return map1(x, [](double v) { return safe_exp(v); });
}

// The floors keep a zero or negative mass or energy out of the square root and the division. The
// factor 100 turns metres into centimetres: a mass of 0.067 and 5.8 meV give a radius near 9.9e-7
// cm and a density near 1.6e16.
double mott_density_cm3(double m_eff_rel, double E_bind_eV) {
    const double E_J = nan_max(E_bind_eV, 1e-4) * q;
    const double a_B_cm = hbar / std::sqrt(2.0 * m0 * nan_max(m_eff_rel, 1e-6) * E_J) * 100.0;
    return std::pow(MOTT_CRITERION / a_B_cm, 3.0);
}
std::vector<double> mott_density_cm3(std::span<const double> m_eff_rel,
                                     std::span<const double> E_bind_eV) {
    // The first array sets the length; the second must be at least as long, which is not checked.
    std::vector<double> out(m_eff_rel.size());
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = mott_density_cm3(m_eff_rel[i], E_bind_eV[i]);
    return out;
}

// The fourth power makes the roll-off steep: 0.05 eV gives 0.94, 0.1 eV gives 0.5 and 0.2 eV gives
// 0.06. An infinite energy gives 0, so no blending.
double mott_applicability(double E_bind_eV) {
    const double r = E_bind_eV / MOTT_DEEP_EV;
    return 1.0 / (1.0 + std::pow(r, static_cast<double>(MOTT_DEEP_K)));
}
std::vector<double> mott_applicability(std::span<const double> E_bind_eV) {
    return map1(E_bind_eV, [](double v) { return mott_applicability(v); });
}

// Only the ratio counts, so both densities must share a unit. N = N_ref gives 0.5 for any finite
// c; with c = 1, nine times N_ref gives 0.9. A negative density counts as zero.
double mott_full_ionisation_weight(double N_cm3, double N_ref_cm3, double c) {
    const double ratio = nan_max(N_cm3, 0.0) / nan_max(N_ref_cm3, 1e-30);
    const double rc = std::pow(ratio, c);
    // rc/(1+rc) is inf/inf once the power overflows; its limit there is 1.
    if (std::isinf(rc)) return 1.0;
    return rc / (1.0 + rc);
}
std::vector<double> mott_full_ionisation_weight(std::span<const double> N_cm3,
                                                std::span<const double> N_ref_cm3,
                                                std::span<const double> c) {
    std::vector<double> out(N_cm3.size());
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = mott_full_ionisation_weight(N_cm3[i], N_ref_cm3[i], c[i]);
    return out;
}

}  // namespace laminode
