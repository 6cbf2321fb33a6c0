// From a structure document to what Run builds: tables of documents (cells and form settings
// as the structure file holds them) with the simulation input or the one box each gives, the
// messages and C-V settings on the way, and the run's choices.
#include "app/structure_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/result_files.h"
#include "app/structure_form.h"
#include "common/json_read.h"
#include "common/test_dirs.h"
#include "model/input_description.h"
#include "model/materials_location.h"
#include "model/structure_grammar.h"

namespace laminode {
namespace {

using testing::describe;
using Rows = std::vector<std::vector<std::string>>;

// A document of rows and a form object, and what Run builds from it.
struct DocumentCase {
    // The name goes into the failure trace, so it should tell the case apart from its neighbours
    // in the table.
    std::string name;
    // Rows may be shorter than the table's eight columns; cells that are left out count as blank.
    Rows rows;
    // JSON text that is parsed when the case runs. Settings missing from it take the form's
    // defaults, which is why "{}" gives the input that schottky_input describes.
    const char* form;
    // The alternative held decides the check: a SimulationInput means that the run must go ahead
    // with exactly this input, an InputProblem that it must stop with exactly this title and text.
    std::variant<SimulationInput, InputProblem> expected;
};

// The input a document without settings gives: Schottky barrier 0.7 eV, no bias, 300 K.
SimulationInput schottky_input(std::vector<LayerInput> layers,
                               const std::function<void(SimulationInput&)>& change = {}) {
    // Base input for the expected values, also in cases with another boundary, where the change
    // replaces the boundary as a whole. A changed default of the form has to be followed here, or
    // nearly every case that expects an input fails.
    SimulationInput sim(std::move(layers),
                        BoundaryConditions(BoundaryType::SCHOTTKY,
                                           {.barrier_height_eV = 0.7, .contact_voltage_V = 0.0}),
                        SimulationOptions{.fully_ionized = false, .schrodinger_mesh_nm = 0.0});
    // The change is applied last so that it can override anything set above. The test for
    // emptiness is needed because calling an empty std::function throws.
    if (change) change(sim);
    return sim;
}

// Column texts of one row: material, thickness, fraction, p, n, depth, mobility, contact.
std::vector<std::string> with_contact(std::vector<std::string> cells, const char* volts) {
    // The resize pads with empty texts so that index 7 exists: {"GaAs", "10"} with "0.5" becomes
    // GaAs, 10, five blanks and 0.5. The row is taken by value, so the shared kGaAs stays as it
    // is.
    cells.resize(8);
    cells[7] = volts;
    return cells;
}

// The row behind most cases that are about the form or the contacts. The layer it gives is gaas in
// document_cases, so the two have to change together.
const std::vector<std::string> kGaAs = {"GaAs", "10"};

// Title and text are both compared, so a case built with this helper also fixes the heading of the
// box.
InputProblem bad(std::string text) { return {"Bad value", std::move(text)}; }
InputProblem contacts(std::string text) { return {"Contacts problem", std::move(text)}; }

// The box lists the names of the materials file the solve reads, read here from the file
// itself, in code-point order.
std::string unknown_material_text(const std::string& typed) {
    const Json data = parse_json(read_file(_resolve_resource_path("materials.json")));
    std::vector<std::string> stored;
    // The names are taken as stored, one entry for each material in the file, so the same name may
    // occur more than once at this point.
    for (const Json& material : data["materials"]) stored.push_back(material["name"]);
    // std::string compares bytes as unsigned values, and for UTF-8 that order is the same as
    // code-point order. The sort must also come before the next step, because std::unique removes
    // only neighbouring duplicates.
    std::sort(stored.begin(), stored.end());
    stored.erase(std::unique(stored.begin(), stored.end()), stored.end());
    std::string names;
    for (const std::string& name : stored) {
        if (!names.empty()) names += ", ";
        names += name;
    }
    return "Material '" + typed +
           "' not recognised.\nTip: check spelling/case. Known examples include: " + names;
}

std::vector<DocumentCase> document_cases() {
    // The case with InGaAs at 20 % and at 30 % expects this one text in the list, not one note for
    // each layer. The dereference relies on the material having a note at this fraction.
    const std::string note20 = *_material_model_note("InGaAs", 0.2);
    const LayerInput gaas("GaAs", 10.0);
    // Builds the change for contact bias mode: both terminal voltages plus an ohmic boundary at 0
    // V, which replaces the Schottky one of the base input. An empty optional stands for a
    // terminal without a voltage.
    const auto terminals = [](std::optional<double> top, std::optional<double> rear) {
        // Captured by value because the returned function is called after terminals has returned,
        // when its parameters no longer exist.
        return [=](SimulationInput& s) {
            s.top_contact_V = top;
            s.bottom_contact_V = rear;
            s.boundary = BoundaryConditions(BoundaryType::OHMIC, {.contact_voltage_V = 0.0});
        };
    };
    // In a graded cell the number after the slash goes to the plain field and the one before it to
    // the _end field: "20/35" gives alloy_fraction 0.35 and alloy_fraction_end 0.2, since
    // compositions are typed in percent. Without a mode word a composition is graded lin and a
    // doping ln. A logarithmic grade cannot reach zero, so "30/0 ln" and the doping "1e18/0" are
    // refused, while "1e18/0 lin" is accepted.
    return {
        // Cells, names and graded values.
        {"plain layer",
         {{"GaAs", " 100 ", "", "", "1e17"}},
         "{}",
         schottky_input({LayerInput("GaAs", 100.0, {.Nd_cm3 = 1e17})})},
        {"alias spellings",
         {{"al ga as", "20", "30"}, {"GAAS", "50"}},
         "{}",
         schottky_input(
             {LayerInput("AlGaAs", 20.0, {.alloy_fraction = 0.3}), LayerInput("GaAs", 50.0)})},
        {"graded composition and doping",
         {{"AlGaAs", "20", "20/35", "", "1e18/1e17"}},
         "{}",
         schottky_input({LayerInput("AlGaAs", 20.0,
                                    {.alloy_fraction = 0.35,
                                     .alloy_fraction_end = 0.2,
                                     .alloy_grad_mode = "lin",
                                     .Nd_cm3 = 1e17,
                                     .Nd_cm3_end = 1e18,
                                     .Nd_grad_mode = "ln"})})},
        {"explicit modes",
         {{"AlGaAs", "20", "20/35 LN", "1e18/0 lin", "", "", "abc"}},
         "{}",
         // A p gradient that is 0 at the surface counts as undoped: its mobility is not read.
         schottky_input({LayerInput("AlGaAs", 20.0,
                                    {.alloy_fraction = 0.35,
                                     .alloy_fraction_end = 0.2,
                                     .alloy_grad_mode = "ln",
                                     .Na_cm3 = 0.0,
                                     .Na_cm3_end = 1e18,
                                     .Na_grad_mode = "lin"})})},
        {"logarithmic composition to zero",
         {{"AlGaAs", "20", "30/0 ln"}},
         "{}",
         bad("Row 1: invalid alloy fraction '30/0 ln'. Log gradient requires positive start and "
             "end values Use a linear alloy gradient to reach 0%, e.g. '30/0 lin'.")},
        {"blank composition cell",
         {{"GaAs", "10", "   "}},
         "{}",
         bad("Row 1: invalid alloy fraction ''. Empty value")},
        {"composition not a number",
         {{"AlGaAs", "10", "inf"}},
         "{}",
         bad("Row 1: invalid alloy fraction 'inf'. 'inf' is not a number")},
        {"logarithmic doping to zero",
         {{"GaAs", "10", "", "1e18/0"}},
         "{}",
         bad("Row 1: invalid p-doping '1e18/0'.")},
        {"n doping not a number",
         {kGaAs, {"GaAs", "10", "", "", "nan"}},
         "{}",
         bad("Row 2: invalid n-doping 'nan'.")},
        {"skipped rows count in row numbers",
         {{}, {"", "5", "", "1e17"}, {"  ", "1"}, {"GaAs"}},
         "{}",
         InputProblem{"Missing value", "Row 4: Thickness (nm) not entered."}},
        {"thickness with a decimal comma",
         {{"GaAs", "1,5"}},
         "{}",
         bad("Row 1: Thickness (nm) must be a number (got '1,5').")},
        {"thickness with digit separators",
         {{"GaAs", "1_000"}},
         "{}",
         bad("Row 1: Thickness (nm) must be a number (got '1_000').")},
        {"alloy without composition",
         {{"AlGaAs", "10"}},
         "{}",
         InputProblem{"Missing value", "Row 1: Mole fraction x (%) missing for AlGaAs."}},
        {"binary keeps a composition",
         {{"GaAs", "10", "12"}},
         "{}",
         schottky_input({LayerInput("GaAs", 10.0, {.alloy_fraction = 0.12})})},
        {"unknown material",
         {kGaAs, {"unobtainium", "10"}},
         "{}",
         InputProblem{"Unknown material", unknown_material_text("unobtainium")}},
        {"near miss of the substrate word",
         {{"substrates", "10"}},
         "{}",
         InputProblem{"Unknown material", unknown_material_text("substrates")}},
        {"generic InGaAs notes",
         {{"InGaAs", "5", "20"}, {"ingaas", "5", "30"}},
         "{}",
         schottky_input(
             {LayerInput("InGaAs", 5.0, {.alloy_fraction = 0.2}),
              LayerInput("InGaAs", 5.0, {.alloy_fraction = 0.3})},
             [&](SimulationInput& s) { s.extensions.set("material_notes", StringList{note20}); })},

        // Default doping, mobility, dopant depth and contact columns.
        {"material default doping",
         {{"PGaN", "10", "", "", "", "", "150"}},
         "{}",
         schottky_input({LayerInput("PGaN", 10.0, {.Na_cm3 = 1e19, .mu_p_cm2Vs = 150.0})})},
        {"zero typed keeps the default away",
         {{"PGaN", "10", "", "0"}},
         "{}",
         schottky_input({LayerInput("PGaN", 10.0)})},
        {"default doping switched off",
         {{"PGaN", "10"}},
         R"({"materialDopingCheckbox": false})",
         schottky_input({LayerInput("PGaN", 10.0)})},
        {"mobility goes by the doping",
         {{"GaAs", "10", "", "", "1e17", "0.006", "8000"},
          {"GaAs", "10", "", "1e17", "", "", "400"},
          {"GaAs", "10", "", "", "", "", "not read"}},
         "{}",
         schottky_input(
             {LayerInput("GaAs", 10.0,
                         {.Nd_cm3 = 1e17, .dopant_depth_eV = 0.006, .mu_n_cm2Vs = 8000.0}),
              LayerInput("GaAs", 10.0, {.Na_cm3 = 1e17, .mu_p_cm2Vs = 400.0}), gaas})},
        {"electron mobility not a number",
         {{"GaAs", "10", "", "", "1e17", "", "fast"}},
         "{}",
         bad("Row 1: Electron mobility must be a number (got 'fast').")},
        {"hole mobility not a number",
         {{"GaAs", "10", "", "1e17", "", "", "1e3.5"}},
         "{}",
         bad("Row 1: Hole mobility must be a number (got '1e3.5').")},
        {"dopant depth not a number",
         {{"GaAs", "10", "", "", "1e17", "6 meV"}},
         "{}",
         bad("Row 1: Dopant depth (eV) must be a number (got '6 meV').")},
        {"both doping types",
         {{"GaAs", "10", "", "1e17", "1e17"}},
         "{}",
         InputProblem{"Warning", "Simultaneous n and p doping not possible"}},
        {"contact voltage not a number",
         {with_contact(kGaAs, "abc")},
         "{}",
         bad("Row 1: Layer voltage must be a number (got 'abc').")},

        // Repeat blocks.
        {"nested repeat blocks",
         {{"2*{"}, {"GaAs", "5"}, {" 3 * {"}, {"AlGaAs", "2", "30"}, {"}"}, {"GaAs", "1"}, {"}"}},
         "{}",
         [] {
             // The inner block holds one row and repeats it three times, the outer one runs twice
             // over five layers: 2 * (1 + 3 + 1) = 10 layers, in the order in which the rows
             // expand.
             const LayerInput a("GaAs", 5.0), b("AlGaAs", 2.0, {.alloy_fraction = 0.3}),
                 d("GaAs", 1.0);
             return schottky_input({a, b, b, b, d, a, b, b, b, d});
         }()},
        {"unbalanced repeat markers",
         {{"2*{"}, kGaAs},
         "{}",
         bad("Repeat markers not balanced (missing '}').")},
        {"marker that opens nothing",
         {{"x{"}, kGaAs, {"}"}},
         "{}",
         bad("Row 1: 'x{' is not a repeat opener; write a count, '*' and '{', e.g. '3*{'.")},
        {"huge repeat count",
         {{"1000000000*{"}, kGaAs, {"}"}},
         "{}",
         bad("The structure has more than 10000 layers once its repeat blocks are expanded.")},
        {"only markers and a blank substrate",
         {{"substrate"}, {"2*{"}, {"}"}},
         "{}",
         InputProblem{"Missing structure", "No physical layers were entered."}},
        {"empty table",
         {},
         "{}",
         InputProblem{"Missing structure", "No physical layers were entered."}},

        // Substrate rows.
        {"named substrate",
         {{"GaAs", "100", "", "", "1e17"}, {"Substrate : gaas", "", "", "", "1e18"}},
         "{}",
         schottky_input(
             {LayerInput("GaAs", 100.0, {.Nd_cm3 = 1e17})},
             [](SimulationInput& s) { s.substrate = SubstrateInput("GaAs", {.Nd_cm3 = 1e18}); })},
        {"open rear above a layer and a blank marker",
         {{"substrate: open", "", "", "1e18", "1e18"}, kGaAs, {"SUBSTRATE"}},
         "{}",
         schottky_input(
             {gaas},
             [](SimulationInput& s) { s.substrate = SubstrateInput("", {.rear_open = true}); })},
        {"two named substrates",
         {kGaAs, {"substrate: GaAs"}, {"substrate: open"}},
         "{}",
         InputProblem{"Duplicate substrate", "Only one substrate metadata row is allowed."}},
        {"substrate without a name",
         {kGaAs, {"substrate:"}},
         "{}",
         InputProblem{"Missing value", "Row 2: substrate material missing after ':'."}},

        // Contact voltages and terminals.
        {"contact bias from the first and last layer",
         {with_contact(kGaAs, "0.5"), kGaAs, with_contact(kGaAs, "-0.2")},
         R"({"barrierBox": "contact bias"})",
         schottky_input({gaas, gaas, gaas}, terminals(0.5, -0.2))},
        {"rear terminal from the substrate row",
         {with_contact(kGaAs, "0.5"), kGaAs, with_contact({"substrate: GaAs"}, "1.0")},
         R"({"barrierBox": "contact bias"})",
         schottky_input({gaas, gaas},
                        [&](SimulationInput& s) {
                            // The last layer has no voltage here, so the rear terminal takes the
                            // 1.0 V from the substrate row.
                            terminals(0.5, 1.0)(s);
                            // The voltage is expected in two places, as the rear terminal and on
                            // the substrate itself.
                            s.substrate = SubstrateInput("GaAs", {.contact_voltage_V = 1.0});
                        })},
        {"one layer with the substrate's rear contact",
         {with_contact(kGaAs, "0.3"), with_contact({"substrate: GaAs"}, "1.0")},
         R"({"barrierBox": "contact bias"})",
         schottky_input({gaas},
                        [&](SimulationInput& s) {
                            // With a voltage on the substrate row the single layer supplies the
                            // top terminal alone. Without one, as in the next case, its 0.3 V
                            // serves both ends.
                            terminals(0.3, 1.0)(s);
                            s.substrate = SubstrateInput("GaAs", {.contact_voltage_V = 1.0});
                        })},
        {"one layer is both terminals",
         {with_contact(kGaAs, "0.3")},
         R"({"barrierBox": "contact bias", "contactEdit": ""})",
         schottky_input({gaas}, terminals(0.3, 0.3))},
        {"contact on an inner layer",
         {kGaAs, with_contact(kGaAs, "0.1"), kGaAs},
         R"({"barrierBox": "pinned"})",
         contacts("Contact voltages are only allowed on the first and last physical layers.")},
        {"three contact layers",
         {with_contact(kGaAs, "0"), with_contact(kGaAs, "0.1"), with_contact(kGaAs, "0.2")},
         "{}",
         contacts("Only the first and last physical layers may have contact voltages.")},
        {"repeated contact row",
         {{"3*{"}, with_contact(kGaAs, "0.1"), {"}"}},
         "{}",
         contacts("Only the first and last physical layers may have contact voltages.")},
        {"rear contact on the last layer and the substrate",
         {kGaAs, with_contact(kGaAs, "0.1"), with_contact({"substrate: GaAs"}, "0.2")},
         R"({"barrierBox": "contact bias"})",
         contacts("Use either the last physical layer or the substrate row for the rear contact "
                  "voltage, not both.")},
        {"contact bias without a rear contact",
         {with_contact(kGaAs, "0.3"), kGaAs},
         R"({"barrierBox": "contact bias"})",
         contacts("Contact bias mode requires a top contact on the first physical layer and a "
                  "rear contact on either the last physical layer or the substrate row.")},
        {"C-V sweep without a rear contact",
         {with_contact(kGaAs, "0.3"), kGaAs},
         R"({"barrierBox": "contact bias", "cvButton": true})",
         schottky_input({gaas, gaas},
                        [&](SimulationInput& s) {
                            // The same rows without the sweep are refused in the case before this
                            // one. With it the rear terminal may stay empty, and the run still
                            // gets its top voltage.
                            terminals(0.3, std::nullopt)(s);
                            s.options.enable_cv = true;
                        })},
        {"C-V sweep keeps inner contacts",
         {kGaAs, with_contact(kGaAs, "0.1"), kGaAs},
         R"({"cvButton": true})",
         schottky_input({gaas, LayerInput("GaAs", 10.0, {.Ef_eV = 0.1}), gaas},
                        [](SimulationInput& s) { s.options.enable_cv = true; })},
        {"Schottky drops the contact voltages",
         {with_contact(kGaAs, "0.5"), with_contact(kGaAs, "-0.5")},
         "{}",
         schottky_input({gaas, gaas})},

        // Boundary kinds.
        {"Schottky with bias",
         {kGaAs},
         R"({"barrierBox": "schottky", "contactEdit": "-0.25", "heightEdit": "0.85"})",
         schottky_input({gaas},
                        [](SimulationInput& s) {
                            // The contactEdit text has no fixed meaning: it is the bias here, the
                            // pinning energy for a pinned surface and the sheet density for a
                            // surface charge. The barrier height comes from heightEdit.
                            s.boundary = BoundaryConditions(
                                BoundaryType::SCHOTTKY,
                                {.barrier_height_eV = 0.85, .contact_voltage_V = -0.25});
                        })},
        {"Schottky without barrier",
         {kGaAs},
         R"({"contactEdit": "", "heightEdit": " "})",
         InputProblem{"Missing value", "Schottky barrier Phi_Bn (eV) not entered."}},
        {"Schottky bias not a number",
         {kGaAs},
         R"({"contactEdit": "0.1V"})",
         bad("Schottky bias Vtop-Vrear (V) must be a number (got '0.1V').")},
        {"ohmic",
         {kGaAs},
         R"({"barrierBox": "ohmic"})",
         schottky_input({gaas},
                        [](SimulationInput& s) {
                            // The ohmic boundary carries no barrier height, so the form's default
                            // of 0.7 eV must not show up in the input.
                            s.boundary =
                                BoundaryConditions(BoundaryType::OHMIC, {.contact_voltage_V = 0.0});
                        })},
        {"pinned",
         {kGaAs},
         R"({"barrierBox": "pinned", "contactEdit": "0.35"})",
         schottky_input({gaas},
                        [](SimulationInput& s) {
                            // The same field that holds a bias in volts for a Schottky contact is
                            // read as an energy in eV here, and it has no fallback: left blank, it
                            // stops the run, as the next case shows.
                            s.boundary = BoundaryConditions(BoundaryType::PINNED,
                                                            {.surface_pinning_eV = 0.35});
                        })},
        {"pinned without value",
         {kGaAs},
         R"({"barrierBox": "pinned", "contactEdit": ""})",
         InputProblem{"Missing value", "Surface pinning value (eV) not entered."}},
        {"surface charge",
         {kGaAs},
         R"({"barrierBox": "surface charge", "contactEdit": "1e12"})",
         schottky_input({gaas},
                        [](SimulationInput& s) {
                            // Scientific notation is accepted in the field, whereas "NaN" in the
                            // next case is refused as not being a number.
                            s.boundary = BoundaryConditions(BoundaryType::S_CHARGE,
                                                            {.surface_ns_cm2 = 1e12});
                        })},
        {"surface charge not a number",
         {kGaAs},
         R"({"barrierBox": "surface charge", "contactEdit": "NaN"})",
         bad("Surface electron sheet density (cm^-2) must be a number (got 'NaN').")},

        // Options.
        {"Schrodinger region in Angstroms with feedback",
         {kGaAs},
         R"({"schQuantBox": true, "schStartEdit": "20", "schEndEdit": "60", "schMeshEdit": "5", "schScaleBox": "Angstroms", "schFeedbackBox": true})",
         schottky_input({gaas},
                        [](SimulationInput& s) {
                            s.options.enable_schrodinger = true;
                            // The scale box applies to the mesh alone: start and end stay 20 and
                            // 60 nm although Angstroms is chosen, while the mesh of 5 Angstroms
                            // becomes 0.5 nm.
                            s.options.schrodinger_start_nm = 20.0;
                            s.options.schrodinger_stop_nm = 60.0;
                            s.options.schrodinger_mesh_nm = 0.5;
                            s.options.quantum_self_consistent = true;
                        })},
        {"Schrodinger mesh in nanometres",
         {kGaAs},
         R"({"schQuantBox": true, "schStartEdit": "0", "schEndEdit": "30", "schMeshEdit": "0.2", "schScaleBox": "Nanometers"})",
         schottky_input({gaas},
                        [](SimulationInput& s) {
                            // With Nanometers chosen the mesh is taken as typed. The start of 0 is
                            // not set here because it equals what the options hold by default.
                            s.options.enable_schrodinger = true;
                            s.options.schrodinger_stop_nm = 30.0;
                            s.options.schrodinger_mesh_nm = 0.2;
                        })},
        {"Schrodinger mesh zero",
         {kGaAs},
         R"({"schQuantBox": true, "schStartEdit": "0", "schEndEdit": "30", "schMeshEdit": "0"})",
         bad("Schrodinger mesh must be greater than zero.")},
        {"Schrodinger mesh negative",
         {kGaAs},
         R"({"schQuantBox": true, "schStartEdit": "0", "schEndEdit": "30", "schMeshEdit": "-1", "schScaleBox": "Nanometers"})",
         bad("Schrodinger mesh must be greater than zero.")},
        {"Schrodinger start missing",
         {kGaAs},
         R"({"schQuantBox": true, "schStartEdit": "", "schEndEdit": "30", "schMeshEdit": "1"})",
         InputProblem{"Missing value", "Schrodinger start not entered."}},
        {"Schrodinger fields unread while off",
         {kGaAs},
         R"({"schStartEdit": "abc", "schFeedbackBox": true})",
         schottky_input({gaas})},
        {"temperature zero",
         {kGaAs},
         R"({"temperatureEdit": "0"})",
         bad("Temperature must be greater than zero.")},
        {"temperature missing",
         {kGaAs},
         R"({"temperatureEdit": ""})",
         InputProblem{"Missing value", "Temperature (K) not entered."}},
        {"temperature infinite",
         {kGaAs},
         R"({"temperatureEdit": "inf"})",
         bad("Temperature (K) must be a number (got 'inf').")},
        {"freeze minority",
         {kGaAs},
         R"({"carrierBox": "freeze minority"})",
         schottky_input({gaas}, [](SimulationInput& s) { s.boundary.freeze_minority = true; })},
        {"no holes",
         {kGaAs},
         R"({"carrierBox": "no holes"})",
         schottky_input({gaas}, [](SimulationInput& s) { s.options.include_holes = false; })},
        {"no electrons",
         {kGaAs},
         R"({"carrierBox": "no electrons"})",
         schottky_input({gaas}, [](SimulationInput& s) { s.options.include_electrons = false; })},
        {"switches and mesh spacing",
         {kGaAs},
         R"({"ionisedButton": true, "directBox": true, "meshDxCombo": "0.25 nm", "temperatureEdit": " 77 "})",
         schottky_input({gaas},
                        [](SimulationInput& s) {
                            s.options.fully_ionized = true;
                            s.options.use_direct_gap = true;
                            // The entry of the mesh combo includes its unit, so "0.25 nm" has to
                            // arrive as the number 0.25.
                            s.options.mesh_dx_nm = 0.25;
                            // Blanks around the typed temperature are dropped before it is read.
                            s.options.temperature_K = 77.0;
                        })},

        // The order of the checks.
        {"table before form",
         {{"GaAs", "x"}},
         R"({"temperatureEdit": ""})",
         bad("Row 1: Thickness (nm) must be a number (got 'x').")},
        {"boundary before temperature",
         {kGaAs},
         R"({"barrierBox": "pinned", "contactEdit": "", "temperatureEdit": "0"})",
         InputProblem{"Missing value", "Surface pinning value (eV) not entered."}},
    };
}

TEST(DocumentRun, DocumentsGiveTheirInputOrOneBox) {
    for (const DocumentCase& c : document_cases()) {
        SCOPED_TRACE(c.name);
        // Each case goes the whole way from document to input, so a case also depends on the
        // reading of the form and not just on the cells it is about.
        const DocumentRun run = build_document_run(UIStructureDoc(c.rows, parse_json(c.form)));
        // Guards the table itself: a misspelt combo text in a case would fall back to a default
        // with a notice, and the case would then pass or fail for the wrong reason.
        for (const RunMessage& notice : run.notices)
            EXPECT_NE(notice.title, "Unrecognised settings in file") << notice.text;
        if (const auto* expected = std::get_if<SimulationInput>(&c.expected)) {
            // The message is evaluated only when the assertion fails, which is when problem is
            // expected to hold the box. A failure here leaves the test, so later cases are not
            // run.
            ASSERT_TRUE(run.input) << run.problem->title << ": " << run.problem->text;
            EXPECT_FALSE(run.problem);
            // Compared as one condition so that a mismatch prints both inputs through describe,
            // which makes the differing field easy to find.
            EXPECT_TRUE(*run.input == *expected) << describe(*run.input) << "\nexpected\n"
                                                 << describe(*expected);
        } else {
            EXPECT_FALSE(run.input);
            // An empty optional is unequal to any problem, so this also fails when the run reports
            // nothing.
            EXPECT_EQ(run.problem, std::get<InputProblem>(c.expected));
        }
    }
}

TEST(DocumentRun, CellsAreTheTablesAfterOpeningAndReading) {
    // The first row has ten cells, two more than the table shows, and a material typed in lower
    // case. The substrate row has three cells and a name spelt with blanks.
    const DocumentRun run = build_document_run(
        UIStructureDoc({{"gaas", "10", "", "", "1e17", "", "", "", "lifetime", "extra"},
                        {"substrate: al ga as", "", "30"}},
                       parse_json("{}")));
    ASSERT_TRUE(run.input) << run.problem->text;
    // Rows cut to the table's columns; the names the reading wrote in stand in the cells.
    EXPECT_EQ(run.cells, (TableCells{{"GaAs", "10", "", "", "1e17", "", "", ""},
                                     {"substrate: al ga as", "", "30"}}));
    // A document without rows still gives one row, the bare substrate marker.
    EXPECT_EQ(document_cells(UIStructureDoc({}, parse_json("{}"))), (TableCells{{"substrate"}}));
    // The second argument is the number of columns to keep, so a row of three is cut to two.
    EXPECT_EQ(document_cells(UIStructureDoc({{"a", "b", "c"}}, parse_json("{}")), 2),
              (TableCells{{"a", "b"}}));
}

TEST(DocumentRun, SettingsNoComboCarriesAreOneNoticeAndTheRunGoesOn) {
    // Combo texts are matched with their case, so "Ohmic" is not the known "ohmic"; "3 nm" is no
    // entry of the mesh combo. The temperature is valid and shows that the other settings are
    // still used.
    const DocumentRun run = build_document_run(UIStructureDoc(
        {kGaAs},
        parse_json(R"({"barrierBox": "Ohmic", "meshDxCombo": "3 nm", "temperatureEdit": "77"})")));
    ASSERT_EQ(run.notices.size(), 1u);
    EXPECT_EQ(run.notices[0].title, "Unrecognised settings in file");
    // Both refused entries share one notice, listed with the label of the field and the text found
    // in the file.
    EXPECT_EQ(run.notices[0].text,
              unrecognised_settings_text(
                  {"Surface boundary condition: “Ohmic”", "Mesh spacing: “3 nm”"}));
    ASSERT_TRUE(run.input);
    // An unrecognised boundary leaves the form's default in place, and the spacing likewise stays
    // at 0.5 nm below.
    EXPECT_EQ(run.input->boundary.bc_type, BoundaryType::SCHOTTKY);
    EXPECT_EQ(run.input->options.temperature_K, 77.0);
    EXPECT_EQ(run.choices.dx_nm, 0.5);
}

TEST(DocumentRun, ChoicesAndCvSettingsOfTheRun) {
    // Changes a different setting than defaults does, so a run that took the wrong source would
    // show up in the comparison.
    CVSettings from_file;
    from_file.v_stop = -2.0;
    CVSettings defaults;
    defaults.v_step = -0.1;
    // What the C-V settings dialog opens with when nothing gives it settings.
    CVSettings dialogs_own;
    // Expected just for the settings of the sweep. The run's cv_settings stay a plain CVSettings{}
    // in that case, so the two results differ on purpose.
    dialogs_own.v_stop = -2.0;
    // The settings as the sweep runs them: the form's barrier (0.7 eV) for the Schottky contact.
    const auto swept = [](CVSettings s) {
        // Works on its own copy, so from_file and dialogs_own can be used elsewhere in the table
        // without the barrier.
        s.schottky_barrier_height_eV = 0.7;
        return s;
    };
    Json with_cv = parse_json(R"({"cvButton": true, "meshDxCombo": "0.25 nm"})");
    // Goes through to_dict and to_json, so the form holds the settings as a nested object, the
    // same shape as the hand-written cv_settings of the next sweep case.
    with_cv["cv_settings"] = to_json(from_file.to_dict());
    const struct {
        const char* name;
        Json form;
        // What the caller offers as C-V settings when the document has none of its own. Settings
        // in the document replace them completely: the expected result is from_file, not a blend
        // with defaults.
        std::optional<CVSettings> defaults;
        RunChoices choices;
        CVSettings cv;
        // Stays true when one entry of the document's settings cannot be read, as with v_step
        // "fast": v_stop is still taken from the document and v_step is expected at its plain
        // CVSettings value.
        bool cv_from_document;
        // Empty for the cases that do not sweep; the sweep settings and the notice about the
        // barrier are then not checked.
        std::optional<CVSettings> sweep;
        const char* refused = nullptr;  // the entry the run lists as unrecognised
    } cases[] = {
        {"one solve at the default spacing", parse_json("{}"), defaults, {}, defaults, false},
        {"a C-V sweep with the document's settings",
         with_cv,
         defaults,
         {.cv_sweep = true, .dx_nm = 0.25},
         from_file,
         true,
         swept(from_file)},
        {"a setting that does not read gives way alone",
         parse_json(R"({"cvButton": "yes", "cv_settings": {"v_step": "fast", "v_stop": -2.0}})"),
         defaults,
         {.cv_sweep = true},
         from_file,
         true,
         swept(from_file),
         "C-V setting v_step: “fast”"},
        {"without defaults the dialog's own values",
         parse_json(R"({"cvButton": true})"),
         std::nullopt,
         {.cv_sweep = true},
         CVSettings{},
         false,
         swept(dialogs_own)},
        {"bound states",
         parse_json(
             R"({"schQuantBox": true, "schEndEdit": "5", "schMeshEdit": "1", "meshDxCombo": "1.0 nm"})"),
         defaults,
         {.bound_states = true, .dx_nm = 1.0},
         defaults,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DocumentRun run =
            build_document_run(UIStructureDoc({kGaAs}, c.form), {.cv_defaults = c.defaults});
        ASSERT_TRUE(run.input) << run.problem->text;
        EXPECT_EQ(run.choices.cv_sweep, c.choices.cv_sweep);
        EXPECT_EQ(run.choices.bound_states, c.choices.bound_states);
        EXPECT_EQ(run.choices.dx_nm, c.choices.dx_nm);
        // The spacing is held twice, in the choices and in the solver's options, and the two must
        // agree.
        EXPECT_EQ(run.input->options.mesh_dx_nm, c.choices.dx_nm);
        EXPECT_EQ(run.cv_settings, c.cv);
        EXPECT_EQ(run.cv_settings_from_document, c.cv_from_document);
        if (c.sweep) {
            EXPECT_EQ(run.sweep_settings.to_dict(), c.sweep->to_dict());
            // The barrier the settings held gave way to the form's, and the run says so.
            ASSERT_EQ(run.notices.size(), c.refused ? 2u : 1u);
            // The notice about the barrier comes last, after the one about unrecognised entries if
            // there is one, which makes two notices in that case. The size check before it keeps
            // back() from being called on an empty list.
            const RunMessage& fitted = run.notices.back();
            EXPECT_EQ(fitted.title, "C-V settings");
            EXPECT_NE(fitted.text.find("0.7 eV from the structure"), std::string::npos)
                << fitted.text;
        }
        if (c.refused) {
            // Ends the test before the index below could reach into an empty list.
            ASSERT_FALSE(run.notices.empty());
            EXPECT_EQ(run.notices[0].title, "Unrecognised settings in file");
            EXPECT_NE(run.notices[0].text.find(c.refused), std::string::npos)
                << run.notices[0].text;
        }
    }
}

TEST(DocumentRun, SettingsTheCvDialogRefusesAreTheBoxOfASweep) {
    // The step is a valid number, so it is read without complaint and refused afterwards for its
    // size. That differs from the text "fast" above, which gives way with a notice and lets the
    // run go on.
    const char* form = R"({"cvButton": true, "cv_settings": {"v_step": 1e-9}})";
    const DocumentRun run = build_document_run(UIStructureDoc({kGaAs}, parse_json(form)));
    EXPECT_FALSE(run.input);
    ASSERT_TRUE(run.problem);
    EXPECT_EQ(run.problem->title, "Invalid C-V setting");
    // Checks the wording up to the limit and leaves its value out, so the test does not fix that
    // number.
    EXPECT_NE(run.problem->text.find("V step must be at least"), std::string::npos)
        << run.problem->text;
    // Without the sweep the settings are never read.
    Json off = parse_json(form);
    off["cvButton"] = false;
    EXPECT_TRUE(build_document_run(UIStructureDoc({kGaAs}, off)).input);
}

// Every delivered example, in the order of its folder's listing.
std::vector<std::filesystem::path> delivered_examples() {
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(
             std::filesystem::path(LAMINODE_RUNTIME_DIR) / "structures"))
        if (entry.path().extension() == ".pjson") paths.push_back(entry.path());
    // The order in which a directory iterator visits entries is unspecified, so sorting is what
    // makes the order of the runs repeatable.
    std::sort(paths.begin(), paths.end());
    return paths;
}

// All that a Run of the document gives, as the result files hold it.
std::string outcome_text(const std::filesystem::path& document) {
    const std::string materials = std::string(LAMINODE_RUNTIME_DIR) + "/materials.json";
    // The same materials file is given to the build and to the solve, so layer names and material
    // data come from one source.
    DocumentRun run = build_document_run(load_structure(document), {.materials_path = materials});
    const RunOutcome outcome = run_document(run, materials);
    // A sweep fills cv and is compared by its curve together with the solver output in out0; a
    // single solve has no curve and is compared by its output alone.
    if (outcome.cv) return cv_points_csv(*outcome.cv) + solver_output_text(*outcome.cv->out0);
    return solver_output_text(*outcome.out);
}

// The solves of a process keep no record that a later solve starts from, so a document gives
// the same numbers whatever ran before it.
TEST(DocumentRun, DocumentsRunInOneProcessInBothOrdersGiveTheSameResults) {
    const std::vector<std::filesystem::path> examples = delivered_examples();
    // With no examples found both loops below would pass without running anything, so a minimum
    // number is required first.
    ASSERT_GE(examples.size(), 6u);
    std::map<std::filesystem::path, std::string> forward;
    for (const auto& path : examples) forward[path] = outcome_text(path);
    // Backwards, a document meets other predecessors: for A, B, C the first pass starts with A on
    // a fresh process, while the second runs it last, after the others have been solved. State
    // left behind by a solve would then change its text.
    for (auto it = examples.rbegin(); it != examples.rend(); ++it) {
        SCOPED_TRACE(it->filename().string());
        // The texts must match exactly, with no numeric tolerance. Reading through at() throws for
        // a path that was not run in the first pass instead of comparing with an empty text.
        EXPECT_EQ(outcome_text(*it), forward.at(*it));
    }
}

}  // namespace
}  // namespace laminode
