// Physical constants of the solver, SI units, CODATA 2018.
#pragma once

namespace laminode {

inline constexpr double q = 1.602176634e-19;      // elementary charge, C
inline constexpr double kB = 1.380649e-23;        // Boltzmann constant, J/K
inline constexpr double eps0 = 8.8541878128e-12;  // vacuum permittivity, F/m
inline constexpr double h = 6.62607015e-34;       // Planck constant, J s
inline constexpr double m0 = 9.1093837015e-31;    // electron rest mass, kg

}  // namespace laminode
