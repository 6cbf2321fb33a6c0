#include <gtest/gtest.h>

#include <QTableWidget>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "model/structure_grammar.h"
#include "orchestration/solver_adapter.h"
#include "ui/main/editor_fixture.h"

namespace laminode {
namespace {

using testing::cell_texts;
using testing::describe;
using testing::EditorTest;
using testing::type_rows;
using testing::TypedRows;

struct Box {
    std::string title;
    std::string text;
};

using FormSetting = std::function<void(MainWindow&)>;

// A typed table with the form settings made before the build, and what the build gives.
struct TypedTable {
    std::string name;
    TypedRows rows;
    std::vector<FormSetting> form;
    std::variant<SimulationInput, Box> expected;
};

// The input the fixed form defaults give: Schottky barrier 0.7 eV, no bias, 300 K.
SimulationInput schottky_input(std::vector<LayerInput> layers,
                               const std::function<void(SimulationInput&)>& change = {}) {
    SimulationInput sim(std::move(layers),
                        BoundaryConditions(BoundaryType::SCHOTTKY,
                                           {.barrier_height_eV = 0.7, .contact_voltage_V = 0.0}),
                        SimulationOptions{.fully_ionized = false, .schrodinger_mesh_nm = 0.0});
    if (change) change(sim);
    return sim;
}

// The boundary kind chosen as a user does, then the fields typed.
FormSetting kind(const char* key, std::optional<const char*> value = std::nullopt,
                 std::optional<const char*> barrier = std::nullopt) {
    return [=](MainWindow& w) {
        w.ui.barrierBox->setCurrentText(key);
        if (value) w.ui.contactEdit->setPlainText(*value);
        if (barrier) w.ui.heightEdit->setPlainText(*barrier);
    };
}

FormSetting cv_on() {
    return [](MainWindow& w) { w.ui.cvButton->setChecked(true); };
}

FormSetting text_of(QPlainTextEdit* Ui_MainWindow::*field, const char* text) {
    return [=](MainWindow& w) { (w.ui.*field)->setPlainText(text); };
}

FormSetting schrodinger(const char* start, const char* stop, const char* mesh, int unit = 0) {
    return [=](MainWindow& w) {
        w.ui.schQuantBox->setChecked(true);
        w.ui.schStartEdit->setPlainText(start);
        w.ui.schEndEdit->setPlainText(stop);
        w.ui.schMeshEdit->setPlainText(mesh);
        w.ui.schScaleBox->setCurrentIndex(unit);
    };
}

FormSetting carriers(const char* mode) {
    return [=](MainWindow& w) { w.ui.carrierBox->setCurrentText(mode); };
}

// Column texts of one row: material, thickness, fraction, p, n, depth, mobility, contact.
std::vector<std::string> with_contact(std::vector<std::string> cells, const char* volts) {
    cells.resize(8);
    cells[7] = volts;
    return cells;
}

const std::vector<std::string> kGaAs = {"GaAs", "10"};

Box bad(std::string text) { return {"Bad value", std::move(text)}; }
Box contacts(std::string text) { return {"Contacts problem", std::move(text)}; }

std::string unknown_material_text(const std::string& typed) {
    std::string names;
    for (const auto& name : known_material_names(*_material_alias_map())) {
        if (!names.empty()) names += ", ";
        names += name;
    }
    return "Material '" + typed +
           "' not recognised.\nTip: check spelling/case. Known examples include: " + names;
}

std::vector<TypedTable> table_cases() {
    const std::string note20 = *_material_model_note("InGaAs", 0.2);
    const LayerInput gaas("GaAs", 10.0);
    const auto terminals = [](std::optional<double> top, std::optional<double> rear) {
        return [=](SimulationInput& s) {
            s.top_contact_V = top;
            s.bottom_contact_V = rear;
            s.boundary = BoundaryConditions(BoundaryType::OHMIC, {.contact_voltage_V = 0.0});
        };
    };
    return {
        // Cells, names and graded values.
        {"plain layer",
         {{"GaAs", " 100 ", "", "", "1e17"}},
         {},
         schottky_input({LayerInput("GaAs", 100.0, {.Nd_cm3 = 1e17})})},
        {"alias spellings",
         {{"al ga as", "20", "30"}, {"GAAS", "50"}},
         {},
         schottky_input(
             {LayerInput("AlGaAs", 20.0, {.alloy_fraction = 0.3}), LayerInput("GaAs", 50.0)})},
        {"graded composition and doping",
         {{"AlGaAs", "20", "20/35", "", "1e18/1e17"}},
         {},
         schottky_input({LayerInput("AlGaAs", 20.0,
                                    {.alloy_fraction = 0.35,
                                     .alloy_fraction_end = 0.2,
                                     .alloy_grad_mode = "lin",
                                     .Nd_cm3 = 1e17,
                                     .Nd_cm3_end = 1e18,
                                     .Nd_grad_mode = "ln"})})},
        {"explicit modes",
         {{"AlGaAs", "20", "20/35 LN", "1e18/0 lin", "", "", "abc"}},
         {},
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
         {},
         bad("Row 1: invalid alloy fraction '30/0 ln'. Log gradient requires positive start and "
             "end values Use a linear alloy gradient to reach 0%, e.g. '30/0 lin'.")},
        {"blank composition cell",
         {{"GaAs", "10", "   "}},
         {},
         bad("Row 1: invalid alloy fraction ''. Empty value")},
        {"composition not a number",
         {{"AlGaAs", "10", "inf"}},
         {},
         bad("Row 1: invalid alloy fraction 'inf'. 'inf' is not a number")},
        {"logarithmic doping to zero",
         {{"GaAs", "10", "", "1e18/0"}},
         {},
         bad("Row 1: invalid p-doping '1e18/0'.")},
        {"n doping not a number",
         {kGaAs, {"GaAs", "10", "", "", "nan"}},
         {},
         bad("Row 2: invalid n-doping 'nan'.")},
        {"skipped rows count in row numbers",
         {{}, {"", "5", "", "1e17"}, {"  ", "1"}, {"GaAs"}},
         {},
         Box{"Missing value", "Row 4: Thickness (nm) not entered."}},
        {"thickness with a decimal comma",
         {{"GaAs", "1,5"}},
         {},
         bad("Row 1: Thickness (nm) must be a number (got '1,5').")},
        {"thickness with digit separators",
         {{"GaAs", "1_000"}},
         {},
         bad("Row 1: Thickness (nm) must be a number (got '1_000').")},
        {"alloy without composition",
         {{"AlGaAs", "10"}},
         {},
         Box{"Missing value", "Row 1: Mole fraction x (%) missing for AlGaAs."}},
        {"binary keeps a composition",
         {{"GaAs", "10", "12"}},
         {},
         schottky_input({LayerInput("GaAs", 10.0, {.alloy_fraction = 0.12})})},
        {"unknown material",
         {kGaAs, {"unobtainium", "10"}},
         {},
         Box{"Unknown material", unknown_material_text("unobtainium")}},
        {"near miss of the substrate word",
         {{"substrates", "10"}},
         {},
         Box{"Unknown material", unknown_material_text("substrates")}},
        {"generic InGaAs notes",
         {{"InGaAs", "5", "20"}, {"ingaas", "5", "30"}},
         {},
         schottky_input(
             {LayerInput("InGaAs", 5.0, {.alloy_fraction = 0.2}),
              LayerInput("InGaAs", 5.0, {.alloy_fraction = 0.3})},
             [&](SimulationInput& s) { s.extensions.set("material_notes", StringList{note20}); })},

        // Default doping, mobility, dopant depth and contact columns.
        {"material default doping",
         {{"PGaN", "10", "", "", "", "", "150"}},
         {},
         schottky_input({LayerInput("PGaN", 10.0, {.Na_cm3 = 1e19, .mu_p_cm2Vs = 150.0})})},
        {"zero typed keeps the default away",
         {{"PGaN", "10", "", "0"}},
         {},
         schottky_input({LayerInput("PGaN", 10.0)})},
        {"default doping switched off",
         {{"PGaN", "10"}},
         {[](MainWindow& w) { w.material_doping_checkbox->setChecked(false); }},
         schottky_input({LayerInput("PGaN", 10.0)})},
        {"mobility goes by the doping",
         {{"GaAs", "10", "", "", "1e17", "0.006", "8000"},
          {"GaAs", "10", "", "1e17", "", "", "400"},
          {"GaAs", "10", "", "", "", "", "not read"}},
         {},
         schottky_input(
             {LayerInput("GaAs", 10.0,
                         {.Nd_cm3 = 1e17, .dopant_depth_eV = 0.006, .mu_n_cm2Vs = 8000.0}),
              LayerInput("GaAs", 10.0, {.Na_cm3 = 1e17, .mu_p_cm2Vs = 400.0}), gaas})},
        {"electron mobility not a number",
         {{"GaAs", "10", "", "", "1e17", "", "fast"}},
         {},
         bad("Row 1: Electron mobility must be a number (got 'fast').")},
        {"hole mobility not a number",
         {{"GaAs", "10", "", "1e17", "", "", "1e3.5"}},
         {},
         bad("Row 1: Hole mobility must be a number (got '1e3.5').")},
        {"dopant depth not a number",
         {{"GaAs", "10", "", "", "1e17", "6 meV"}},
         {},
         bad("Row 1: Dopant depth (eV) must be a number (got '6 meV').")},
        {"both doping types",
         {{"GaAs", "10", "", "1e17", "1e17"}},
         {},
         Box{"Warning", "Simultaneous n and p doping not possible"}},
        {"contact voltage not a number",
         {with_contact(kGaAs, "abc")},
         {},
         bad("Row 1: Layer voltage must be a number (got 'abc').")},

        // Repeat blocks.
        {"nested repeat blocks",
         {{"2*{"}, {"GaAs", "5"}, {" 3 * {"}, {"AlGaAs", "2", "30"}, {"}"}, {"GaAs", "1"}, {"}"}},
         {},
         [] {
             const LayerInput a("GaAs", 5.0), b("AlGaAs", 2.0, {.alloy_fraction = 0.3}),
                 d("GaAs", 1.0);
             return schottky_input({a, b, b, b, d, a, b, b, b, d});
         }()},
        {"unbalanced repeat markers",
         {{"2*{"}, kGaAs},
         {},
         bad("Repeat markers not balanced (missing '}').")},
        {"marker that opens nothing",
         {{"x{"}, kGaAs, {"}"}},
         {},
         bad("Row 1: 'x{' is not a repeat opener; write a count, '*' and '{', e.g. '3*{'.")},
        {"huge repeat count",
         {{"1000000000*{"}, kGaAs, {"}"}},
         {},
         bad("The structure has more than 10000 layers once its repeat blocks are expanded.")},
        {"only markers and a blank substrate",
         {{"substrate"}, {"2*{"}, {"}"}},
         {},
         Box{"Missing structure", "No physical layers were entered."}},
        {"empty table", {}, {}, Box{"Missing structure", "No physical layers were entered."}},

        // Substrate rows.
        {"named substrate",
         {{"GaAs", "100", "", "", "1e17"}, {"Substrate : gaas", "", "", "", "1e18"}},
         {},
         schottky_input(
             {LayerInput("GaAs", 100.0, {.Nd_cm3 = 1e17})},
             [](SimulationInput& s) { s.substrate = SubstrateInput("GaAs", {.Nd_cm3 = 1e18}); })},
        {"open rear above a layer and a blank marker",
         {{"substrate: open", "", "", "1e18", "1e18"}, kGaAs, {"SUBSTRATE"}},
         {},
         schottky_input(
             {gaas},
             [](SimulationInput& s) { s.substrate = SubstrateInput("", {.rear_open = true}); })},
        {"two named substrates",
         {kGaAs, {"substrate: GaAs"}, {"substrate: open"}},
         {},
         Box{"Duplicate substrate", "Only one substrate metadata row is allowed."}},
        {"substrate without a name",
         {kGaAs, {"substrate:"}},
         {},
         Box{"Missing value", "Row 2: substrate material missing after ':'."}},

        // Contact voltages and terminals.
        {"contact bias from the first and last layer",
         {with_contact(kGaAs, "0.5"), kGaAs, with_contact(kGaAs, "-0.2")},
         {kind("contact bias")},
         schottky_input({gaas, gaas, gaas}, terminals(0.5, -0.2))},
        {"rear terminal from the substrate row",
         {with_contact(kGaAs, "0.5"), kGaAs, with_contact({"substrate: GaAs"}, "1.0")},
         {kind("contact bias")},
         schottky_input({gaas, gaas},
                        [&](SimulationInput& s) {
                            terminals(0.5, 1.0)(s);
                            s.substrate = SubstrateInput("GaAs", {.contact_voltage_V = 1.0});
                        })},
        {"one layer with the substrate's rear contact",
         {with_contact(kGaAs, "0.3"), with_contact({"substrate: GaAs"}, "1.0")},
         {kind("contact bias")},
         schottky_input({gaas},
                        [&](SimulationInput& s) {
                            terminals(0.3, 1.0)(s);
                            s.substrate = SubstrateInput("GaAs", {.contact_voltage_V = 1.0});
                        })},
        {"one layer is both terminals",
         {with_contact(kGaAs, "0.3")},
         {kind("contact bias", "")},
         schottky_input({gaas}, terminals(0.3, 0.3))},
        {"contact on an inner layer",
         {kGaAs, with_contact(kGaAs, "0.1"), kGaAs},
         {kind("pinned")},
         contacts("Contact voltages are only allowed on the first and last physical layers.")},
        {"three contact layers",
         {with_contact(kGaAs, "0"), with_contact(kGaAs, "0.1"), with_contact(kGaAs, "0.2")},
         {},
         contacts("Only the first and last physical layers may have contact voltages.")},
        {"repeated contact row",
         {{"3*{"}, with_contact(kGaAs, "0.1"), {"}"}},
         {},
         contacts("Only the first and last physical layers may have contact voltages.")},
        {"rear contact on the last layer and the substrate",
         {kGaAs, with_contact(kGaAs, "0.1"), with_contact({"substrate: GaAs"}, "0.2")},
         {kind("contact bias")},
         contacts("Use either the last physical layer or the substrate row for the rear contact "
                  "voltage, not both.")},
        {"contact bias without a rear contact",
         {with_contact(kGaAs, "0.3"), kGaAs},
         {kind("contact bias")},
         contacts("Contact bias mode requires a top contact on the first physical layer and a "
                  "rear contact on either the last physical layer or the substrate row.")},
        {"C-V sweep without a rear contact",
         {with_contact(kGaAs, "0.3"), kGaAs},
         {kind("contact bias"), cv_on()},
         schottky_input({gaas, gaas},
                        [&](SimulationInput& s) {
                            terminals(0.3, std::nullopt)(s);
                            s.options.enable_cv = true;
                        })},
        {"C-V sweep keeps inner contacts",
         {kGaAs, with_contact(kGaAs, "0.1"), kGaAs},
         {cv_on()},
         schottky_input({gaas, LayerInput("GaAs", 10.0, {.Ef_eV = 0.1}), gaas},
                        [](SimulationInput& s) { s.options.enable_cv = true; })},
        {"Schottky drops the contact voltages",
         {with_contact(kGaAs, "0.5"), with_contact(kGaAs, "-0.5")},
         {},
         schottky_input({gaas, gaas})},

        // Boundary kinds.
        {"Schottky with bias",
         {kGaAs},
         {kind("schottky", "-0.25", "0.85")},
         schottky_input({gaas},
                        [](SimulationInput& s) {
                            s.boundary = BoundaryConditions(
                                BoundaryType::SCHOTTKY,
                                {.barrier_height_eV = 0.85, .contact_voltage_V = -0.25});
                        })},
        {"Schottky without barrier",
         {kGaAs},
         {kind("schottky", "", " ")},
         Box{"Missing value", "Schottky barrier Phi_Bn (eV) not entered."}},
        {"Schottky bias not a number",
         {kGaAs},
         {kind("schottky", "0.1V")},
         bad("Schottky bias Vtop-Vrear (V) must be a number (got '0.1V').")},
        {"ohmic",
         {kGaAs},
         {kind("ohmic")},
         schottky_input({gaas},
                        [](SimulationInput& s) {
                            s.boundary =
                                BoundaryConditions(BoundaryType::OHMIC, {.contact_voltage_V = 0.0});
                        })},
        {"pinned",
         {kGaAs},
         {kind("pinned", "0.35")},
         schottky_input({gaas},
                        [](SimulationInput& s) {
                            s.boundary = BoundaryConditions(BoundaryType::PINNED,
                                                            {.surface_pinning_eV = 0.35});
                        })},
        {"pinned without value",
         {kGaAs},
         {kind("pinned", "")},
         Box{"Missing value", "Surface pinning value (eV) not entered."}},
        {"surface charge",
         {kGaAs},
         {kind("surface charge", "1e12")},
         schottky_input({gaas},
                        [](SimulationInput& s) {
                            s.boundary = BoundaryConditions(BoundaryType::S_CHARGE,
                                                            {.surface_ns_cm2 = 1e12});
                        })},
        {"surface charge not a number",
         {kGaAs},
         {kind("surface charge", "NaN")},
         bad("Surface electron sheet density (cm^-2) must be a number (got 'NaN').")},

        // Options.
        {"Schrodinger region in Angstroms with feedback",
         {kGaAs},
         {schrodinger("20", "60", "5"),
          [](MainWindow& w) { w.ui.schFeedbackBox->setChecked(true); }},
         schottky_input({gaas},
                        [](SimulationInput& s) {
                            s.options.enable_schrodinger = true;
                            s.options.schrodinger_start_nm = 20.0;
                            s.options.schrodinger_stop_nm = 60.0;
                            s.options.schrodinger_mesh_nm = 0.5;
                            s.options.quantum_self_consistent = true;
                        })},
        {"Schrodinger mesh in nanometres",
         {kGaAs},
         {schrodinger("0", "30", "0.2", 1)},
         schottky_input({gaas},
                        [](SimulationInput& s) {
                            s.options.enable_schrodinger = true;
                            s.options.schrodinger_stop_nm = 30.0;
                            s.options.schrodinger_mesh_nm = 0.2;
                        })},
        {"Schrodinger mesh zero",
         {kGaAs},
         {schrodinger("0", "30", "0")},
         bad("Schrodinger mesh must be greater than zero.")},
        {"Schrodinger mesh negative",
         {kGaAs},
         {schrodinger("0", "30", "-1", 1)},
         bad("Schrodinger mesh must be greater than zero.")},
        {"Schrodinger start missing",
         {kGaAs},
         {schrodinger("", "30", "1")},
         Box{"Missing value", "Schrodinger start not entered."}},
        {"Schrodinger fields unread while off",
         {kGaAs},
         {text_of(&Ui_MainWindow::schStartEdit, "abc"),
          [](MainWindow& w) { w.ui.schFeedbackBox->setChecked(true); }},
         schottky_input({gaas})},
        {"temperature zero",
         {kGaAs},
         {text_of(&Ui_MainWindow::temperatureEdit, "0")},
         bad("Temperature must be greater than zero.")},
        {"temperature missing",
         {kGaAs},
         {text_of(&Ui_MainWindow::temperatureEdit, "")},
         Box{"Missing value", "Temperature (K) not entered."}},
        {"temperature infinite",
         {kGaAs},
         {text_of(&Ui_MainWindow::temperatureEdit, "inf")},
         bad("Temperature (K) must be a number (got 'inf').")},
        {"freeze minority",
         {kGaAs},
         {carriers("freeze minority")},
         schottky_input({gaas}, [](SimulationInput& s) { s.boundary.freeze_minority = true; })},
        {"no holes",
         {kGaAs},
         {carriers("no holes")},
         schottky_input({gaas}, [](SimulationInput& s) { s.options.include_holes = false; })},
        {"no electrons",
         {kGaAs},
         {carriers("no electrons")},
         schottky_input({gaas}, [](SimulationInput& s) { s.options.include_electrons = false; })},
        {"switches and mesh spacing",
         {kGaAs},
         {[](MainWindow& w) {
             w.ui.ionisedButton->setChecked(true);
             w.ui.directBox->setChecked(true);
             w.ui.meshDxCombo->setCurrentText("0.25 nm");
             w.ui.temperatureEdit->setPlainText(" 77 ");
         }},
         schottky_input({gaas},
                        [](SimulationInput& s) {
                            s.options.fully_ionized = true;
                            s.options.use_direct_gap = true;
                            s.options.mesh_dx_nm = 0.25;
                            s.options.temperature_K = 77.0;
                        })},

        // The order of the checks.
        {"table before form",
         {{"GaAs", "x"}},
         {text_of(&Ui_MainWindow::temperatureEdit, "")},
         bad("Row 1: Thickness (nm) must be a number (got 'x').")},
        {"boundary before temperature",
         {kGaAs},
         {kind("pinned", ""), text_of(&Ui_MainWindow::temperatureEdit, "0")},
         Box{"Missing value", "Surface pinning value (eV) not entered."}},
    };
}

TEST_F(EditorTest, TypedTablesGiveTheirInputOrOneBox) {
    for (const TypedTable& c : table_cases()) {
        SCOPED_TRACE(c.name);
        window->_reset_form_to_defaults();
        window->material_doping_checkbox->setChecked(true);
        type_rows(table(), c.rows);
        for (const FormSetting& set : c.form) set(*window);
        dialogs_.boxes.clear();

        const std::optional<SimulationInput> sim = window->build_sim_input();
        if (const auto* expected = std::get_if<SimulationInput>(&c.expected)) {
            EXPECT_TRUE(dialogs_.boxes.empty()) << dialogs_.boxes.front().text.toStdString();
            ASSERT_TRUE(sim);
            EXPECT_TRUE(*sim == *expected) << describe(*sim) << "\nexpected\n"
                                           << describe(*expected);
        } else {
            const Box& box = std::get<Box>(c.expected);
            EXPECT_FALSE(sim);
            ASSERT_EQ(dialogs_.boxes.size(), 1u);
            EXPECT_EQ(dialogs_.boxes[0].icon, QMessageBox::Warning);
            EXPECT_EQ(dialogs_.boxes[0].title.toStdString(), box.title);
            EXPECT_EQ(dialogs_.boxes[0].text.toStdString(), box.text);
            EXPECT_EQ(dialogs_.boxes[0].text_format, Qt::PlainText);
        }
    }
}

TEST_F(EditorTest, ReadingRewritesNamesAndSetsNotesButKeepsEverythingElse) {
    type_rows(table(), {{"gaas", "10"},
                        {"InGaAs", "5", "20"},
                        {"GaAs", "10", "", "1e17", "1e17"},
                        {"substrate: GaAs"}});
    EXPECT_FALSE(window->build_sim_input());
    ASSERT_EQ(dialogs_.boxes.size(), 1u);
    EXPECT_EQ(dialogs_.boxes[0].title, "Warning");
    // The canonical name stands in the first row, written before the third was refused; the
    // doping cells of the refused row keep what the user typed.
    const TypedRows cells = cell_texts(table());
    EXPECT_EQ(cells[0][0], "GaAs");
    EXPECT_EQ(cells[2], (std::vector<std::string>{"GaAs", "10", "<none>", "1e17", "1e17", "<none>",
                                                  "<none>", "<none>"}));
    EXPECT_EQ(table().item(1, 0)->toolTip().toStdString(), *_material_model_note("InGaAs", 0.2));
    // The substrate row below the refused one was never reached, but the guidance gives its
    // cell the note all the same.
    EXPECT_EQ(table().item(3, 0)->toolTip().toStdString(), _substrate_reference_note());
}

TEST_F(EditorTest, RefusedTablesLeaveTheirCellsAsTyped) {
    const TypedRows typed = {
        {"GaAs", "10", "", "1e17", "", "", "", "abc"}, {"2*{"}, {"AlGaAs", "1e3", "nan"}};
    type_rows(table(), typed);
    const TypedRows before = cell_texts(table());
    EXPECT_FALSE(window->build_sim_input());
    EXPECT_EQ(cell_texts(table()), before);
}

// The 2DEG stack of the orchestration tests, typed as a user would, solves to the same
// output as the stack built in code.
TEST_F(EditorTest, TypedHeterostructureSolvesLikeTheStackBuiltInCode) {
    type_rows(table(), {{"AlGaAs", "35", "30", "", "2e18"},
                        {"AlGaAs", "10", "30", "0"},
                        {"GaAs", "300", "", "1e15"},
                        {"substrate"}});
    window->ui.heightEdit->setPlainText("0.8");
    window->ui.schQuantBox->setChecked(true);
    window->ui.schStartEdit->setPlainText("40");
    window->ui.schEndEdit->setPlainText("140");
    window->ui.schMeshEdit->setPlainText("1");
    window->ui.schScaleBox->setCurrentText("Angstroms");
    window->ui.schFeedbackBox->setChecked(true);
    window->ui.ionisedButton->setChecked(true);
    std::optional<SimulationInput> typed = window->build_sim_input();
    ASSERT_TRUE(typed) << dialogs_.boxes.at(0).text.toStdString();

    SimulationInput built({LayerInput("AlGaAs", 35.0, {.alloy_fraction = 0.3, .Nd_cm3 = 2e18}),
                           LayerInput("AlGaAs", 10.0, {.alloy_fraction = 0.3}),
                           LayerInput("GaAs", 300.0, {.Na_cm3 = 1e15})},
                          BoundaryConditions(BoundaryType::SCHOTTKY,
                                             {.barrier_height_eV = 0.8, .contact_voltage_V = 0.0}),
                          {.fully_ionized = true,
                           .enable_schrodinger = true,
                           .schrodinger_start_nm = 40.0,
                           .schrodinger_stop_nm = 140.0,
                           .schrodinger_mesh_nm = 0.1,
                           .quantum_self_consistent = true});
    EXPECT_TRUE(*typed == built) << describe(*typed);

    const RunOptions run{.dx_nm = window->_selected_mesh_dx_nm()};
    const ValueMap from_table = run_vurazez(*typed, run);
    const ValueMap from_code = run_vurazez(built, run);
    for (const char* key : {"x_nm", "Ec_eV", "Ev_eV", "n_m3", "p_m3", "Efield_Vpcm"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(from_table.get_array(key), from_code.get_array(key));
    }
    ASSERT_TRUE(from_table.contains("schrodinger"));
    EXPECT_EQ(from_table.keys(), from_code.keys());
}

TEST_F(EditorTest, ThePolarisationSwitchReachesTheInput) {
    type_rows(table(), {{"AlGaN", "25", "30"}, {"GaN", "300"}, {"substrate"}});
    std::optional<SimulationInput> on = window->build_sim_input();
    ASSERT_TRUE(on);
    EXPECT_TRUE(on->options.polarization);
    window->polarization_checkbox->setChecked(false);
    std::optional<SimulationInput> off = window->build_sim_input();
    ASSERT_TRUE(off);
    EXPECT_FALSE(off->options.polarization);
    // A new structure starts with it on again.
    window->clear_all();
    EXPECT_TRUE(window->polarization_checkbox->isChecked());
}

}  // namespace
}  // namespace laminode
