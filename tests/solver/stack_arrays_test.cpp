/*
 * Exercises build_stack_arrays, which turns a list of layers into per-node arrays on one uniform
 * mesh, against a small materials fixture. The cases follow the data from the node count, through
 * refused input and the choice of layer at an interface, to doping, band gap, binding energies,
 * ionisation parameters and mobilities. Expected values are either literals or recomputed from the
 * same helper functions the solver offers, such as the Varshni and Mott ones. The fixture database
 * is loaded once and then read through db(), so the cases do not depend on their order; the graded
 * alloy case writes a database of its own.
 */
#include "solver/stack_arrays.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "common/errors.h"
#include "common/json_io.h"
#include "common/test_dirs.h"
#include "common/test_helpers.h"
#include "materials_fixture.h"
#include "model/materials_file.h"
#include "solver/band_gap.h"
#include "solver/carrier_statistics.h"

namespace laminode {
namespace {

using testing::FixtureOptions;

// Holds one database for the whole suite. GoogleTest runs SetUpTestSuite before the suite's first
// test, so db() must not be dereferenced earlier, for example from a static initialiser. Access is
// const because the tests share the object.
class StackArraysTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { db_ = testing::load_materials_fixture(); }
    static const MaterialDB& db() { return *db_; }
    static inline std::shared_ptr<const MaterialDB> db_;
};

// One mesh expectation: the inputs of build_stack_arrays first, then the node count and spacing
// they must give.
struct MeshCase {
    const char* name;
    std::vector<double> thicknesses;
    double dx_nm;
    long max_points;
    std::size_t nodes;
    double spacing_nm;
};

// The interval count is the total thickness over dx_nm, rounded half to even, and the spacing is
// then stretched or shrunk to fit. For 10.4 nm at 1 nm that is 10 intervals, 11 nodes and 1.04 nm;
// 2.5 rounds to 2 intervals and 3.5 to 4. At least three nodes are laid, even where max_points is
// 2, and otherwise max_points is the ceiling: 200000 nodes leave 199999 intervals.
TEST_F(StackArraysTest, Mesh) {
    const MeshCase cases[] = {
        {"whole multiple", {10.0}, 1.0, 200000, 11, 1.0},
        {"not a multiple", {10.4}, 1.0, 200000, 11, 1.04},
        {"half rounds to even (down)", {2.5}, 1.0, 200000, 3, 1.25},
        {"half rounds to even (up)", {3.5}, 1.0, 200000, 5, 0.875},
        {"reservoir", {1.0}, 1.0, 3, 3, 0.5},
        {"cap below three", {1.0}, 1.0, 2, 3, 0.5},
        {"cap bites", {1e6}, 1.0, 200000, 200000, 1e6 / 199999.0},
        {"two layers", {5.0, 5.0}, 1.0, 200000, 11, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<LayerSpec> layers;
        for (double t : c.thicknesses) layers.emplace_back("GaAs", t);
        const StackArrays s = build_stack_arrays(db(), layers, c.dx_nm, c.max_points);
        ASSERT_EQ(s.x_nm.size(), c.nodes);
        // The two ends are compared exactly, with no tolerance: the last node must be the summed
        // thickness itself and not a sum of rounded steps.
        EXPECT_EQ(s.x_nm.front(), 0.0);
        double total = 0.0;
        for (double t : c.thicknesses) total += t;
        EXPECT_EQ(s.x_nm.back(), total);
        EXPECT_CLOSE(s.x_nm[1], c.spacing_nm, 1e-12);
        EXPECT_CLOSE(s.dx_m, c.spacing_nm * 1e-9, 1e-12);
        // One value per node in each of these arrays, so that an index into x_nm is valid in them
        // too.
        for (const auto* v : {&s.eps_r, &s.Eg_eV, &s.ND_cm3, &s.dEg_bgn_eV, &s.mu_n_cm2Vs})
            EXPECT_EQ(v->size(), c.nodes);
    }
}

// The expected text is searched for as a part of the message, which lets a case leave out the
// surrounding words. The spacing cases need separate messages because NaN fails every ordered
// comparison, so a plain test for dx_nm <= 0 would let it through. With 5e-324, the smallest
// positive double, 1000 nm divided by the spacing is infinite, and no node count can be made of
// it.
TEST_F(StackArraysTest, RefusedInput) {
    const struct {
        const char* name;
        std::vector<LayerSpec> layers;
        double dx_nm;
        std::string message;
    } cases[] = {
        {"zero spacing", {LayerSpec("GaAs", 10.0)}, 0.0, "dx_nm must be > 0"},
        {"negative spacing", {LayerSpec("GaAs", 10.0)}, -1.0, "dx_nm must be > 0"},
        {"NaN spacing", {LayerSpec("GaAs", 10.0)}, NAN, "dx_nm must be finite, got nan"},
        {"infinite spacing", {LayerSpec("GaAs", 10.0)}, INFINITY, "dx_nm must be finite, got inf"},
        {"no layers", {}, 1.0, "the layer stack has zero total thickness"},
        {"zero depth",
         {LayerSpec("GaAs", 0.0), LayerSpec("GaAs", 0.0)},
         1.0,
         "the layer stack has zero total thickness"},
        {"infinite depth",
         {LayerSpec("GaAs", INFINITY)},
         1.0,
         "the layer stack's total thickness must be finite"},
        {"node count overflows",
         {LayerSpec("GaAs", 1000.0)},
         5e-324,
         "is too small for a stack of 1000.0 nm: the node count overflows"},
        {"log doping with a zero end",
         {LayerSpec("GaAs", 10.0, {.ND_cm3 = 0.0, .ND_cm3_end = 1e18})},
         1.0,
         "Log ND gradient requires positive endpoints in layer 'GaAs'"},
        {"log acceptors, layer without nodes",
         {LayerSpec("GaAs", 10.0), LayerSpec("Plain", 0.2, {.NA_cm3 = 1e17, .NA_cm3_end = -1.0}),
          LayerSpec("GaAs", 10.0)},
         1.0,
         "Log NA gradient requires positive endpoints in layer 'Plain'"},
        // Extrapolated that far, the alloy's temperature shift overflows.
        {"a composition far outside the alloy",
         {LayerSpec("GaAs", 4.0), LayerSpec("AlGaAs", 4.0, {.x = 1e306})},
         1.0,
         "Layer 2 (AlGaAs): the band gap is not a finite number (nan) at 4 nm; check its "
         "composition and the materials file."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            build_stack_arrays(db(), c.layers, c.dx_nm);
            ADD_FAILURE() << "accepted";
        } catch (const ValueError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    // A name the database lacks is a KeyError, unlike the ValueError of the cases above.
    EXPECT_THROW(build_stack_arrays(db(), {LayerSpec("Unobtainium", 10.0)}), KeyError);
}

// Values repeated from the node before are not checked again, so the first bad node of a
// graded alloy must still be found where the composition reaches it, for each quantity.
TEST(StackArraysChecks, AGradedAlloyIsRefusedAtItsFirstNodeOutOfRange) {
    const struct {
        const char* name;
        const char* curve;
        const char* quantity;
    } cases[] = {
        {"permittivity", "er", "the permittivity is not a finite number (inf) at 14 nm"},
        {"light-hole mass", "mlh", "the light-hole mass is not a finite number (inf) at 14 nm"},
    };
    // The layer runs from 4 to 14 nm with x rising from 0 to 1, so the 1 nm mesh reaches x = 0.9
    // at 13 nm and x = 1 at 14 nm. There 1 + 1e308 + 1e308 exceeds the largest double, about
    // 1.8e308, while 0.9 gives about 1.71e308. The node at 14 nm is also the start of layer 3, yet
    // the message must name layer 2.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json data = testing::materials_fixture_json({});
        for (Json& m : data["materials"])
            if (m["name"] == "AlGaAs")
                // Finite up to x = 0.9, overflowing at x = 1.
                m["curves"][c.curve] =
                    Json::parse(R"([{"x": [0.0, 1.0], "coeffs": [1.0, 1e308, 1e308]}])");
        // Owns the directory of the edited file, so it has to outlive the load below.
        const TempDir dir;
        const std::string path = (dir.path() / "materials.json").string();
        write_file(path, data.dump(1));
        const std::shared_ptr<const MaterialDB> db = load_materials_database(path);
        try {
            build_stack_arrays(
                *db, {LayerSpec("GaAs", 4.0), LayerSpec("AlGaAs", 10.0, {.x = 0.0, .x_end = 1.0}),
                      LayerSpec("GaAs", 4.0)});
            ADD_FAILURE() << "accepted";
        } catch (const ValueError& e) {
            EXPECT_NE(std::string(e.what()).find(std::string("Layer 2 (AlGaAs): ") + c.quantity),
                      std::string::npos)
                << e.what();
        }
    }
}

// The mesh has 11 nodes 1 nm apart, so node 5 lies exactly on the interface at 5 nm. It must carry
// the semiconductor's values throughout: an insulator flag from one layer with a permittivity from
// the other would describe no real material. Node 4 is the last one of the oxide.
TEST_F(StackArraysTest, InterfaceNodeTakesTheDeeperLayer) {
    const StackArrays s = build_stack_arrays(db(), {LayerSpec("SiO2", 5.0, {.ND_cm3 = 1e15}),
                                                    LayerSpec("Plain", 5.0, {.ND_cm3 = 1e17})});
    EXPECT_EQ(s.is_insulator[4], 1);
    EXPECT_EQ(s.is_insulator[5], 0);
    EXPECT_EQ(s.ND_cm3[5], 1e17);
    EXPECT_EQ(s.eps_r[5], 12.9);
    EXPECT_EQ(s.eps_r[4], 3.9);
    EXPECT_EQ(s.dEg_bgn_eV[5], 0.0);
}

// A logarithmic grade is the default for an absent or empty mode, and the mode is compared without
// regard to case. Halfway, at k = 5, the logarithmic profile from 1e16 to 1e18 gives 1e17, whereas
// the linear one gives 5.05e17, so the two rules cannot be confused.
TEST_F(StackArraysTest, DopingGrading) {
    const struct {
        const char* name;
        std::optional<std::string> mode;
        bool log;
    } cases[] = {{"ln", "ln", true},
                 {"upper case", "LN", true},
                 {"missing mode", std::nullopt, true},
                 {"empty mode", "", true},
                 {"linear", "lin", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const StackArrays s = build_stack_arrays(
            db(), {LayerSpec("Plain", 10.0,
                             {.ND_cm3 = 1e16, .ND_cm3_end = 1e18, .ND_grad_mode = c.mode})});
        for (std::size_t k = 0; k < 11; ++k) {
            const double expected = c.log ? std::pow(10.0, 16.0 + 0.2 * k) : 1e16 + k * 9.9e16;
            EXPECT_CLOSE(s.ND_cm3[k], expected, 1e-12) << k;
        }
    }
    // Acceptors follow the same rule; without an end value a layer is uniform whatever its mode.
    const StackArrays s =
        build_stack_arrays(db(), {LayerSpec("Plain", 4.0, {.NA_cm3 = 2e17, .NA_grad_mode = "ln"})});
    EXPECT_EQ(s.NA_cm3, std::vector<double>(5, 2e17));
}

// The gap is built in steps: the reference gap, its shift with temperature, the narrowing by
// doping, and a lower limit. Each block singles out one of them.
TEST_F(StackArraysTest, GapTemperatureAndNarrowing) {
    // The parameters come back as an optional; the dereference relies on GaAs having an entry.
    const auto gaas77 = *_varshni_ab("GaAs", std::nullopt);
    const double Eg77 = _eg_varshni_from_ref(
        1.424, 77.0, {.alpha_eV_perK = gaas77.alpha_eV_perK, .beta_K = gaas77.beta_K});
    {
        SCOPED_TRACE("binary without composition follows the temperature");
        const StackArrays s = build_stack_arrays(db(), {LayerSpec("GaAs", 2.0)}, 1.0, 200000, 77.0);
        EXPECT_CLOSE(s.Eg_eV[0], Eg77, 1e-14);
    }
    {
        SCOPED_TRACE("binary given a composition keeps its 300 K gap");
        const StackArrays s =
            build_stack_arrays(db(), {LayerSpec("GaAs", 2.0, {.x = 0.3})}, 1.0, 200000, 77.0);
        EXPECT_EQ(s.Eg_eV[0], 1.424);
    }
    const struct {
        const char* name;
        const char* material;
        double ND, NA;
        double dEg;
    } cases[] = {
        {"below the onset", "GaAs", 1e17, 0.0, 0.0},
        {"far above: the cap", "GaAs", 1e25, 0.0, 0.1},
        {"acceptors decide when larger", "GaAs", 1e15, 2.8e18, 0.029},
        {"no entry", "Plain", 1e20, 0.0, 0.0},
    };
    // The larger of the two dopings sets the narrowing, which is capped at 0.1 eV, and the gap
    // falls by the same amount: 0.029 eV leaves 1.395 eV. A material with no narrowing entry keeps
    // its gap at any doping.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const StackArrays s = build_stack_arrays(
            db(), {LayerSpec(c.material, 2.0, {.ND_cm3 = c.ND, .NA_cm3 = c.NA})});
        EXPECT_CLOSE_ABS(s.dEg_bgn_eV[1], c.dEg, 1e-12);
        EXPECT_CLOSE(s.Eg_eV[1], 1.424 - c.dEg, 1e-12);
    }
    {
        SCOPED_TRACE("a narrowed material below the floor gets 0.2 eV");
        const StackArrays s = build_stack_arrays(db(), {LayerSpec("Narrow", 2.0)});
        EXPECT_EQ(s.Eg_eV, std::vector<double>(3, 0.2));
        // The recorded narrowing accounts for the floor as well, so it can be negative: 0.2 eV
        // with a narrowing of -0.05 eV corresponds to a gap of 0.15 eV before either.
        EXPECT_CLOSE(s.dEg_bgn_eV[0], -0.05, 1e-12);
    }
}

// Two layers of 2 nm give five nodes: 0 and 1 belong to GaAs, 4 to OwnIonisation. A layer's
// dopant_depth_eV sets the donor and the acceptor binding energy alike, and the Mott density
// follows that override of 0.03 eV. A mobility the layer does not give stays NaN, which marks it
// as unset and not as zero.
TEST_F(StackArraysTest, BindingEnergiesIonisationMobilities) {
    const StackArrays s = build_stack_arrays(
        db(), {LayerSpec("GaAs", 2.0, {.dopant_depth_eV = 0.03, .mu_n_cm2Vs = 4000.0}),
               LayerSpec("OwnIonisation", 2.0)});
    EXPECT_EQ(s.Ed_bind_eV[0], 0.03);
    EXPECT_EQ(s.Ea_bind_eV[1], 0.03);
    EXPECT_EQ(s.mu_n_cm2Vs[0], 4000.0);
    EXPECT_TRUE(std::isnan(s.mu_p_cm2Vs[0]));
    EXPECT_TRUE(std::isnan(s.mu_n_cm2Vs[4]));
    EXPECT_EQ(s.use_schenk[0], 0);
    EXPECT_EQ(s.ioniz_c[0], 1.0);
    EXPECT_EQ(s.Ed_ref_cm3[0], mott_density_cm3(0.067, 0.03));
    // A material giving only its exponent: own c, Mott densities from its masses.
    EXPECT_EQ(s.use_schenk[4], 1);
    EXPECT_EQ(s.ioniz_c[4], 2.0);
    EXPECT_EQ(s.Ed_ref_cm3[4], mott_density_cm3(0.067, 0.0058));
    EXPECT_EQ(s.Ea_ref_cm3[4], mott_density_cm3(0.51, 0.026));
}

// The composition is linear in depth, x = 0.04 k, so nodes 0, 5 and 10 have x = 0, 0.2 and 0.4.
// Each expected value is taken from the material's own curves at that x, which shows that the
// curves are evaluated per node and not interpolated between the layer's ends.
TEST_F(StackArraysTest, AlloyCompositionPath) {
    const StackArrays s =
        build_stack_arrays(db(), {LayerSpec("AlGaAs", 10.0, {.x = 0.0, .x_end = 0.4})});
    const MaterialLike& m = db().at("AlGaAs");
    for (std::size_t k : {0u, 5u, 10u}) {
        const double xc = 0.04 * k;
        const auto ab = *_varshni_ab("AlGaAs", xc);
        EXPECT_CLOSE(s.Eg_eV[k],
                     _eg_varshni_from_ref(m.get("eg", xc), 300.0,
                                          {.alpha_eV_perK = ab.alpha_eV_perK, .beta_K = ab.beta_K}),
                     1e-12);
        EXPECT_CLOSE(s.dec_eV[k], m.get("dec", xc), 1e-12);
        EXPECT_CLOSE(s.Ed_bind_eV[k], m.get("ed", xc), 1e-12);
    }
    // An alloy layer too thin to hold a node is passed over instead of failing for want of
    // a composition (an alloy has no values without one).
    const StackArrays thin = build_stack_arrays(
        db(), {LayerSpec("GaAs", 1.2), LayerSpec("AlGaAs", 0.3), LayerSpec("GaAs", 1.5)});
    // The 3 nm stack has nodes at 0, 1, 2 and 3 nm, and none falls between 1.2 and 1.5 nm where
    // the alloy lies.
    EXPECT_EQ(thin.x_nm.size(), 4u);
    EXPECT_EQ(thin.Eg_eV[1], 1.424);
    // Here the alloy does hold nodes, so the absent composition is an error.
    EXPECT_THROW(build_stack_arrays(db(), {LayerSpec("AlGaAs", 3.0)}), Error);
}

}  // namespace
}  // namespace laminode
