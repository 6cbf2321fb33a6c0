/*
 * Checks that a layer given just a material name and a thickness has zero doping and leaves its
 * optional fields unset, and that equality compares contents, so a single different doping breaks
 * it.
 */
#include "solver/layer_spec.h"

#include <gtest/gtest.h>

namespace laminode {
namespace {

TEST(LayerSpec, MinimalRecordIsUndopedUniformAndComparesByValue) {
    LayerSpec a("GaAs", 100.0);
    EXPECT_EQ(a.ND_cm3, 0.0);
    EXPECT_EQ(a.NA_cm3, 0.0);
    EXPECT_FALSE(a.x || a.x_end || a.x_grad_mode || a.ND_cm3_end || a.ND_grad_mode ||
                 a.NA_cm3_end || a.NA_grad_mode || a.dopant_depth_eV || a.contact_V ||
                 a.Ed_bind_eV || a.Ea_bind_eV || a.mu_n_cm2Vs || a.mu_p_cm2Vs);
    EXPECT_EQ(a, LayerSpec("GaAs", 100.0));
    EXPECT_NE(a, LayerSpec("GaAs", 100.0, {.ND_cm3 = 1e17}));
}

}  // namespace
}  // namespace laminode
