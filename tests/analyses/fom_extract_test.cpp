/*
 * Checks which figures are drawn from a solver output map and what values they have. Most tests
 * build a structure and a matching output on a uniform mesh, then damage or reshape single arrays
 * to see which figures change or disappear. Without a database, only the peak field and the
 * ionised fraction of the swept layer can appear. With one, the sheet figures are compared with a
 * separate run of the transport estimate on the same structure and output.
 */
#include "analyses/fom_extract.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "analyses/transport_report.h"
#include "common/arrays.h"
#include "common/test_helpers.h"
#include "model/materials_file.h"

namespace laminode {
namespace {

// A database name that cannot be read, so that the transport estimate fails.
// No database: the transport figures are left out.
constexpr const MaterialDB* kNoDatabase = nullptr;

SimulationInput stack(std::vector<LayerInput> layers) {
    return SimulationInput(std::move(layers), BoundaryConditions(BoundaryType::SCHOTTKY), {});
}

// Output map on a uniform mesh of `total_nm` with spacing `dx_nm` and uniform densities.
ValueMap output(double total_nm, double dx_nm, double n_cm3, double p_cm3) {
    // The requested spacing is only nominal when it does not divide the depth. For 10.5 nm at 1
    // nm, lround gives 11 intervals and so 12 nodes, about 0.95 nm apart, with the last one
    // exactly at 10.5 nm.
    const auto nodes = static_cast<std::size_t>(std::lround(total_nm / dx_nm)) + 1;
    const DoubleArray x = linspace(0.0, total_nm, nodes);
    // Densities are passed per cm3 like the layer doping, but the output map holds them per m3,
    // hence the factor 1e6.
    return ValueMap{{"x_nm", x},
                    {"n_m3", DoubleArray(nodes, n_cm3 * 1e6)},
                    {"p_m3", DoubleArray(nodes, p_cm3 * 1e6)},
                    {"Efield_Vpcm", DoubleArray(nodes, 0.0)}};
}

TEST(ExtractFoms, IonisedFractionAveragesTheMiddleOfTheSweptLayer) {
    // 100 nm n-type layer at 50..150 nm; the window 70..130 nm holds 61 nodes.
    const SimulationInput sim =
        stack({LayerInput("GaAs", 50, {.Na_cm3 = 1e18}), LayerInput("GaAs", 100, {.Nd_cm3 = 1e17}),
               LayerInput("GaAs", 50)});
    // 9e16 electrons against a net doping of 1e17 give the expected fraction of 0.9.
    ValueMap out = output(200, 1, 9e16, 0.0);
    // Densities outside the window must not count.
    DoubleArray n = out.get_array("n_m3");
    // The mesh starts at 0 with 1 nm spacing, so index i is also the depth in nm. A single node
    // wrongly taken in at 5e30 would swamp the average.
    for (std::size_t i = 0; i < n.size(); ++i)
        if (i < 70 || i > 130) n[i] = 5e30;
    out.set("n_m3", n);
    const ValueMap foms = extract_foms(sim, out, 1, kNoDatabase);
    EXPECT_CLOSE(foms.get_double("ionised_fraction_swept"), 0.9, 1e-12);

    // Holes count against electrons: |p - n| / |Na - Nd|.
    ValueMap mixed = output(200, 1, 1e16, 6e16);
    // (6e16 - 1e16) / 1e17 = 0.5. Holes outnumber electrons in this n-type layer, and the
    // magnitude keeps the result positive.
    EXPECT_CLOSE(extract_foms(sim, mixed, 1, kNoDatabase).get_double("ionised_fraction_swept"), 0.5,
                 1e-12);
}

TEST(ExtractFoms, LeavesOutWhatCannotBeComputed) {
    struct Case {
        const char* name;
        SimulationInput sim;
        ValueMap out;
        std::int64_t layer_index;
        StringList keys;
    };
    const SimulationInput doped = stack({LayerInput("GaAs", 100, {.Nd_cm3 = 1e17})});
    // Each damaged output begins as a complete one and gets a single defect, so a missing key can
    // be traced to that defect alone.
    ValueMap no_field = output(100, 1, 1e17, 0);
    no_field.erase("Efield_Vpcm");
    ValueMap empty_field = output(100, 1, 1e17, 0);
    empty_field.set("Efield_Vpcm", DoubleArray{});
    ValueMap no_mesh = output(100, 1, 1e17, 0);
    no_mesh.erase("x_nm");
    ValueMap short_density = output(100, 1, 1e17, 0);
    // Three hole densities against the 101 nodes of the mesh.
    short_density.set("p_m3", DoubleArray(3, 0.0));
    ValueMap field_not_array = output(100, 1, 1e17, 0);
    field_not_array.set("Efield_Vpcm", "none");

    // Equal donors and acceptors leave a net doping of zero, which would be a division by zero, so
    // that case behaves like an undoped layer. The 0.5 nm layer spans 10 to 10.5 nm and its middle
    // part 10.1 to 10.4 nm, while the nearest nodes lie at about 9.55 and 10.5 nm, so there is
    // nothing to average.
    const Case cases[] = {
        {"swept layer fine",
         doped,
         output(100, 1, 1e17, 0),
         0,
         {"peak_field_Vpcm", "ionised_fraction_swept"}},
        {"undoped swept layer",
         stack({LayerInput("GaAs", 100)}),
         output(100, 1, 1e17, 0),
         0,
         {"peak_field_Vpcm"}},
        {"compensated swept layer",
         stack({LayerInput("GaAs", 100, {.Na_cm3 = 2, .Nd_cm3 = 2})}),
         output(100, 1, 1e17, 0),
         0,
         {"peak_field_Vpcm"}},
        {"index past the layers", doped, output(100, 1, 1e17, 0), 1, {"peak_field_Vpcm"}},
        {"negative index", doped, output(100, 1, 1e17, 0), -1, {"peak_field_Vpcm"}},
        {"no node in the middle 60 %",
         stack({LayerInput("GaAs", 10), LayerInput("GaAs", 0.5, {.Nd_cm3 = 1e17})}),
         output(10.5, 1, 1e17, 0),
         1,
         {"peak_field_Vpcm"}},
        {"no field array", doped, no_field, 0, {"peak_field_Vpcm", "ionised_fraction_swept"}},
        {"empty field array", doped, empty_field, 0, {"ionised_fraction_swept"}},
        {"field of the wrong kind", doped, field_not_array, 0, {"ionised_fraction_swept"}},
        {"no mesh depths", doped, no_mesh, 0, {"peak_field_Vpcm"}},
        {"densities of another length", doped, short_density, 0, {"peak_field_Vpcm"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The key lists are compared in order, so this also pins the order in which the figures
        // are added.
        EXPECT_EQ(extract_foms(c.sim, c.out, c.layer_index, kNoDatabase).keys(), c.keys);
    }
    // A missing field array still yields the peak field key, with nan as its value. That differs
    // from an empty array or one of the wrong kind, where the key itself is absent.
    EXPECT_TRUE(
        std::isnan(extract_foms(doped, no_field, 0, kNoDatabase).get_double("peak_field_Vpcm")));
}

TEST(ExtractFoms, PeakFieldIsTheLargestMagnitude) {
    const SimulationInput sim = stack({LayerInput("GaAs", 2)});
    ValueMap out = output(2, 1, 0, 0);
    // The largest magnitude belongs to the negative value; a plain maximum would return 2e5.
    out.set("Efield_Vpcm", DoubleArray{1e4, -3e5, 2e5});
    EXPECT_EQ(extract_foms(sim, out, 0, kNoDatabase).get_double("peak_field_Vpcm"), 3e5);
    // The nan lies between finite values. Comparisons with nan are false, so a simple running
    // maximum could step over it and return 2e5; the result must be nan instead.
    out.set("Efield_Vpcm", DoubleArray{1e4, kNaN, 2e5});
    EXPECT_TRUE(std::isnan(extract_foms(sim, out, 0, kNoDatabase).get_double("peak_field_Vpcm")));
}

// ---------------------------------------------------------------- with the transport estimate

const std::string kMaterials = LAMINODE_RUNTIME_DIR "/materials.json";

const MaterialDB& factory_db() {
    // The file is loaded on the first call and the static pointer then holds the database until
    // the program ends, so the returned reference stays valid for every test.
    static const std::shared_ptr<const MaterialDB> db = load_materials_database(kMaterials);
    return *db;
}

// User mobilities on every layer keep the database out of the numbers.
LayerInput layer(double thickness_nm, double Nd_cm3 = 0.0) {
    return LayerInput("GaAs", thickness_nm,
                      {.Nd_cm3 = Nd_cm3, .mu_p_cm2Vs = 400.0, .mu_n_cm2Vs = 8000.0});
}

TEST(ExtractFoms, SweptLayerSheetDensitiesComeFromItsOwnTransportRow) {
    struct Case {
        const char* name;
        std::vector<LayerInput> layers;
        std::int64_t layer_index;
        std::optional<std::size_t> row;  // transport row of the swept layer; none: no node
    };
    // A layer without mesh nodes gets no transport row, so row numbers fall behind layer numbers.
    // In the second case layer 2 is found in row 1; using the layer index directly would read past
    // the two rows.
    const Case cases[] = {
        {"every layer holds nodes", {layer(10), layer(20, 1e17), layer(30)}, 1, 1},
        // The 0.4 nm layer lies between the nodes at 10 and 11 nm.
        {"a layer without nodes in front", {layer(10.2), layer(0.4), layer(20, 1e17)}, 2, 1},
        {"the swept layer holds no node",
         {layer(10.2), layer(0.4, 1e17), layer(20)},
         1,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SimulationInput sim = stack(c.layers);
        double total = 0.0;
        for (const LayerInput& l : c.layers) total += l.thickness_nm;
        // Rounding the depth down keeps the nodes on whole nanometres. The stack of 30.6 nm gets
        // nodes from 0 to 30, and the thin layer from 10.2 to 10.6 nm falls between two of them.
        // With the full depth the spacing would no longer be 1 nm.
        ValueMap out = output(std::floor(total), 1, 1e16, 1e14);
        // Densities that differ from node to node make every row's sheet density distinct.
        DoubleArray n = out.get_array("n_m3");
        for (std::size_t i = 0; i < n.size(); ++i) n[i] *= double(1 + i);
        out.set("n_m3", n);

        const TransportResult transport = compute_transport(sim, out, factory_db());
        const ValueMap foms = extract_foms(sim, out, c.layer_index, &factory_db());
        // Summed in row order from zero because the total is compared exactly, and another order
        // of addition could change the last bit.
        double ns = 0.0;
        for (const LayerTransportRow& row : transport.rows) ns += row.ns_cm2;
        EXPECT_EQ(foms.get_double("Rsheet_ohm_sq"), transport.Rs_total_ohm_per_sq);
        EXPECT_EQ(foms.get_double("nsheet_cm2"), ns);
        if (c.row) {
            EXPECT_EQ(foms.get_double("nsheet_swept_cm2"), transport.rows[*c.row].ns_cm2);
            EXPECT_EQ(foms.get_double("psheet_swept_cm2"), transport.rows[*c.row].ps_cm2);
        } else {
            // Only the figures of the swept layer itself are dropped; the totals over the whole
            // stack remain.
            EXPECT_FALSE(foms.contains("nsheet_swept_cm2"));
            EXPECT_FALSE(foms.contains("psheet_swept_cm2"));
            EXPECT_TRUE(foms.contains("psheet_cm2"));
        }
    }
}

TEST(ExtractFoms, FullMapKeyOrderAndInfiniteResistance) {
    const SimulationInput sim = stack({layer(50), layer(100, 1e17)});
    const ValueMap foms = extract_foms(sim, output(150, 1, 9e16, 0), 1, &factory_db());
    EXPECT_EQ(foms.keys(),
              (StringList{"Rsheet_ohm_sq", "nsheet_cm2", "psheet_cm2", "nsheet_swept_cm2",
                          "psheet_swept_cm2", "peak_field_Vpcm", "ionised_fraction_swept"}));
    // 9e16 per cm3 over 100 nm, which is 100e-7 cm, makes 9e11 per cm2.
    EXPECT_CLOSE(foms.get_double("nsheet_swept_cm2"), 9e16 * 100e-7, 1e-9);

    // With no carriers the stack does not conduct. The resistance is then reported as infinity and
    // the sheet density as a plain zero, so the figures are present and not left out.
    const ValueMap empty = extract_foms(sim, output(150, 1, 0, 0), 1, &factory_db());
    EXPECT_EQ(empty.get_double("Rsheet_ohm_sq"), kInf);
    EXPECT_EQ(empty.get_double("nsheet_cm2"), 0.0);
}

}  // namespace
}  // namespace laminode
