// Carrier statistics of the solver: a closed-form approximation of the normalised
// Fermi-Dirac integral of order one half with its exact derivative, overflow-safe
// exponentials, and the Mott criterion that blends heavily doped dopants towards full
// ionisation. Every function works on one number or element-wise on an array; the floors
// and clips are the only guards and pass NaN through.
#pragma once

#include <cmath>
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

namespace laminode {

// Aymerich-Humet, Serra-Mestres and Millan, Solid-State Electron. 24, 981 (1981): within
// 0.53 % of the integral (largest near eta = 2.1; checked by quadrature from -20 to 100).
inline constexpr double FD_B = 2.13;
inline constexpr double FD_P = 2.4;
inline constexpr double FD_C_INNER = 9.6;
inline constexpr double FD_Q = 0.4166666666666667;  // 1 / FD_P
// (3 sqrt(pi) / 4) * 2 sqrt(2), the coefficient of B^(-3/2).
inline const double FD_C = 3.0 * std::sqrt(M_PI) / 4.0 * 2.8284271247461903;
// exp(-eta) of the approximation stays finite; at |eta| = 300 the other term has long won.
inline constexpr double FD_EXP_CLIP = 300.0;

// Mott, Rev. Mod. Phys. 40, 677 (1968); Edwards and Sienko, Phys. Rev. B 17, 2575 (1978)
// find N_c^(1/3) a_B = 0.26 +- 0.05 across doped semiconductors.
inline constexpr double MOTT_CRITERION = 0.25;  // N_ref^(1/3) a_B
// The roll-off towards deep levels is this program's model, not a literature fit: hydrogenic
// donors and acceptors (5-50 meV) get the transition, levels from 0.2 eV keep nearly all of
// their freeze-out.
inline constexpr double MOTT_DEEP_EV = 0.1;  // binding energy where the transition applies by half
inline constexpr int MOTT_DEEP_K = 4;
// Exponent c of the blend (N/N_ref)^c / (1 + (N/N_ref)^c) when the material gives none: the
// weight then rises from 0.1 to 0.9 over two decades of N around N_ref.
inline constexpr double IONISATION_C_DEFAULT = 1.0;

// Shared core of F and F': B = eta + b + (|eta - b|^p + 9.6)^(1/p), and the inner sum.
std::pair<double, double> _fd_B(double eta);

// F(eta) ~ (2/sqrt(pi)) int_0^inf sqrt(e) / (1 + exp(e - eta)) de, the ratio n / Nc.
double fermi_dirac_F12_approx(double eta);
std::vector<double> fermi_dirac_F12_approx(std::span<const double> eta);
// dF/deta of the approximation above (not of the true integral), so Newton stays consistent.
double fermi_dirac_F12_prime_approx(double eta);
std::vector<double> fermi_dirac_F12_prime_approx(std::span<const double> eta);
// F and F' together over n elements into caller-owned arrays, through the vector backend.
void fermi_dirac_F12_with_prime(const double* eta, double* F, double* dF, std::size_t n);

// 1 / (1 + exp(x)) with x clipped to [-700, 700].
double logistic01(double x);
std::vector<double> logistic01(std::span<const double> x);
// exp(x) with x clipped to [-700, 700].
double safe_exp(double x);
std::vector<double> safe_exp(std::span<const double> x);

// Mott reference density, cm^-3, from the effective Bohr radius hbar / sqrt(2 m* E_bind).
double mott_density_cm3(double m_eff_rel, double E_bind_eV);
std::vector<double> mott_density_cm3(std::span<const double> m_eff_rel,
                                     std::span<const double> E_bind_eV);
// How far the Mott transition applies to a level of this binding energy, in [0, 1].
double mott_applicability(double E_bind_eV);
std::vector<double> mott_applicability(std::span<const double> E_bind_eV);
// Blend weight towards full ionisation, (N/N_ref)^c / (1 + (N/N_ref)^c), in [0, 1].
double mott_full_ionisation_weight(double N_cm3, double N_ref_cm3, double c);
std::vector<double> mott_full_ionisation_weight(std::span<const double> N_cm3,
                                                std::span<const double> N_ref_cm3,
                                                std::span<const double> c);

}  // namespace laminode
