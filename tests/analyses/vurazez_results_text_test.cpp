/*
 * Feeds hand-made inputs and solve outputs to the page builders and compares the texts they give,
 * so that absent keys, wrong types, NaN, infinity and mismatched array lengths can be tried
 * without running a solve. Small helpers make a plain valid input or output, and a case changes a
 * few keys or fields of it. The cases sit in tables walked by a loop, with the case name in the
 * trace to tell which one failed. They share no state that a case changes, so their order is free,
 * except that the boundary table is also read once by position.
 */
#include "analyses/vurazez_results_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "analyses/results_rows.h"
#include "common/arrays.h"
#include "common/physical_constants.h"

namespace laminode {
namespace {

using testing::kEnergies;
using testing::kNote;
using testing::labels;
using testing::LabelValues;
using testing::Rows;
using testing::value_of;

// Pins which layer owns a depth at the edges, where rounding in a mesh coordinate could otherwise
// name the wrong material.
TEST(LayerAtDepth, DepthsAroundInterfacesAndEnds) {
    // GaAs covers 0 to 10 nm and AlGaAs 10 to 30 nm, so 10 is the interface and 30 the end of the
    // stack.
    const SimulationInput sim(
        {LayerInput("GaAs", 10.0), LayerInput("AlGaAs", 20.0, {.alloy_fraction = 0.3})},
        BoundaryConditions(BoundaryType::OHMIC), SimulationOptions{});
    // An interface belongs to the layer below it, with a small tolerance: 5e-13 nm short of 10
    // already counts as AlGaAs, 1e-9 nm short is still GaAs. The same slack keeps 30 + 5e-13
    // inside the last layer, while 30 + 2e-9 is past it. Depths above the surface go to the first
    // layer, and NaN falls through to "substrate".
    const struct {
        double x_nm;
        const char* layer;
    } cases[] = {
        {-1.0, "GaAs"},
        {0.0, "GaAs"},
        {10.0 - 1e-9, "GaAs"},
        {10.0 - 5e-13, "AlGaAs (x=0.30)"},  // within the mesh's tolerance of the interface
        {10.0, "AlGaAs (x=0.30)"},
        {10.0 + 5e-10, "AlGaAs (x=0.30)"},
        {30.0, "AlGaAs (x=0.30)"},
        {30.0 + 5e-13, "AlGaAs (x=0.30)"},
        {30.0 + 2e-9, "substrate"},
        {kNaN, "substrate"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x_nm);
        EXPECT_EQ(_layer_at_depth(sim, c.x_nm), c.layer);
    }
    // With no layers there is nothing to own even the surface, so depth 0 already reads
    // "substrate".
    const SimulationInput empty({}, BoundaryConditions(BoundaryType::OHMIC), SimulationOptions{});
    EXPECT_EQ(_layer_at_depth(empty, 0.0), "substrate");
    // A layer without nodes of its own gives up its interface to the layer below.
    const SimulationInput thin(
        {LayerInput("GaAs", 10.0), LayerInput("InAs", 0.0), LayerInput("Si", 5.0)},
        BoundaryConditions(BoundaryType::OHMIC), SimulationOptions{});
    // The InAs layer starts and ends at 10 nm, so the lookup has to pass over it and reach the
    // silicon that starts there.
    EXPECT_EQ(_layer_at_depth(thin, 10.0), "Si");
}

// A stack of 10 nm GaAs on 10 nm AlGaAs, meshed every 5 nm, in flat bands with the given
// carrier and field arrays over its five nodes.
SimulationInput two_layers() {
    // On the 5 nm mesh the nodes at 0 and 5 nm are GaAs, and those at 10, 15 and 20 nm are AlGaAs,
    // the interface node included.
    return SimulationInput(
        {LayerInput("GaAs", 10.0), LayerInput("AlGaAs", 10.0, {.alloy_fraction = 0.3})},
        BoundaryConditions(BoundaryType::OHMIC), SimulationOptions{});
}

// Donors are 1e23 m^-3 throughout with no acceptors, so 1e23 electrons and no holes make a node
// neutral. No ionised densities are given, so the doping counts in full until a case adds them.
ValueMap five_nodes(DoubleArray n_m3, DoubleArray p_m3, DoubleArray E_Vpcm) {
    return ValueMap{{"x_nm", DoubleArray{0, 5, 10, 15, 20}},
                    {"n_m3", std::move(n_m3)},
                    {"p_m3", std::move(p_m3)},
                    {"Efield_Vpcm", std::move(E_Vpcm)},
                    {"ND_m3", DoubleArray(5, 1e23)},
                    {"NA_m3", DoubleArray(5, 0.0)}};
}

// Makes a variant of an output. The map is taken by value, so the caller's base stays as it was
// and can serve further cases.
ValueMap with(ValueMap out, std::initializer_list<ValueMap::Entry> changes,
              std::initializer_list<const char*> removed = {}) {
    // Changes come before removals, so a key named in both lists ends up absent.
    for (const auto& [key, value] : changes) out.set(key, value);
    for (const char* key : removed) out.erase(key);
    return out;
}

// Densities go in per m^3 and come out per cm^3, a factor of 1e-6: 1e23 is shown as 1.000e+17.
TEST(VurazezResultsText, DerivedRowsOfMadeUpSolutions) {
    // flat equals the donor density of five_nodes, so together with none it gives zero net charge
    // at the nodes.
    const DoubleArray flat(5, 1e23), none(5, 0.0);
    // Equal peaks go to the node nearest the surface, and the field is ranked by magnitude. For
    // the -1.600e-08 case the nodes carry 0, -1, -1, +0.003 and 0 in units of 1e23 q per m^3;
    // trapezoids of 5 nm add up to -9.985e14 charges per m^2, which times q and 1e-4 gives
    // -1.600e-08 C/cm². A NaN wins the maximum, so it is shown and not skipped. One node spans no
    // depth and has zero charge.
    const struct {
        const char* name;
        ValueMap out;
        const char* electrons;
        const char* holes;
        const char* field;
        const char* charge;
    } cases[] = {
        {"neutral, ties go to the surface", five_nodes(flat, none, none),
         "1.000e+17  at 0.0 nm (GaAs)", "0.000e+00  at 0.0 nm (GaAs)",
         "0.000e+00  at 0.0 nm (GaAs)", "0.000e+00"},
        {"most negative field is the peak",
         five_nodes({1e23, 2e23, 2e23, 1e23, 1e23}, {0, 0, 0, 3e20, 0}, {1e4, -3e4, 2e4, 0, 0}),
         "2.000e+17  at 5.0 nm (GaAs)", "3.000e+14  at 15.0 nm (AlGaAs (x=0.30))",
         "3.000e+04  at 5.0 nm (GaAs)",
         // q (p - n + ND - NA): an electron excess of 1e23 m^-3 over about 10 nm
         "-1.600e-08"},
        {"partly ionised donors balance their electrons",
         with(five_nodes(DoubleArray(5, 9e22), none, none),
              {{"ND_ionized_m3", DoubleArray(5, 9e22)}, {"NA_ionized_m3", none}}),
         "9.000e+16  at 0.0 nm (GaAs)", "0.000e+00  at 0.0 nm (GaAs)",
         "0.000e+00  at 0.0 nm (GaAs)", "0.000e+00"},
        {"NaN densities do not hide", five_nodes({1e23, kNaN, 1e23, 1e23, 1e23}, none, none),
         "nan  at 5.0 nm (GaAs)", "0.000e+00  at 0.0 nm (GaAs)", "0.000e+00  at 0.0 nm (GaAs)",
         "nan"},
        {"infinite field", five_nodes(flat, none, {0, 0, -kInf, 0, 0}),
         "1.000e+17  at 0.0 nm (GaAs)", "0.000e+00  at 0.0 nm (GaAs)",
         "inf  at 10.0 nm (AlGaAs (x=0.30))", "0.000e+00"},
        {"one node",
         ValueMap{{"x_nm", DoubleArray{0}},
                  {"n_m3", DoubleArray{1e23}},
                  {"p_m3", DoubleArray{0}},
                  {"Efield_Vpcm", DoubleArray{0}},
                  {"ND_m3", DoubleArray{1e23}},
                  {"NA_m3", DoubleArray{0}}},
         "1.000e+17  at 0.0 nm (GaAs)", "0.000e+00  at 0.0 nm (GaAs)",
         "0.000e+00  at 0.0 nm (GaAs)", "0.000e+00"},
        {"zero-length arrays",
         ValueMap{{"x_nm", DoubleArray{}},
                  {"n_m3", DoubleArray{}},
                  {"p_m3", DoubleArray{}},
                  {"Efield_Vpcm", DoubleArray{}},
                  {"ND_m3", DoubleArray{}},
                  {"NA_m3", DoubleArray{}}},
         "—", "—", "—", "—"},
        {"arrays of another length than the depths",
         ValueMap{{"x_nm", DoubleArray{0, 5}},
                  {"n_m3", flat},
                  {"p_m3", DoubleArray{0, 0}},
                  {"Efield_Vpcm", DoubleArray{0, 0}},
                  {"ND_m3", DoubleArray{0, 0}},
                  {"NA_m3", DoubleArray{0, 0}}},
         "—", "0.000e+00  at 0.0 nm (GaAs)", "0.000e+00  at 0.0 nm (GaAs)", "—"},
        {"no arrays at all", ValueMap{{"converged", true}}, "—", "—", "—", "—"},
    };
    // An array that is absent, empty or of another length than the depths turns its own row into a
    // dash, and the other peaks are still shown. The net charge needs the densities together, so
    // it turns into a dash with any one of them.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Rows rows = derived_rows(two_layers(), c.out);
        EXPECT_EQ(value_of(rows, "Maximum electron concentration (cm⁻³)"), c.electrons);
        EXPECT_EQ(value_of(rows, "Maximum hole concentration (cm⁻³)"), c.holes);
        EXPECT_EQ(value_of(rows, "Peak electric field (V/cm)"), c.field);
        EXPECT_EQ(value_of(rows, "Net space charge across structure (C/cm²)"), c.charge);
        // The expected text carries a leading bar, the mark labels() puts on a spanning note; the
        // row itself holds the text without it.
        EXPECT_EQ(rows.back().value, kNote.substr(1));
        EXPECT_TRUE(rows.back().spans && rows.back().word_wrap);
    }
}

// A single GaAs layer with a barrier but no contact voltage and no substrate. Cases set those
// where they matter.
SimulationInput schottky_input() {
    return SimulationInput({LayerInput("GaAs", 100.0)},
                           BoundaryConditions(BoundaryType::SCHOTTKY, {.barrier_height_eV = 0.8}),
                           SimulationOptions{});
}

// Two nodes, surface first and rear last, which is enough for the surface energies and the
// bending. The potential is the one argument; the band edges are fixed, so the surface energies
// read 0.65 and -0.774 unless a case replaces them.
ValueMap bands(DoubleArray phi_V) {
    return ValueMap{{"temperature_K", 300.0},
                    {"converged", true},
                    {"iterations", 14},
                    {"max_iter", 3000},
                    {"phi_V", phi_V},
                    {"Ec_eV", DoubleArray{0.65, 0.1}},
                    {"Ev_eV", DoubleArray{-0.774, -1.3}}};
}

TEST(VurazezResultsText, ElectrostaticsOfMadeUpOutputs) {
    // Bending is rear minus surface potential: 0.2 - (-0.5) = 0.7.
    const ValueMap base = bands({-0.5, 0.2});
    // The mode text switches the page to terminal voltages. The drop is rear minus top, here 0 - 1
    // = -1.
    const ValueMap contact = with(
        base, {{"contact_mode", "layer_contact_faces"}, {"V_top_V", 1.0}, {"V_bottom_V", 0.0}});
    // expected lists the rows a case is about and is not the whole page; absent lists labels that
    // must not occur. Convergence has to be a bool: the number 0 gives a dash and not "No". An
    // absent top voltage counts as 0, but a text in place of a voltage gives a dash for it and for
    // the drop. A potential of one node has the same front and back, so its bending is 0.
    const struct {
        const char* name;
        ValueMap out;
        std::optional<double> bias_V;
        LabelValues expected;
        std::vector<const char*> absent = {};
    } cases[] = {
        {"a complete output",
         base,
         -0.25,
         {{"Lattice temperature (K)", "300.0"},
          {"Solution converged", "Yes"},
          {"Iterations (used / limit)", "14 / 3000"},
          {"Applied bias, surface relative to rear (V)", "-0.25"},
          {"Surface conduction band energy (eV)", "0.65"},
          {"Surface valence band energy (eV)", "-0.774"},
          {"Surface band bending (eV)", "0.7"}}},
        {"not converged, no limit",
         with(base, {{"converged", false}, {"temperature_K", 77.5}}, {"max_iter"}),
         std::nullopt,
         {{"Lattice temperature (K)", "77.5"},
          {"Solution converged", "No — reached iteration limit"},
          {"Iterations (used / limit)", "14"},
          {"Applied bias, surface relative to rear (V)", "0"}}},
        {"convergence as a number, temperature as an integer",
         with(base, {{"converged", 0}, {"temperature_K", 300}}),
         0.0,
         {{"Lattice temperature (K)", "300"}, {"Solution converged", "—"}}},
        {"keys missing",
         with(base, {}, {"temperature_K", "converged", "iterations", "max_iter"}),
         0.0,
         {{"Lattice temperature (K)", "—"},
          {"Solution converged", "—"},
          {"Iterations (used / limit)", "—"}}},
        {"limit without a count, none values",
         with(base, {{"converged", Value()}, {"temperature_K", Value()}}, {"iterations"}),
         0.0,
         {{"Lattice temperature (K)", "—"},
          {"Solution converged", "—"},
          {"Iterations (used / limit)", "— / 3000"}}},
        {"contact-bias mode",
         contact,
         5.0,
         {{"Top contact voltage (V)", "1"},
          {"Rear contact voltage (V)", "0"},
          {"Potential drop across structure (V)", "-1"}},
         {"Applied bias, surface relative to rear (V)", "Surface band bending (eV)"}},
        {"contact-bias mode without the top voltage",
         with(contact, {}, {"V_top_V"}),
         0.0,
         {{"Top contact voltage (V)", "0"}, {"Potential drop across structure (V)", "0"}}},
        {"a terminal voltage that is no number",
         with(contact, {{"V_bottom_V", "high"}}),
         0.0,
         {{"Rear contact voltage (V)", "—"},
          {"Potential drop across structure (V)", "—"},
          {"Top contact voltage (V)", "1"}}},
        {"another contact mode",
         with(base, {{"contact_mode", "something_else"}}),
         0.0,
         {{"Applied bias, surface relative to rear (V)", "0"},
          {"Surface band bending (eV)", "0.7"}},
         {"Top contact voltage (V)"}},
        {"no band arrays",
         with(base, {}, {"phi_V", "Ec_eV", "Ev_eV"}),
         0.0,
         {{"Surface conduction band energy (eV)", "—"},
          {"Surface valence band energy (eV)", "—"},
          {"Surface band bending (eV)", "—"}}},
        {"empty and one-node arrays",
         with(base, {{"phi_V", DoubleArray{0.3}}, {"Ec_eV", DoubleArray{}}, {"Ev_eV", kNaN}}),
         0.0,
         {{"Surface conduction band energy (eV)", "—"},
          {"Surface valence band energy (eV)", "—"},
          {"Surface band bending (eV)", "0"}}},
        {"non-finite values",
         with(base, {{"phi_V", DoubleArray{kNaN, 1.0}},
                     {"Ec_eV", DoubleArray{kInf}},
                     {"temperature_K", kNaN}}),
         0.0,
         {{"Lattice temperature (K)", "nan"},
          {"Surface conduction band energy (eV)", "inf"},
          {"Surface band bending (eV)", "nan"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimulationInput sim = schottky_input();
        // The bias row is taken from the input and not from the output; without a value it reads
        // "0". In contact-bias mode it is ignored, which the case with 5.0 shows.
        sim.boundary.contact_voltage_V = c.bias_V;
        const Rows rows = electrostatics_rows(sim, c.out);
        // The note on the energy reference leads the page whatever the output lacks.
        EXPECT_EQ(rows.front().value, kEnergies.substr(1));
        for (const auto& [label, value] : c.expected)
            EXPECT_EQ(value_of(rows, label), value) << label;
        // value_of answers "(no row)" for a label that is not there, which keeps an absent row
        // apart from a row whose value is a dash.
        for (const char* label : c.absent) EXPECT_EQ(value_of(rows, label), "(no row)") << label;
    }
}

TEST(VurazezResultsText, MaterialNotes) {
    const struct {
        const char* name;
        // The optional tells two cases apart: no key in the extensions at all, and a key that
        // holds a none value. Both give no rows.
        std::optional<Value> notes;
        std::vector<std::string> rows;
    } cases[] = {
        {"no key", std::nullopt, {}},
        {"two notes in order",
         Value(StringList{"GaAs: first.", "InAs: second."}),
         {"GaAs: first.", "InAs: second."}},
        {"none", Value(), {}},
        {"a single number", Value(3.0), {}},
        {"a single text", Value("only note"), {"only note"}},
        {"an empty list", Value(StringList{}), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimulationInput sim = schottky_input();
        // The notes travel with the input's extensions, so the output stays the same in these
        // cases.
        if (c.notes) sim.extensions.set("material_notes", *c.notes);
        std::vector<std::string> shown;
        // Notes share one label, so they are gathered in page order and compared as a list. A list
        // gives one row per entry and a single text gives one row; a number gives none.
        for (const ResultRow& r : electrostatics_rows(sim, bands({0.0, 0.0})))
            if (r.label == "Material note") {
                EXPECT_TRUE(r.word_wrap);
                shown.push_back(r.value);
            }
        EXPECT_EQ(shown, c.rows);
    }
}

// The output's contact mode decides between two kinds of page. Without it the page follows the
// input's boundary type and substrate.
TEST(VurazezResultsText, BoundaryPageOfMadeUpInputs) {
    // With this key alone the page is already the two-terminal one; the cases add the roles and
    // levels they need.
    const ValueMap contact{{"contact_mode", "layer_contact_faces"}};
    // Both helpers start from the Schottky input and replace one part of it, so a substrate case
    // still shows the barrier of 0.8 eV.
    const auto substrate = [](SubstrateInput s) {
        SimulationInput sim = schottky_input();
        sim.substrate = std::move(s);
        return sim;
    };
    const auto boundary = [](BoundaryConditions bc) {
        SimulationInput sim = schottky_input();
        sim.boundary = std::move(bc);
        return sim;
    };
    // Roles are trimmed and lowered before they are looked up: " N " becomes "n-type", while an
    // unknown one such as "Schottky" is shown in lower case, and an empty or absent one as a dash.
    // The quasi-Fermi rows come as a pair, so with one level absent or none neither is shown. A
    // level of -0.0 prints as "0". An open rear wins over the material named with it.
    const struct {
        const char* name;
        SimulationInput sim;
        ValueMap out;
        LabelValues rows;
    } cases[] = {
        {"roles in any case, one level missing",
         schottky_input(),
         with(contact, {{"contact_top_role", " N "},
                        {"contact_bottom_role", "Schottky"},
                        {"Fn_contact_eV", 0.3}}),
         {{"Surface boundary condition", "Two-terminal contact bias"},
          {"Top contact", "n-type"},
          {"Rear contact", "schottky"}}},
        {"roles missing or empty, a level none",
         schottky_input(),
         with(contact,
              {{"contact_bottom_role", ""}, {"Fn_contact_eV", -0.0}, {"Fp_contact_eV", Value()}}),
         {{"Surface boundary condition", "Two-terminal contact bias"},
          {"Top contact", "—"},
          {"Rear contact", "—"}}},
        {"a gate and both levels",
         schottky_input(),
         with(contact, {{"contact_top_role", "gate"},
                        {"contact_bottom_role", "intrinsic"},
                        {"Fn_contact_eV", -0.0},
                        {"Fp_contact_eV", -0.25}}),
         {{"Surface boundary condition", "Two-terminal contact bias"},
          {"Top contact", "insulating gate"},
          {"Rear contact", "intrinsic"},
          {"Electron quasi-Fermi level at contact (eV)", "0"},
          {"Hole quasi-Fermi level at contact (eV)", "-0.25"}}},
        {"Schottky without a barrier",
         boundary(BoundaryConditions(BoundaryType::SCHOTTKY)),
         {},
         {{"Surface boundary condition", "Schottky contact"},
          {"Rear reference", "Set by the last meshed layer"}}},
        {"ohmic over a GaAs reservoir",
         [&] {
             SimulationInput sim = substrate(SubstrateInput("GaAs", {.Nd_cm3 = 1e18}));
             // The barrier is set on purpose although the contact is ohmic: the boundary type
             // decides which parameter is shown, so no barrier row may appear.
             sim.boundary = BoundaryConditions(BoundaryType::OHMIC, {.barrier_height_eV = 0.8});
             return sim;
         }(),
         {},
         {{"Surface boundary condition", "Ohmic contact"},
          {"Rear reference",
           "GaAs; semi-infinite reference reservoir. It sets the rear bulk/contact reference but "
           "is not a meshed layer."}}},
        {"an alloy reservoir",
         substrate(SubstrateInput("AlGaAs", {.alloy_fraction = 0.25})),
         {},
         {{"Surface boundary condition", "Schottky contact"},
          {"Rear reference",
           "AlGaAs, x=0.250; semi-infinite reference reservoir. It sets the rear bulk/contact "
           "reference but is not a meshed layer."},
          {"Schottky barrier height (eV)", "0.8"}}},
        {"an open rear with a material",
         substrate(SubstrateInput("GaAs", {.rear_open = true})),
         {},
         {{"Surface boundary condition", "Schottky contact"},
          {"Rear reference",
           "Open (zero-field) rear. The bands terminate at zero field and the reference comes "
           "from the surface contact; there is no rear reservoir."},
          {"Schottky barrier height (eV)", "0.8"}}},
        {"pinned",
         boundary(BoundaryConditions(BoundaryType::PINNED, {.surface_pinning_eV = -0.125})),
         {},
         {{"Surface boundary condition", "Pinned surface"},
          {"Rear reference", "Set by the last meshed layer"},
          {"Surface Fermi level below mid-gap (eV)", "-0.125"}}},
        {"surface charge",
         boundary(BoundaryConditions(BoundaryType::S_CHARGE, {.surface_ns_cm2 = 2.5e11})),
         {},
         {{"Surface boundary condition", "Fixed surface charge"},
          {"Rear reference", "Set by the last meshed layer"},
          {"Surface electron sheet density (cm⁻²)", "2.500e+11"}}},
        {"photo",
         boundary(BoundaryConditions(BoundaryType::PHOTO, {.surface_value = 0.2})),
         {},
         {{"Surface boundary condition", "Photoemission (illuminated)"},
          {"Rear reference", "Set by the last meshed layer"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LabelValues shown;
        for (const ResultRow& r : boundary_rows(c.sim, c.out)) shown.emplace_back(r.label, r.value);
        // The complete page is compared, so a parameter row that does not belong to the boundary
        // type fails as well as an absent one.
        EXPECT_EQ(shown, c.rows);
    }
    // A name without a text of its own is shown with its first letter raised and the rest lowered.
    // The lookup minds case, so "OHMIC" takes this path and does not become "Ohmic contact".
    EXPECT_EQ(_bc_label("foo bar"), "Foo bar");
    EXPECT_EQ(_bc_label("OHMIC"), "Ohmic");
    // Only the texts about a reservoir wrap.
    EXPECT_FALSE(boundary_rows(schottky_input(), {})[1].word_wrap);
    // Index 4 is the ohmic case over a GaAs reservoir, so a case inserted before it shifts this
    // check. Row 1 is the rear reference on a page without contact mode.
    EXPECT_TRUE(boundary_rows(cases[4].sim, {})[1].word_wrap);
}

// Builds a row in which the conductance drives the share and the resistance; densities, mobilities
// and thickness are fixed filler. The default sources differ, so that a mix-up of the electron and
// hole columns shows.
LayerTransportRow layer(std::string material, double gs, std::optional<double> x = std::nullopt,
                        std::string mu_n_src = "materials.json", std::string mu_p_src = "user") {
    // Designated initialisers have to follow the order in which the struct declares its members,
    // so a reordering there must be repeated here.
    return {.thickness_nm = 12.5,
            .material = std::move(material),
            .x = x,
            .ns_cm2 = 1.23456e12,
            .ps_cm2 = 0.0,
            .mu_n_cm2Vs = 8500.0,
            .mu_p_cm2Vs = 400.0,
            .mu_n_src = std::move(mu_n_src),
            .mu_p_src = std::move(mu_p_src),
            .gs_S_per_sq = gs};
}

TEST(VurazezResultsText, TransportTableOfMadeUpEstimates) {
    // Share is a layer's conductance over the sum, and resistance is its inverse: 3e-4 of 4e-4 S
    // gives 75.0 % and 3333, and 1e-4 S gives 25.0 % and 10000, printed as 1e+04 with four
    // significant digits. If nothing conducts, or one conductance is NaN, the shares fall back to
    // 0.0. The resistance stays per layer, so a NaN neighbour does not spoil the 1e+04.
    const struct {
        const char* name;
        TransportResult report;
        const char* total;
        std::vector<std::vector<std::string>> share_and_resistance;
    } cases[] = {
        {"no layers", {kInf, {}}, "inf", {}},
        {"nothing conducts",
         {kInf, {layer("GaAs", 0.0), layer("SiO2", 0.0)}},
         "inf",
         {{"0.0", "∞"}, {"0.0", "∞"}}},
        {"three to one",
         {2500.0, {layer("GaAs", 3e-4), layer("InAs", 1e-4)}},
         "2500",
         {{"75.0", "3333"}, {"25.0", "1e+04"}}},
        {"a layer without conductance among others",
         {1e4, {layer("GaAs", 1e-4), layer("SiO2", 0.0)}},
         "1e+04",
         {{"100.0", "1e+04"}, {"0.0", "∞"}}},
        {"a NaN conductance",
         {kNaN, {layer("GaAs", kNaN), layer("InAs", 1e-4)}},
         "nan",
         {{"0.0", "nan"}, {"0.0", "1e+04"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TransportTable table = transport_table(c.report);
        EXPECT_EQ(table.sheet_resistance,
                  std::string("Structure sheet resistance: ") + c.total + " Ω/sq");
        std::vector<std::vector<std::string>> shown;
        for (const auto& cells : table.cells) {
            // Columns 6 and 7 are read next, so a row of another width has to stop the test before
            // the indexing.
            ASSERT_EQ(cells.size(), 10u);
            shown.push_back({cells[6], cells[7]});
        }
        EXPECT_EQ(shown, c.share_and_resistance);
    }

    // The first layer tries the untidy inputs: an alloy fraction that joins the name, a source
    // with spaces and capitals, and an empty source. The second keeps the defaults.
    const TransportTable table =
        transport_table({2500.0, {layer("AlGaAs", 3e-4, 0.3, " USER ", ""), layer("GaAs", 1e-4)}});
    EXPECT_EQ(table.headers,
              (std::vector<std::string>{
                  "Material", "Thickness\n(nm)", "Electron sheet\ndensity (cm⁻²)",
                  "Hole sheet\ndensity (cm⁻²)", "Electron mobility\n(cm²/V·s)",
                  "Hole mobility\n(cm²/V·s)", "Current\nshare (%)", "Sheet resistance\n(Ω/sq)",
                  "Electron mobility\nsource", "Hole mobility\nsource"}));
    // The density 1.23456e12 is rounded to three decimals in exponent form, while a density of
    // zero is a plain "0". " USER " is tidied to "User", and the empty source counts as the
    // database.
    EXPECT_EQ(table.cells[0],
              (std::vector<std::string>{"AlGaAs (x=0.30)", "12.5", "1.235e+12", "0", "8500", "400",
                                        "75.0", "3333", "User", "Database"}));
    EXPECT_EQ(table.cells[1][0], "GaAs");
    // The file name given as the default source is shown as "Database" and not passed through.
    EXPECT_EQ(table.cells[1][8], "Database");
    EXPECT_EQ(table.cells[1][9], "User");
}

// The page as the solve's sheets and warnings give it; a graded layer's charge is named as
// spread, and the warnings follow the sheets in full.
TEST(VurazezResultsText, PolarisationRowsOfMadeUpOutputs) {
    // Depth and sigma are generic values, so a case can pass none or a text where the solve would
    // give a number. The kind decides the wording of the row.
    const auto sheet = [](const char* kind, const char* label, Value depth, Value sigma) {
        return ValueMap{
            {"kind", kind}, {"label", label}, {"depth_nm", depth}, {"sigma_Cpm2", sigma}};
    };
    // The graded sheet is built backwards from its expected text: 2e12 per cm² times 1e4 and q is
    // its charge in C/m². The last two entries lack a depth and a usable charge in turn.
    ValueMap out{{"polarization_sheets",
                  std::vector<ValueMap>{
                      sheet("interface", "AlGaN (x=0.30) / GaN", 25.0, 0.0229),
                      sheet("graded", "within AlGaN (x=0.30 to 0.00)", 9.75, q * 1e4 * 2e12),
                      sheet("interface", "GaN / InGaN (x=0.10)", Value(), 0.0),
                      sheet("interface", "no number", 1.0, "x")}},
                 {"polarization_warnings",
                  StringList{"Layer 1 (AlGaN): the materials file gives no e33_Cpm2 for AlGaN."}}};
    const Rows rows = polarization_rows(out);
    // The sign note comes first, then the sheets in the order given, then the warnings. Without a
    // depth the "at" part is left out, and 9.75 is rounded to 9.8. There is no surface sheet, so
    // the balance note does not appear.
    EXPECT_EQ(labels(rows),
              (std::vector<std::string>{
                  "|Bound charge σ = P_below − P_above of the polarisation, per interface in "
                  "elementary charges per cm² (positive attracts electrons).",
                  "AlGaN (x=0.30) / GaN at 25.0 nm (cm⁻²)",
                  "within AlGaN (x=0.30 to 0.00), spread over the layer at 9.8 nm (cm⁻²)",
                  "GaN / InGaN (x=0.10) (cm⁻²)", "no number at 1.0 nm (cm⁻²)",
                  "|Layer 1 (AlGaN): the materials file gives no e33_Cpm2 for AlGaN."}));
    EXPECT_EQ(
        value_of(rows, "within AlGaN (x=0.30 to 0.00), spread over the layer at 9.8 nm (cm⁻²)"),
        "2.000e+12");
    // A zero charge is a value like the others and keeps its row.
    EXPECT_EQ(value_of(rows, "GaN / InGaN (x=0.10) (cm⁻²)"), "0.000e+00");
    // A charge that is no number costs the row its value but not its place.
    EXPECT_EQ(value_of(rows, "no number at 1.0 nm (cm⁻²)"), "—");
    // A sheet at the surface brings the note on where it is balanced.
    out.erase("polarization_warnings");
    // Replaces the four sheets by one at the surface. The warnings were erased first, because they
    // come after the sheets and the last row is the one compared.
    out.set("polarization_sheets",
            std::vector<ValueMap>{sheet("surface", "Surface / GaN", 0.0, -0.029)});
    EXPECT_EQ(labels(polarization_rows(out)).back(),
              "|A sheet on a held surface or rear is balanced by the contact or reservoir there; "
              "a sheet-charge surface carries it.");
    // Without sheets the page is empty, sign note included.
    EXPECT_TRUE(polarization_rows(ValueMap{}).empty());
}

}  // namespace
}  // namespace laminode
