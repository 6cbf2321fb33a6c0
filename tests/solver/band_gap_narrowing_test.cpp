/*
 * Checks which doped layers are reported as lacking band-gap narrowing data, and which narrowing
 * parameters the nodes of a material get. Both work from a materials fixture whose narrowing
 * entries can be switched on or off, so the expected values hold for the fixture options named in
 * each test.
 */
#include "solver/band_gap_narrowing.h"

#include <gtest/gtest.h>

#include <cmath>

#include "common/test_helpers.h"
#include "materials_fixture.h"
#include "model/materials_file.h"

namespace laminode {
namespace {

const char* kLinePrefix = "Band-gap narrowing not modelled for ";

// Builds the full expected message. The doping comes in as text, so the tests also fix its format
// of one decimal, as in 3.0e+19.
std::string line(const std::string& name, const std::string& doping) {
    return kLinePrefix + name + " (doped to " + doping +
           " cm\u207B\u00B3) \u2014 no BGN entry in the materials file; its gap is held "
           "nominal.";
}

// A layer counts by the largest magnitude among its donor and acceptor densities and their graded
// ends, and must lie strictly above the threshold. So 5e18 is silent and 5.1e18 is not, and -8e18
// is reported as 8.0e+18. Layers of one material share a line with the highest value, here 3e19
// out of 1e19 and 3e19, while two names for one material keep separate lines.
TEST(BgnCoverage, Warnings) {
    const auto db = testing::load_materials_fixture();
    const struct {
        const char* name;
        std::vector<LayerSpec> layers;
        std::vector<std::string> lines;
    } cases[] = {
        {"empty stack", {}, {}},
        {"at the threshold", {LayerSpec("Plain", 10.0, {.ND_cm3 = 5e18})}, {}},
        {"just above", {LayerSpec("Plain", 10.0, {.ND_cm3 = 5.1e18})}, {line("Plain", "5.1e+18")}},
        {"covered material", {LayerSpec("GaAs", 10.0, {.ND_cm3 = 1e20})}, {}},
        {"largest of two layers",
         {LayerSpec("Plain", 10.0, {.ND_cm3 = 1e19}), LayerSpec("Plain", 10.0, {.NA_cm3 = 3e19})},
         {line("Plain", "3.0e+19")}},
        {"graded end, magnitude, absent end",
         {LayerSpec("Plain", 10.0, {.ND_cm3 = 1e17, .ND_cm3_end = 2e19}),
          LayerSpec("SiO2", 10.0, {.NA_cm3 = -8e18})},
         {line("Plain", "2.0e+19"), line("SiO2", "8.0e+18")}},
        {"unknown material", {LayerSpec("Unobtainium", 10.0, {.ND_cm3 = 1e20})}, {}},
        {"alloy without its own entry",
         {LayerSpec("AlGaAs", 10.0, {.x = 0.3, .ND_cm3 = 1e19})},
         {line("AlGaAs", "1.0e+19")}},
        {"legacy alias reported as written",
         {LayerSpec("MnTe", 10.0, {.ND_cm3 = 1e19}),
          LayerSpec("MnTe_NiAs", 10.0, {.ND_cm3 = 2e19})},
         {line("MnTe", "1.0e+19"), line("MnTe_NiAs", "2.0e+19")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bgn_coverage_warnings(c.layers, *db), c.lines);
    }
    // The optional third argument replaces the threshold: 1e18 is silent by default but lies above
    // 1e17.
    EXPECT_TRUE(
        bgn_coverage_warnings({LayerSpec("Plain", 1.0, {.ND_cm3 = 1e18})}, *db, 1e17).size() == 1);
}

TEST(BgnParams, AlGaAsTieToGaAs) {
    const auto db = testing::load_materials_fixture({.algaas_bgn = true});
    const MaterialLike& algaas = db->at("AlGaAs");
    const auto g = *_bgn_params_for_nodes(db->at("GaAs"), db.get(), std::nullopt);
    // The last two compositions lie outside 0 to 1 and must be clamped to the ends.
    const std::vector<double> x = {0.0, 0.5, 1.0, -0.2, 1.3};
    const auto p = _bgn_params_for_nodes(algaas, db.get(), std::span<const double>(x));
    ASSERT_TRUE(p);
    ASSERT_EQ(p->N0.size(), 5u);
    EXPECT_CLOSE(p->N0[0], g.N0[0], 1e-12);
    // N0 is mixed on a logarithmic scale, so halfway it is the geometric mean of the two ends. A
    // and dEg_max are mixed linearly and give the plain average.
    EXPECT_CLOSE(p->N0[1], std::sqrt(g.N0[0] * 1e18), 1e-12);
    EXPECT_CLOSE(p->A[1], 0.5 * (g.A[0] + 0.05), 1e-12);
    EXPECT_CLOSE(p->dEg_max[1], 0.5 * (g.dEg_max[0] + 0.2), 1e-12);
    EXPECT_CLOSE(p->N0[2], 1e18, 1e-12);
    EXPECT_EQ(p->N0[3], p->N0[0]);
    EXPECT_EQ(p->A[4], p->A[2]);
    // Without compositions the alloy has its own single numbers.
    const auto own = *_bgn_params_for_nodes(algaas, db.get(), std::nullopt);
    EXPECT_EQ(own.N0, std::vector<double>{1e18});

    // Without a GaAs entry there is no lower end to mix from, so the alloy's own single numbers
    // come back even though five compositions were passed.
    const auto db2 = testing::load_materials_fixture({.algaas_bgn = true, .gaas_bgn = false});
    const auto q = _bgn_params_for_nodes(db2->at("AlGaAs"), db2.get(), std::span<const double>(x));
    ASSERT_TRUE(q);
    EXPECT_EQ(q->A, std::vector<double>{0.05});
    EXPECT_FALSE(_bgn_params_for_nodes(db2->at("GaAs"), db2.get(), std::nullopt));
    // A value that is absent comes back empty, not as zero or an error.
    EXPECT_FALSE(_material_opt(db2->at("GaAs"), "bgn_A_eV"));
    EXPECT_FALSE(_material_opt(db2->at("AlGaAs"), "eg"));
}

}  // namespace
}  // namespace laminode
