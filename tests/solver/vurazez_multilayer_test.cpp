#include "solver/vurazez_multilayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/test_helpers.h"

namespace laminode {
namespace {

std::string factory_materials() { return std::string(LAMINODE_RUNTIME_DIR) + "/materials.json"; }

TEST(Solve, SchottkySurfaceSitsAtTheBarrier) {
    SolveOptions o;
    o.schottky_Bn_eV = 0.8;
    o.dx_nm = 0.5;
    const auto out = solve_stack_surface_bending(factory_materials(),
                                                 {LayerSpec("GaAs", 1000.0, {.ND_cm3 = 1e17})}, o);
    EXPECT_TRUE(out.get_bool("converged"));
    EXPECT_CLOSE_ABS(out.get_array("Ec_eV")[0], 0.8, 1e-9);
}

}  // namespace
}  // namespace laminode
