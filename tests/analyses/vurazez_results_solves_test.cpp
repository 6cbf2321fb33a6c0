// The results texts of real solves through the solve entry, checked against the physics of
// each stack.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "analyses/results_rows.h"
#include "analyses/vurazez_results_text.h"
#include "common/physical_constants.h"
#include "common/pyformat.h"
#include "orchestration/heterostructure_fixture.h"
#include "orchestration/orchestration_stacks.h"
#include "orchestration/solver_adapter.h"

namespace laminode {
namespace {

using testing::factory_materials;
using testing::kEnergies;
using testing::kNote;
using testing::labels;
using testing::LabelValues;
using testing::Rows;
using testing::value_of;

// One row of the table that PagesOfRealSolves walks. The fields are held against the pages with
// different strictness: electrostatics is looked up label by label, boundary must match the page
// in order, and the two peak texts are matched as endings. An ending such as "  at 0.0 nm (GaAs)"
// leaves the peak's number open, and " nm (GaAs)" leaves its depth open too.
struct SolvedStack {
    const char* name;
    // A plain function pointer, so a lambda in the table can stand here as long as it captures
    // nothing. It is called once per stack and hands the test an input of its own.
    SimulationInput (*make)();
    // Chooses the expected electrostatics labels: two terminal voltages and their drop, or one
    // applied bias and the band bending.
    bool contact_bias;
    LabelValues electrostatics;  // rows checked by value
    LabelValues boundary;        // the whole page
    const char* electron_peak_at;
    const char* field_peak_at;
    // False for the pn junction although both its layers are GaAs, because the contact-bias page
    // has no band bending row to read. Across two materials the drop of Ec would also contain the
    // band offset.
    bool single_material;  // band bending equals the drop of Ec from surface to rear
    // In stack order with one entry per layer, so two GaAs layers are listed twice. A single entry
    // also turns on the check of the total resistance against that layer's own.
    std::vector<std::string> transport_materials;
};

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid for the loop over it.
const std::vector<SolvedStack>& solved_stacks() {
    static const std::vector<SolvedStack> stacks = {
        {"Schottky diode",
         testing::schottky_diode,
         false,
         {{"Applied bias, surface relative to rear (V)", "-0.5"},
          // barrier plus reverse bias
          {"Surface conduction band energy (eV)", "1.3"}},
         {{"Surface boundary condition", "Schottky contact"},
          {"Rear reference", "Set by the last meshed layer"},
          {"Schottky barrier height (eV)", "0.8"}},
         "1.000e+17  at 300.0 nm (GaAs)",
         "  at 0.0 nm (GaAs)",
         true,
         {"GaAs"}},
        {"Schottky diode with partly ionised donors",
         [] {
             SimulationInput sim = testing::schottky_diode();
             // Partial ionisation lowers the bulk's electron density but leaves barrier and bias
             // alone, so the electrostatics and boundary texts are those of the plain diode.
             sim.options.fully_ionized = false;
             return sim;
         },
         false,
         {{"Applied bias, surface relative to rear (V)", "-0.5"},
          {"Surface conduction band energy (eV)", "1.3"}},
         {{"Surface boundary condition", "Schottky contact"},
          {"Rear reference", "Set by the last meshed layer"},
          {"Schottky barrier height (eV)", "0.8"}},
         // The bulk's electrons are its ionised donors, fewer than the doping.
         "  at 300.0 nm (GaAs)",
         "  at 0.0 nm (GaAs)",
         true,
         {"GaAs"}},
        {"pn junction in contact-bias mode",
         testing::pn_junction_contact_bias,
         true,
         {{"Top contact voltage (V)", "-0.3"},
          {"Rear contact voltage (V)", "0"},
          {"Potential drop across structure (V)", "0.3"}},
         {{"Surface boundary condition", "Two-terminal contact bias"},
          {"Top contact", "n-type"},
          {"Rear contact", "p-type"},
          {"Electron quasi-Fermi level at contact (eV)", "0.3"},
          // the solver's -0.0 of the grounded p contact
          {"Hole quasi-Fermi level at contact (eV)", "0"}},
         "1.000e+17  at 0.0 nm (GaAs)",
         " nm (GaAs)",
         false,
         {"GaAs", "GaAs"}},
        {"MOS stack",
         testing::mos_stack,
         false,
         {{"Applied bias, surface relative to rear (V)", "0"},
          {"Surface conduction band energy (eV)", "4.1"}},
         {{"Surface boundary condition", "Schottky contact"},
          {"Rear reference", "Set by the last meshed layer"},
          {"Schottky barrier height (eV)", "4.1"}},
         // The inversion electrons sit on the oxide interface node, which is silicon.
         "  at 10.0 nm (Si)",
         "  at 0.0 nm (SiO2)",
         false,
         {"SiO2", "Si"}},
        {"sheet-charge surface",
         testing::sheet_charge_surface,
         false,
         {{"Applied bias, surface relative to rear (V)", "0"}},
         {{"Surface boundary condition", "Fixed surface charge"},
          {"Rear reference",
           "GaAs; semi-infinite reference reservoir. It sets the rear bulk/contact reference but "
           "is not a meshed layer."},
          {"Surface electron sheet density (cm⁻²)", "1.000e+12"}},
         " nm (GaAs)",
         "  at 0.0 nm (GaAs)",
         true,
         {"GaAs"}},
        {"open rear",
         testing::open_rear_stack,
         false,
         {{"Applied bias, surface relative to rear (V)", "0"}},
         {{"Surface boundary condition", "Pinned surface"},
          {"Rear reference",
           "Open (zero-field) rear. The bands terminate at zero field and the reference comes "
           "from the surface contact; there is no rear reservoir."},
          {"Surface Fermi level below mid-gap (eV)", "0.3"}},
         // Electrons spill from the doped barrier into the well, starting at its first node.
         "  at 50.0 nm (GaAs)",
         "  at 0.0 nm (AlGaAs (x=0.25))",
         false,
         {"AlGaAs (x=0.25)", "GaAs"}},
        {"2DEG with quantised states",
         [] { return testing::heterostructure_input(); },
         false,
         {{"Applied bias, surface relative to rear (V)", "0"},
          {"Surface conduction band energy (eV)", "0.8"}},
         {{"Surface boundary condition", "Schottky contact"},
          {"Rear reference", "Set by the last meshed layer"},
          {"Schottky barrier height (eV)", "0.8"}},
         // The gas lies at the spacer/channel interface, on the channel's first node.
         "  at 45.0 nm (GaAs)",
         " nm (AlGaAs (x=0.30))",
         false,
         {"AlGaAs (x=0.30)", "AlGaAs (x=0.30)", "GaAs"}},
    };
    return stacks;
}

// Parses the text up to the first stop. If stop does not occur, find gives npos and substr keeps
// the whole text, which is how the net charge is read: its cell is a bare number such as
// -1.600e-08 with no depth after it.
double number_before(const std::string& text, std::string_view stop = " ") {
    return parse_float(text.substr(0, text.find(stop)));
}

TEST(VurazezResultsText, PagesOfRealSolves) {
    for (const SolvedStack& c : solved_stacks()) {
        SCOPED_TRACE(c.name);
        // The same input goes to the solve and to the page builders, which combine its layers and
        // boundary settings with the arrays of the solve.
        SimulationInput sim = c.make();
        const ValueMap out =
            run_vurazez(sim, {.materials_path = factory_materials(), .dx_nm = 0.5});
        EXPECT_EQ(out.contains("schrodinger"), sim.options.enable_schrodinger);

        const Rows es = electrostatics_rows(sim, out);
        // Built in page order, since the labels are compared as one sequence below: an extra,
        // absent or moved row fails.
        std::vector<std::string> expected = {kEnergies, "Lattice temperature (K)",
                                             "Solution converged", "Iterations (used / limit)"};
        if (c.contact_bias)
            expected.insert(expected.end(), {"Top contact voltage (V)", "Rear contact voltage (V)",
                                             "Potential drop across structure (V)"});
        else
            expected.push_back("Applied bias, surface relative to rear (V)");
        expected.insert(expected.end(), {"Surface conduction band energy (eV)",
                                         "Surface valence band energy (eV)"});
        // With two terminals the page ends at the valence band energy.
        if (!c.contact_bias) expected.push_back("Surface band bending (eV)");
        EXPECT_EQ(labels(es), expected);
        EXPECT_EQ(value_of(es, "Lattice temperature (K)"), "300.0");
        EXPECT_EQ(value_of(es, "Solution converged"), "Yes");
        // The count depends on how the solve ran, so the text is rebuilt from the solve's own
        // output instead of being fixed in the table.
        EXPECT_EQ(value_of(es, "Iterations (used / limit)"),
                  std::to_string(out.get_int("iterations")) + " / " +
                      std::to_string(out.get_int("max_iter")));
        for (const auto& [label, value] : c.electrostatics) EXPECT_EQ(value_of(es, label), value);
        if (c.single_material) {
            // Rear minus surface potential: the conduction band falls by as much.
            const DoubleArray& Ec = out.get_array("Ec_eV");
            // In one material Ec falls where the potential rises, so phi(rear) - phi(surface)
            // equals Ec(surface) - Ec(rear). The 1e-3 leaves room for the rounding of the printed
            // value.
            EXPECT_NEAR(parse_float(value_of(es, "Surface band bending (eV)")),
                        Ec.front() - Ec.back(), 1e-3);
        }

        const Rows bc = boundary_rows(sim, out);
        LabelValues shown;
        // Reduced to label and value, so that the page can be compared in order without its layout
        // flags.
        for (const ResultRow& r : bc) shown.emplace_back(r.label, r.value);
        EXPECT_EQ(shown, c.boundary);

        const Rows derived = derived_rows(sim, out);
        EXPECT_EQ(
            labels(derived),
            (std::vector<std::string>{
                "Maximum electron concentration (cm⁻³)", "Maximum hole concentration (cm⁻³)",
                "Peak electric field (V/cm)", "Net space charge across structure (C/cm²)", kNote}));
        EXPECT_TRUE(value_of(derived, "Maximum electron concentration (cm⁻³)")
                        .ends_with(c.electron_peak_at))
            << value_of(derived, "Maximum electron concentration (cm⁻³)");
        EXPECT_TRUE(value_of(derived, "Peak electric field (V/cm)").ends_with(c.field_peak_at))
            << value_of(derived, "Peak electric field (V/cm)");
        // Gauss: the net charge of the mesh is the change of the displacement across it.
        const DoubleArray& E = out.get_array("Efield_Vpcm");
        const DoubleArray& eps = out.get_array("eps_r");
        // eps0 in F/cm times a field in V/cm gives C/cm², the unit of the row, so no further
        // factor is needed. Rear minus surface makes the charge positive when the displacement
        // rises with depth.
        const double D_change_Cpcm2 = eps0_Fpcm * (eps.back() * E.back() - eps.front() * E.front());
        // The margin is 3 % of the surface displacement plus a floor of 1e-9 C/cm² for stacks with
        // hardly any surface field. With eps_r = 10 and 1e5 V/cm at the surface, the displacement
        // is about 8.9e-8 C/cm² and the margin about 3.7e-9.
        EXPECT_NEAR(number_before(value_of(derived, "Net space charge across structure (C/cm²)")),
                    D_change_Cpcm2, 0.03 * eps0_Fpcm * eps.front() * std::fabs(E.front()) + 1e-9);

        const TransportEstimate transport = estimate_transport(sim, out, factory_materials());
        // An assertion and not an expectation, because the result is dereferenced below. It ends
        // the test, so the stacks after a failing one are not run.
        ASSERT_TRUE(transport.result) << transport.error;
        EXPECT_EQ(transport.error, "");
        const TransportTable table = transport_table(*transport.result);
        std::vector<std::string> materials;
        double share_sum = 0.0;
        for (const auto& cells : table.cells) {
            materials.push_back(cells[0]);
            share_sum += parse_float(cells[6]);
        }
        EXPECT_EQ(materials, c.transport_materials);
        // Shares are printed with one decimal, so a cell can be off by 0.05. The largest stack
        // here has three layers, which gives 3 * 0.05 = 0.15.
        EXPECT_NEAR(share_sum, 100.0, 0.15);
        // A lone layer is the whole structure, so the two resistances must agree to the last
        // printed digit.
        if (c.transport_materials.size() == 1) {
            EXPECT_EQ(table.sheet_resistance,
                      "Structure sheet resistance: " + table.cells[0][7] + " Ω/sq");
        }
    }
}

TEST(VurazezResultsText, TheOxideOfAMosStackCarriesNoCurrent) {
    SimulationInput sim = testing::mos_stack();
    const ValueMap out = run_vurazez(sim, {.materials_path = factory_materials(), .dx_nm = 0.5});
    const TransportTable table =
        transport_table(*estimate_transport(sim, out, factory_materials()).result);
    // The cells are indexed below, so a table of another size has to stop the test here.
    ASSERT_EQ(table.cells.size(), 2u);
    // The oxide is the first layer. Its conductance is zero, which gives a share of 0.0 and the
    // infinity sign in place of a division by zero.
    EXPECT_EQ(table.cells[0][6], "0.0");
    EXPECT_EQ(table.cells[0][7], "∞");
    EXPECT_EQ(table.cells[1][6], "100.0");
    // The layers conduct in parallel, so an oxide that carries nothing leaves the total at the
    // silicon's own resistance.
    EXPECT_EQ(table.sheet_resistance, "Structure sheet resistance: " + table.cells[1][7] + " Ω/sq");
}

TEST(LayerAtDepth, NamesTheLayerTheMeshGivesTheNode) {
    // Every node of a solved MOS stack is named after the material the mesh put there.
    SimulationInput sim = testing::mos_stack();
    const ValueMap out = run_vurazez(sim, {.materials_path = factory_materials(), .dx_nm = 0.5});
    const DoubleArray& x = out.get_array("x_nm");
    const DoubleArray& insulator = out.get_array("is_insulator");
    // The lookup works from the layer thicknesses alone, while is_insulator is what the mesh
    // assigned to the node. The interface node is the critical one: both must give it to the layer
    // below. The assertion stops at the first node that differs and prints its depth.
    for (std::size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ(_layer_at_depth(sim, x[i]), insulator[i] != 0.0 ? "SiO2" : "Si") << x[i];
}

// An undoped Al0.3Ga0.7N barrier under a gate, on GaN: its two sheets, by hand from the
// materials file 0.0229 C/m^2 at the interface and -0.0519 C/m^2 at the surface.
TEST(VurazezResultsText, PolarisationPageOfANitrideStack) {
    // The options are left at their defaults, under which polarisation is on; the switch is turned
    // off further down.
    SimulationInput sim(
        {LayerInput("AlGaN", 25.0, {.alloy_fraction = 0.3}), LayerInput("GaN", 500.0)},
        BoundaryConditions(BoundaryType::SCHOTTKY,
                           {.barrier_height_eV = 1.0, .contact_voltage_V = 0.0}),
        SimulationOptions{});
    const ValueMap out = run_vurazez(sim, {.materials_path = factory_materials(), .dx_nm = 0.5});
    const Rows rows = polarization_rows(out);
    const std::string surface = "Surface / AlGaN (x=0.30) at 0.0 nm (cm⁻²)";
    const std::string interface = "AlGaN (x=0.30) / GaN at 25.0 nm (cm⁻²)";
    // Four rows: the note on the sign, the surface and interface sheets in order of depth, and the
    // note on how a surface sheet is balanced. The size is asserted before the sheets are picked
    // by index.
    ASSERT_EQ(labels(rows).size(), 4u);
    EXPECT_EQ(labels(rows)[1], surface);
    EXPECT_EQ(labels(rows)[2], interface);
    // C/m² divided by q gives charges per m², and 1e4 turns that into per cm²: 0.0229022 /
    // 1.602e-19 / 1e4 is about 1.429e13.
    EXPECT_EQ(value_of(rows, interface), format_e(0.0229022 / q / 1e4, 3));
    EXPECT_EQ(value_of(rows, surface), format_e(-0.0519022 / q / 1e4, 3));
    // The literal pins the scale as well, which the lines above could not do if q or format_e were
    // wrong on both sides.
    EXPECT_EQ(value_of(rows, interface), "1.429e+13");
    // The net space charge leaves the bound charge out, and says so.
    EXPECT_EQ(labels(derived_rows(sim, out)).back(),
              "|The bound polarisation charge of the wurtzite layers (see the Polarisation page) "
              "is not part of it.");

    // No page for a stack without wurtzite layers, nor with the switch off.
    SimulationInput gaas = testing::schottky_diode();
    EXPECT_TRUE(
        polarization_rows(run_vurazez(gaas, {.materials_path = factory_materials(), .dx_nm = 1.0}))
            .empty());
    // The page is made from the solve's output alone, so the switch acts through a new solve;
    // changing the input after the first one would not empty the rows.
    sim.options.polarization = false;
    EXPECT_TRUE(
        polarization_rows(run_vurazez(sim, {.materials_path = factory_materials(), .dx_nm = 0.5}))
            .empty());
}

TEST(VurazezResultsText, AFailedEstimateKeepsItsError) {
    SimulationInput sim = testing::schottky_diode();
    const ValueMap out = run_vurazez(sim, {.materials_path = factory_materials(), .dx_nm = 1.0});
    const TransportEstimate missing = estimate_transport(sim, out, "/nonexistent/materials.json");
    EXPECT_FALSE(missing.result);
    // The failure comes back as text in the estimate, with the result left empty, and does not
    // leave the function as an exception. Just the prefix is compared here.
    EXPECT_TRUE(missing.error.starts_with("FileNotFoundError: ")) << missing.error;
    // Erasing from a copy leaves the solved output whole, so the absent density is the one
    // difference from an output that can be used.
    ValueMap without_densities = out;
    without_densities.erase("n_m3");
    const TransportEstimate no_densities =
        estimate_transport(sim, without_densities, factory_materials());
    EXPECT_EQ(no_densities.error, "KeyError: 'n_m3'");
}

}  // namespace
}  // namespace laminode
