/*
 * Checks how carrier densities on a mesh become sheet densities and conductances per layer and one
 * sheet resistance for the stack. No solve runs: the tests make a uniform profile, pair it with a
 * layer stack and pass both to compute_transport with a database loaded from a scratch materials
 * file. Uniform densities reduce the integral over a layer to density times covered thickness,
 * which can be worked out by hand. Lengths go in as nm and densities as m^-3 while results are per
 * cm^2, hence the factors 1e6 and 1e-7.
 */
#include "analyses/transport_report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "analyses/test_materials.h"
#include "common/arrays.h"
#include "common/errors.h"
#include "common/physical_constants.h"
#include "common/test_helpers.h"
#include "model/materials_file.h"

namespace laminode {
namespace {

// Nodes from 0 to depth_nm every dx_nm with uniform densities (m^-3).
ValueMap uniform_output(double depth_nm, double dx_nm, double n_m3, double p_m3) {
    std::vector<double> x;
    // The slack of 1e-9 keeps the last node when repeated adding lands slightly above depth_nm. A
    // depth of 20 with spacing 4 gives nodes at 0, 4, 8, 12, 16 and 20. The spacing must be
    // positive or the loop does not end.
    for (double d = 0.0; d <= depth_nm + 1e-9; d += dx_nm) x.push_back(d);
    return ValueMap{{"x_nm", x},
                    {"n_m3", std::vector<double>(x.size(), n_m3)},
                    {"p_m3", std::vector<double>(x.size(), p_m3)}};
}

// Takes the layers by value so that a brace list or a named vector can be passed, then moves them
// into the input.
SimulationInput stack(std::vector<LayerInput> layers) {
    return SimulationInput(std::move(layers), BoundaryConditions(BoundaryType::OHMIC),
                           SimulationOptions{});
}

struct TransportTest : ::testing::Test {
    testing::TestMaterialsFile materials;
    // Must stay below materials: members are initialised in the order they are declared, and the
    // file has to be written before it is loaded.
    const std::shared_ptr<const MaterialDB> db = load_materials_database(materials.path());
};

TEST_F(TransportTest, SheetResistanceOfAUniformLayerIsOneOverQNMuT) {
    // n = 1e17 cm^-3 over 100 nm with mu = 8000 cm^2/Vs from the file.
    const TransportResult r = compute_transport(stack({LayerInput("Semi", 100.0)}),
                                                uniform_output(100.0, 1.0, 1e23, 0.0), *db);
    ASSERT_EQ(r.rows.size(), 1u);
    const LayerTransportRow& row = r.rows[0];
    EXPECT_CLOSE(row.ns_cm2, 1e17 * 100e-7, 1e-12);
    EXPECT_EQ(row.ps_cm2, 0.0);
    EXPECT_EQ(row.mu_n_cm2Vs, 8000.0);
    EXPECT_EQ(row.mu_n_src, "materials.json");
    EXPECT_EQ(row.mu_p_cm2Vs, 400.0);
    // 1e23 m^-3 is 1e17 cm^-3, and 100 nm is 1e-5 cm, so the sheet density is 1e12 cm^-2. Times q
    // and 8000 this is about 1.28e-3 S, or some 780 ohm per square.
    EXPECT_CLOSE(r.Rs_total_ohm_per_sq, 1.0 / (q * 1e17 * 8000.0 * 100e-7), 1e-12);
}

TEST_F(TransportTest, LayersShareInterfaceNodesAndSkipUncoveredOnes) {
    struct LayerCase {
        std::string name;
        std::vector<double> thicknesses_nm;
        double dx_nm;
        std::vector<double> ns_cm2;  // one per row
    };
    const double n_cm3 = 1e16;
    // With 4 nm spacing the stretch from 8 to 12 lies in neither layer, so 16 of the 20 nm are
    // counted. In the third case the last layer begins at 10.5, its first node is 11, and it
    // integrates 9 nm rather than 9.5. In the fourth the mesh ends at 20 while the fourth layer
    // begins at 25.
    const std::vector<LayerCase> cases = {
        // The node at 10 nm belongs to both layers: each integrates exactly its own range.
        {"two layers on the mesh", {10, 10}, 1.0, {n_cm3 * 10e-7, n_cm3 * 10e-7}},
        // Nodes every 4 nm: the first layer ends at 8, the second starts at 12.
        {"thickness off the mesh", {10, 10}, 4.0, {n_cm3 * 8e-7, n_cm3 * 8e-7}},
        // A layer thinner than the spacing that catches one node gets zero densities.
        {"a single node", {10, 0.5, 9.5}, 1.0, {n_cm3 * 10e-7, 0.0, n_cm3 * 9e-7}},
        // The third layer starts on the last node; the fourth lies beyond it and gets no row.
        {"beyond the mesh", {10, 10, 5, 5}, 1.0, {n_cm3 * 10e-7, n_cm3 * 10e-7, 0.0}},
    };
    for (const LayerCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<LayerInput> layers;
        for (double t : c.thicknesses_nm) layers.emplace_back("Semi", t);
        const TransportResult r =
            compute_transport(stack(layers), uniform_output(20.0, c.dx_nm, n_cm3 * 1e6, 0.0), *db);
        // Stops the test on a wrong row count, which is also how a layer without a row is
        // detected, before the loop indexes c.ns_cm2.
        ASSERT_EQ(r.rows.size(), c.ns_cm2.size());
        double g = 0.0;
        for (std::size_t i = 0; i < r.rows.size(); ++i) {
            EXPECT_CLOSE(r.rows[i].ns_cm2, c.ns_cm2[i], 1e-12);
            EXPECT_CLOSE(r.rows[i].gs_S_per_sq, q * c.ns_cm2[i] * 8000.0, 1e-9);
            // The layers conduct side by side, so their conductances add and the total resistance
            // is the inverse of the sum. A row with zero density adds nothing.
            g += r.rows[i].gs_S_per_sq;
        }
        EXPECT_CLOSE(r.Rs_total_ohm_per_sq, 1.0 / g, 1e-12);
    }
}

TEST_F(TransportTest, MobilitiesComeFromTheUserOrTheFile) {
    struct MobilityCase {
        std::string name;
        LayerInput layer;
        double mu_n, mu_p;
        std::string src_n, src_p;
    };
    // The choice is made per carrier, so one layer can mix a user value with a file value. With x
    // = 0.25 the alloy curves give 8000 - 10000 * 0.25 = 5500 and 400 - 200 * 0.25 = 350. A
    // material absent from the file is accepted when both mobilities are given. The holes come
    // first in the braces because designated initialisers must follow declaration order.
    const std::vector<MobilityCase> cases = {
        {"binary from the file", LayerInput("Semi", 10.0), 8000, 400, "materials.json",
         "materials.json"},
        {"user electrons, file holes", LayerInput("Semi", 10.0, {.mu_n_cm2Vs = 1234.0}), 1234, 400,
         "user", "materials.json"},
        {"a user zero is a value", LayerInput("Semi", 10.0, {.mu_p_cm2Vs = 0.0, .mu_n_cm2Vs = 0.0}),
         0, 0, "user", "user"},
        {"alloy curves at the composition", LayerInput("Alloy", 10.0, {.alloy_fraction = 0.25}),
         5500, 350, "materials.json", "materials.json"},
        {"unknown material with user mobilities",
         LayerInput("Unobtainium", 10.0, {.mu_p_cm2Vs = 1.0, .mu_n_cm2Vs = 2.0}), 2, 1, "user",
         "user"},
    };
    for (const MobilityCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TransportResult r =
            compute_transport(stack({c.layer}), uniform_output(10.0, 1.0, 1e22, 1e21), *db);
        ASSERT_EQ(r.rows.size(), 1u);
        const LayerTransportRow& row = r.rows[0];
        EXPECT_CLOSE(row.mu_n_cm2Vs, c.mu_n, 1e-12);
        EXPECT_CLOSE(row.mu_p_cm2Vs, c.mu_p, 1e-12);
        EXPECT_EQ(row.mu_n_src, c.src_n);
        EXPECT_EQ(row.mu_p_src, c.src_p);
        EXPECT_EQ(row.material, c.layer.material);
        EXPECT_EQ(row.x, c.layer.alloy_fraction);
        // Electrons and holes add to the same conductance. Both densities are nonzero here, so a
        // mobility applied to the wrong carrier would show up.
        EXPECT_CLOSE(row.gs_S_per_sq, q * (row.ns_cm2 * c.mu_n + row.ps_cm2 * c.mu_p), 1e-12);
    }
}

TEST_F(TransportTest, NothingConductingGivesAnInfiniteSheetResistance) {
    SimulationInput sim = stack({LayerInput("Semi", 10.0), LayerInput("Oxide", 5.0)});
    // This material is not in the file, and looking up such a name for a layer throws KeyError in
    // the next test, so a normal return shows that the substrate was left alone.
    sim.substrate = SubstrateInput("Unobtainium", {.Nd_cm3 = 1e18});
    const TransportResult empty = compute_transport(sim, uniform_output(15.0, 1.0, 0.0, 0.0), *db);
    EXPECT_EQ(empty.rows.size(), 2u) << "the substrate row gets no row and is never looked up";
    EXPECT_EQ(empty.Rs_total_ohm_per_sq, kInf);

    // Carriers only inside the oxide, whose mobilities are zero.
    const TransportResult oxide = compute_transport(stack({LayerInput("Oxide", 10.0)}),
                                                    uniform_output(10.0, 1.0, 1e23, 1e23), *db);
    // Shows that the carriers were counted, so the infinite resistance comes from the mobilities
    // and not from an empty layer.
    EXPECT_GT(oxide.rows[0].ns_cm2, 0.0);
    EXPECT_EQ(oxide.Rs_total_ohm_per_sq, kInf);
}

TEST_F(TransportTest, ErrorsReachTheCaller) {
    ValueMap out = uniform_output(10.0, 1.0, 1e22, 0.0);
    EXPECT_THROW(compute_transport(stack({LayerInput("Unobtainium", 10.0)}), out, *db), KeyError);
    EXPECT_THROW(compute_transport(stack({LayerInput("Alloy", 10.0)}), out, *db), ValueError)
        << "an alloy without a composition";
    // Erased after the two calls above, so that their errors come from the layers and this one
    // from the absent hole density.
    out.erase("p_m3");
    EXPECT_THROW(compute_transport(stack({LayerInput("Semi", 10.0)}), out, *db), KeyError);
    // Loading happens inside the checked expression, so an exception from the load passes as well,
    // whatever its type.
    EXPECT_ANY_THROW(compute_transport(stack({LayerInput("Semi", 10.0)}),
                                       uniform_output(10.0, 1.0, 1e22, 0.0),
                                       *load_materials_database(materials.path() + ".gone")));
}

}  // namespace
}  // namespace laminode
