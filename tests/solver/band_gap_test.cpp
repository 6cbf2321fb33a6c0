/*
 * Looks up the Varshni coefficients of a material by name and composition, then checks the gap
 * they give at a temperature when the gap at a reference temperature is known. A lookup without a
 * fitting row must come back empty instead of falling back to some other material.
 */
#include "solver/band_gap.h"

#include <gtest/gtest.h>

#include "common/test_helpers.h"

namespace laminode {
namespace {

struct VarshniCase {
    const char* name;
    const char* material;
    std::optional<double> x;
    std::optional<VarshniCoefficients> expected;
};

// A composition must fit the kind of name: a binary or a fixed alloy such as InGaAs_InP is refused
// with one, and AlGaAs is refused without one.
TEST(Varshni, TableLookupAndInterpolation) {
    const VarshniCase cases[] = {
        {"binary row", "GaAs", std::nullopt, VarshniCoefficients{0.0005405, 204.0}},
        {"binary with composition", "GaAs", 0.3, std::nullopt},
        {"alias", "SIGaAs", std::nullopt, VarshniCoefficients{0.0005405, 204.0}},
        {"alias to a missing row", "PGaN", std::nullopt, std::nullopt},
        {"missing row", "GaN", std::nullopt, std::nullopt},
        {"AlGaAs x=0", "AlGaAs", 0.0, VarshniCoefficients{0.0005405, 204.0}},
        {"AlGaAs x=1", "AlGaAs", 1.0, VarshniCoefficients{0.000811, 572.0}},
        {"AlGaAs without composition", "AlGaAs", std::nullopt, std::nullopt},
        {"alloy on InP by name", "InGaAs_InP", std::nullopt,
         VarshniCoefficients{0.000400315, 139.87}},
        {"alloy on InP with composition", "InGaAs_InP", 0.53, std::nullopt},
        {"case matters", "gaas", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(_varshni_ab(c.material, c.x), c.expected);
    }
    // Between the end rows both coefficients are mixed linearly. For AlGaAs at 0.3, beta is 0.7 *
    // 204 + 0.3 * 572 = 314.4.
    const struct {
        const char* material;
        double alpha, beta;
    } mixed[] = {{"AlGaAs", 0.00062165, 314.4}, {"InGaAs", 0.00046115, 167.7}};
    for (const auto& m : mixed) {
        SCOPED_TRACE(m.material);
        const auto ab = _varshni_ab(m.material, 0.3);
        ASSERT_TRUE(ab);
        EXPECT_CLOSE(ab->alpha_eV_perK, m.alpha, 1e-12);
        EXPECT_CLOSE(ab->beta_K, m.beta, 1e-12);
    }
}

// The gap is the reference gap plus the shift at the reference temperature minus the shift at T.
// At 0 K this adds 0.0005405 * 300^2 / 504, about 0.0965, to 1.424 and gives 1.5205.
TEST(Varshni, GapFromReference) {
    const VarshniShift gaas{.alpha_eV_perK = 0.0005405, .beta_K = 204.0};
    const struct { double T, Eg; } cases[] = {{0.0, 1.5205}, {77.0, 1.5091}, {400.0, 1.3773}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.T);
        EXPECT_CLOSE_ABS(_eg_varshni_from_ref(1.424, c.T, gaas), c.Eg, 1e-4);
    }
    EXPECT_CLOSE(_eg_varshni_from_ref(1.424, 300.0, gaas), 1.424, 1e-15);
    // With its own reference of 250 K the shifts must cancel there, not at 300 K.
    EXPECT_CLOSE(
        _eg_varshni_from_ref(0.7, 250.0, {.alpha_eV_perK = 1e-3, .beta_K = 50.0, .Tref_K = 250.0}),
        0.7, 1e-15);
}

}  // namespace
}  // namespace laminode
