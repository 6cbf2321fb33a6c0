// Physical constants, SI units unless the name says otherwise: CODATA 2018 exact and
// recommended values (NIST SP 961, 2019).
#pragma once

namespace laminode {

inline constexpr double q = 1.602176634e-19;          // elementary charge, C (also J per eV)
inline constexpr double kB = 1.380649e-23;            // Boltzmann constant, J/K
inline constexpr double eps0 = 8.8541878128e-12;      // vacuum permittivity, F/m
inline constexpr double eps0_Fpcm = 8.8541878128e-14; // vacuum permittivity, F/cm
inline constexpr double h = 6.62607015e-34;           // Planck constant, J s
inline constexpr double hbar = 1.054571817e-34;       // reduced Planck constant, J s
inline constexpr double m0 = 9.1093837015e-31;        // electron rest mass, kg

}  // namespace laminode
