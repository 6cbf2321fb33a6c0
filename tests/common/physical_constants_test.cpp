#include "common/physical_constants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace laminode {
namespace {

double relative_error(double value, double reference) {
    return std::fabs(value - reference) / std::fabs(reference);
}

// The constants against quantities measured on their own (CODATA 2018), each of which a wrong
// digit in one of them would move: the constants are entered one by one, these tie them.
TEST(PhysicalConstants, AgreeWithIndependentlyMeasuredQuantities) {
    constexpr double c = 299792458.0;          // speed of light, m/s (exact)
    constexpr double mu0 = 1.25663706212e-6;   // vacuum permeability, N/A²
    constexpr double alpha = 7.2973525693e-3;  // fine-structure constant
    constexpr double rydberg_eV = 13.605693122994;
    constexpr double kB_eVpK = 8.617333262e-5;
    const double pi = std::numbers::pi;
    const struct {
        const char* name;
        double value, reference;
    } cases[] = {
        {"hbar = h / 2 pi", hbar, h / (2.0 * pi)},
        {"eps0 = 1 / (mu0 c^2)", eps0, 1.0 / (mu0 * c * c)},
        {"eps0 per cm", eps0_Fpcm, eps0 * 1e-2},
        {"fine-structure constant", q * q / (4.0 * pi * eps0 * hbar * c), alpha},
        {"Rydberg energy", m0 * std::pow(q, 4) / (8.0 * eps0 * eps0 * h * h) / q, rydberg_eV},
        {"Boltzmann constant in eV/K", kB / q, kB_eVpK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // CODATA gives hbar to ten digits.
        EXPECT_LT(relative_error(c.value, c.reference), 1e-9);
    }
}

}  // namespace
}  // namespace laminode
