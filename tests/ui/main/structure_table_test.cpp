/*
 * Checks that what a user types into the table and form becomes the right simulation input. Rows
 * and settings are put into the real widgets, build_sim_input() reads them, and the result is
 * compared with the input built from the window's document without widgets, or with one written
 * out in code. If the reading is refused, no input comes back and exactly one warning box must
 * explain why. The tests also check which cells and tooltips the reading may change, and one runs
 * the solver on both inputs.
 */
#include <gtest/gtest.h>

#include <QTableWidget>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "app/structure_run.h"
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

using FormSetting = std::function<void(MainWindow&)>;

// A table typed and form settings made as a user does.
struct TypedForm {
    std::string name;
    TypedRows rows;
    // May be left empty, which means the defaults; the loop tests it before the call because
    // calling an empty std::function throws.
    FormSetting form;
};

// Every widget of the form through the window, each case against the window's own document:
// what Run reads from the widgets is what the window's document builds without them.
TEST_F(EditorTest, RunReadsTheFormAsTheWindowsDocumentHoldsIt) {
    // The row covers all eight columns. The fifth holds the donor density, as the stack further
    // down shows, where "2e18" in that place becomes Nd_cm3.
    const std::vector<std::string> gaas = {"GaAs", "10", "", "", "1e17", "", "", "0.2"};
    // Cases that are accepted and cases that are refused share this list. Nothing marks them as
    // such, because the expected outcome comes from the document run, not from the table here.
    const TypedForm cases[] = {
        {"the defaults", {gaas}, {}},
        {"Schottky with bias",
         {gaas},
         [](MainWindow& w) {
             // Schottky is already the default, and choosing the current entry again emits no
             // change signal. Going through "ohmic" first makes it a real change, so whatever the
             // window does on a switch happens here.
             w.ui.barrierBox->setCurrentText("ohmic");
             w.ui.barrierBox->setCurrentText("schottky");
             w.ui.heightEdit->setPlainText("0.85");
             w.ui.contactEdit->setPlainText("-0.25");
         }},
        {"contact bias between the first and the last layer",
         {gaas, gaas},
         [](MainWindow& w) { w.ui.barrierBox->setCurrentText("contact bias"); }},
        {"pinned, no holes, 77 K",
         {gaas},
         [](MainWindow& w) {
             w.ui.barrierBox->setCurrentText("pinned");
             w.ui.contactEdit->setPlainText("0.35");
             w.ui.carrierBox->setCurrentText("no holes");
             // The spaces around the number are part of the case: both ways of reading must treat
             // them alike.
             w.ui.temperatureEdit->setPlainText(" 77 ");
         }},
        {"surface charge with frozen minority carriers",
         {gaas},
         [](MainWindow& w) {
             w.ui.barrierBox->setCurrentText("surface charge");
             w.ui.contactEdit->setPlainText("1e12");
             w.ui.carrierBox->setCurrentText("freeze minority");
         }},
        {"Schrodinger region in Angstroms with feedback",
         {gaas},
         [](MainWindow& w) {
             w.ui.schQuantBox->setChecked(true);
             w.ui.schFeedbackBox->setChecked(true);
             w.ui.schStartEdit->setPlainText("2");
             w.ui.schEndEdit->setPlainText("8");
             w.ui.schMeshEdit->setPlainText("5");
         }},
        {"Schrodinger region in nanometres, switches and mesh spacing",
         {{"PGaN", "10"}},
         [](MainWindow& w) {
             w.ui.schQuantBox->setChecked(true);
             w.ui.schEndEdit->setPlainText("8");
             w.ui.schMeshEdit->setPlainText("0.2");
             w.ui.schScaleBox->setCurrentText("Nanometers");
             w.ui.ionisedButton->setChecked(true);
             w.ui.directBox->setChecked(true);
             w.ui.cvButton->setChecked(true);
             w.material_doping_checkbox->setChecked(false);
             w.ui.meshDxCombo->setCurrentText("0.25 nm");
         }},
        {"a refused value field",
         {gaas},
         [](MainWindow& w) {
             w.ui.barrierBox->setCurrentText("pinned");
             w.ui.contactEdit->setPlainText("");
         }},
        {"a refused table", {{"GaAs", "x"}}, {}},
    };
    for (const TypedForm& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one window, so settings of the previous case have to go before the next
        // is typed. The boxes are cleared after the typing, which leaves only those that the
        // reading shows.
        window->_reset_form_to_defaults();
        type_rows(table(), c.rows);
        if (c.form) c.form(*window);
        dialogs_.boxes.clear();

        // Built from the same widgets' document before build_sim_input() runs, since reading may
        // rewrite material names in the table.
        const DocumentRun headless = build_document_run(window->build_ui_structure_doc());
        // Such a notice would mean that the window writes a setting into its document that the
        // document reader does not know.
        for (const RunMessage& notice : headless.notices)
            EXPECT_NE(notice.title, "Unrecognised settings in file") << notice.text;
        // The form values are compared even when the input is refused, so a difference shows up in
        // those cases too.
        EXPECT_EQ(headless.form, window->form_values());
        const std::optional<SimulationInput> sim = window->build_sim_input();
        // Must stop the test on a mismatch: the branches below dereference headless.input or
        // headless.problem, and the wrong one would be empty.
        ASSERT_EQ(sim.has_value(), headless.input.has_value());
        if (sim) {
            // The streamed part is evaluated only when the check fails, so front() is not called
            // on an empty list.
            EXPECT_TRUE(dialogs_.boxes.empty()) << dialogs_.boxes.front().text.toStdString();
            EXPECT_TRUE(*sim == *headless.input) << describe(*sim) << "\nheadless\n"
                                                 << describe(*headless.input);
        } else {
            ASSERT_EQ(dialogs_.boxes.size(), 1u);
            EXPECT_EQ(dialogs_.boxes[0].icon, QMessageBox::Warning);
            EXPECT_EQ(dialogs_.boxes[0].title.toStdString(), headless.problem->title);
            EXPECT_EQ(dialogs_.boxes[0].text.toStdString(), headless.problem->text);
            EXPECT_EQ(dialogs_.boxes[0].text_format, Qt::PlainText);
        }
    }
}

TEST_F(EditorTest, ReadingRewritesNamesAndSetsNotesButKeepsEverythingElse) {
    // The rows are chosen for how far reading gets: the first has a name to rewrite, the second a
    // material with a note, the third is refused for having both dopings filled, and the fourth
    // comes after the refusal.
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
    // The typed 20 is a percentage, so the expected note is asked for with the fraction 0.2.
    EXPECT_EQ(table().item(1, 0)->toolTip().toStdString(), *_material_model_note("InGaAs", 0.2));
    // The substrate row below the refused one was never reached, but the guidance gives its
    // cell the note all the same.
    EXPECT_EQ(table().item(3, 0)->toolTip().toStdString(), _substrate_reference_note());
}

TEST_F(EditorTest, RefusedTablesLeaveTheirCellsAsTyped) {
    // The material names are already in their canonical form, so reading has nothing to rewrite
    // and the whole table can be compared before and after.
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
    // Four rows give three layers, because the substrate row adds none. The third column is in
    // percent, so 30 becomes 0.3; the fourth holds acceptors, so the "0" in the second row equals
    // the default left out in the code.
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

    // The Angstrom setting shows in the mesh alone: the typed 1 becomes 0.1 nm, while 40 and 140
    // arrive as 40.0 and 140.0 nm. The contact voltage of 0.0 comes from a field the test never
    // fills.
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

    // Both runs take their mesh spacing from the window, so they use the same grid and their
    // arrays can be compared point by point.
    const RunOptions run{.dx_nm = window->_selected_mesh_dx_nm()};
    const ValueMap from_table = run_vurazez(*typed, run);
    const ValueMap from_code = run_vurazez(built, run);
    for (const char* key : {"x_nm", "Ec_eV", "Ev_eV", "n_m3", "p_m3", "Efield_Vpcm"}) {
        SCOPED_TRACE(key);
        // Exact equality without a tolerance is right here: the inputs are equal, so the same
        // calculation must give the same numbers. A difference would point to something outside
        // the compared input.
        EXPECT_EQ(from_table.get_array(key), from_code.get_array(key));
    }
    // Without this check, two runs that both skipped the Schrodinger step would still have equal
    // key lists.
    ASSERT_TRUE(from_table.contains("schrodinger"));
    EXPECT_EQ(from_table.keys(), from_code.keys());
}

TEST_F(EditorTest, ThePolarisationSwitchReachesTheInput) {
    type_rows(table(), {{"AlGaN", "25", "30"}, {"GaN", "300"}, {"substrate"}});
    // The first reading happens before the switch is touched, so it also proves that polarisation
    // is on by default. The second uses the same table, which leaves the switch as the one
    // difference.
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
