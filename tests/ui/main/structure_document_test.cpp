// The window as a structure document and back: what is saved, what opening restores, and
// what opening never inherits from the structure shown before.
#include <QComboBox>
#include <QPlainTextEdit>

#include "app/settings_store_qt.h"
#include "common/json_read.h"
#include "model/structure_grammar.h"
#include "ui/main/document_fixture.h"
#include "ui/main/editor_fixture.h"

namespace laminode::testing {
namespace {

namespace fs = std::filesystem;

// toStdString gives UTF-8, so the curly quotes in a box text compare equal to the same characters
// in a literal here.
std::string str(const QString& text) { return text.toStdString(); }

// A document of `rows` whose form is the JSON object `form`.
UIStructureDoc doc_of(std::vector<std::vector<std::string>> rows, const char* form) {
    // The form text is parsed on each call, so a test names just the keys it is about and leaves
    // the other fields to the defaults.
    return UIStructureDoc(std::move(rows), parse_json(form));
}

// Every form field away from its default, C-V on with settings of its own.
void fill_every_field(MainWindow& w, const CVSettings& cv) {
    MainWindowUi& ui = w.ui;
    // The kind goes in before its two edits: the boundary form can put a value of its own into
    // them, as the ohmic test below shows for contactEdit, and could overwrite text entered
    // earlier.
    ui.barrierBox->setCurrentText("pinned");
    ui.heightEdit->setPlainText("0.91");
    ui.contactEdit->setPlainText("-0.25");
    ui.temperatureEdit->setPlainText("77");
    ui.carrierBox->setCurrentText("freeze minority");
    ui.ionisedButton->setChecked(true);
    w.material_doping_checkbox->setChecked(false);
    w.polarization_checkbox->setChecked(false);
    ui.cvButton->setChecked(true);
    ui.schQuantBox->setChecked(true);
    ui.schFeedbackBox->setChecked(true);
    ui.directBox->setChecked(true);
    ui.schStartEdit->setPlainText("12.5");
    ui.schEndEdit->setPlainText("40");
    ui.schMeshEdit->setPlainText("0.2");
    ui.schScaleBox->setCurrentText("Nanometers");
    ui.meshDxCombo->setCurrentText("0.1 nm");
    // Set directly, without a dialog. The settings reach a document only together with the checked
    // cvButton above; either one alone writes no "cv_settings".
    w._last_cv_settings = cv;
}

// Rows picked to expose a lossy round trip: a repeat group with its closing brace, a name with
// spaces around it that must not be trimmed, a blank row in the middle, and rows shorter than the
// eight columns. The substrate must stay at index 7, which the tooltip check relies on.
const TypedRows kStack = {
    {"GaAs", "10", "", "", "3e18"},
    {"2*{"},
    {" AlGaAs ", "5", "20/35 lin", "", "1e18/1e17 ln", "", "", ""},
    {"GaAs", "4", "", "", "", "0.006", "8500", ""},
    {"}"},
    {"", "", "", "", "", "", "", ""},
    {"GaAs", "300", "", "1e15", "", "", "", "0.5"},
    {"substrate: GaAs", "", "", "1e15"},
};

TEST_F(DocumentTest, SavedStructureReopensWithEveryCellAndSetting) {
    TempDir dir;
    const fs::path file = dir.path() / "stack.pjson";
    CVSettings cv;
    cv.v_start = 0.5;
    cv.v_stop = -2.0;
    cv.contact_type = "hf_mos_mis";

    MainWindow& first = make_window();
    type_rows(table(), kStack);
    fill_every_field(first, cv);
    // Taken as a value before the save, so the comparison further down does not depend on what
    // happens to the first window.
    const UIStructureDoc saved = first.build_ui_structure_doc();
    dialogs.save_names = {QString::fromStdString(file.string())};
    first.save_structure_current();
    // The streamed message is evaluated only when the assertion fails, so front() is never called
    // on an empty list.
    ASSERT_TRUE(dialogs.boxes.empty()) << str(dialogs.boxes.front().text);

    // A second window with other contents opens the file into exactly the saved state.
    MainWindow& second = make_window();
    // Two rows that differ from the file's eight, so a cell or row left over from them would break
    // the comparison.
    type_rows(table(), {{"Si", "5"}, {"Si", "6"}});
    second.load_structure_from_path(file);
    ASSERT_TRUE(dialogs.boxes.empty()) << str(dialogs.boxes.front().text);
    EXPECT_EQ(second.build_ui_structure_doc(), saved);

    // Equality with the saved document would also hold if a field were dropped on both sides, so
    // the contents are checked against literals as well.
    const UIStructureDoc reopened = second.build_ui_structure_doc();
    ASSERT_EQ(reopened.table_rows.size(), kStack.size());
    for (std::size_t r = 0; r < kStack.size(); ++r) {
        for (std::size_t c = 0; c < 8; ++c) {
            SCOPED_TRACE(std::to_string(r) + "," + std::to_string(c));
            // A row typed short is expected back padded with empty strings: "2*{" has one cell, so
            // columns 1 to 7 must read "".
            const std::string typed = c < kStack[r].size() ? kStack[r][c] : "";
            EXPECT_EQ(reopened.table_rows[r][c], typed);
        }
    }
    // The 17 keys listed below plus "cv_settings". A new form field changes this count and needs
    // an entry in the list too.
    ASSERT_EQ(reopened.form.size(), 18u);
    const char* const expected_form = R"({
        "barrierBox": "pinned", "heightEdit": "0.91", "contactEdit": "-0.25",
        "temperatureEdit": "77", "carrierBox": "freeze minority", "ionisedButton": true,
        "materialDopingCheckbox": false, "cvButton": true, "schQuantBox": true,
        "schFeedbackBox": true, "directBox": true, "schStartEdit": "12.5", "schEndEdit": "40",
        "schMeshEdit": "0.2", "schScaleBox": "Nanometers", "meshDxCombo": "0.1 nm",
        "polarizationCheckbox": false})";
    const Json expected = parse_json(expected_form);
    for (const auto& [key, value] : expected.items()) {
        SCOPED_TRACE(key);
        EXPECT_EQ(reopened.form.at(key), value);
    }
    // Read back through from_dict, because the form holds the settings as a map and not as a
    // CVSettings.
    EXPECT_EQ(CVSettings::from_dict(map_from_json(reopened.form.at("cv_settings"))), cv);
    EXPECT_EQ(second._last_cv_settings, cv);
    // The substrate row got its guidance on every cell that has an item.
    EXPECT_EQ(table().item(7, 3)->toolTip().toStdString(), _substrate_reference_note());
}

TEST_F(DocumentTest, SavingWithCvOffWritesNoCvSettings) {
    MainWindow& w = make_window();
    // Given explicitly, so that the first check fails to find settings because C-V is off and not
    // because there are none.
    w._last_cv_settings = CVSettings{};
    w.ui.cvButton->setChecked(false);
    EXPECT_FALSE(w.build_ui_structure_doc().form.contains("cv_settings"));
    w.ui.cvButton->setChecked(true);
    EXPECT_TRUE(w.build_ui_structure_doc().form.contains("cv_settings"));
    // The reverse case: C-V is on but there is nothing to write, so the key is left out rather
    // than written empty.
    w._last_cv_settings.reset();
    EXPECT_FALSE(w.build_ui_structure_doc().form.contains("cv_settings"));
}

TEST_F(DocumentTest, ApplyingStartsFromTheDefaultsAndTakesOnlyWhatTheDocumentHolds) {
    MainWindow& w = make_window();
    // Every field starts away from its default, so one that applying forgot to reset would show:
    // the height has to go from 0.91 back to 0.7, the mesh spacing from 0.1 nm to 0.5 nm.
    fill_every_field(w, CVSettings{});
    w.apply_ui_structure_doc(doc_of({{"GaAs", "100"}}, R"({"temperatureEdit": "4.2"})"));
    const MainWindowUi& ui = w.ui;
    EXPECT_EQ(str(ui.barrierBox->currentText()), "schottky");
    EXPECT_EQ(str(ui.heightEdit->toPlainText()), "0.7");
    EXPECT_EQ(str(ui.contactEdit->toPlainText()), "0.0");
    EXPECT_EQ(str(ui.temperatureEdit->toPlainText()), "4.2");
    EXPECT_EQ(str(ui.carrierBox->currentText()), "default");
    EXPECT_FALSE(ui.cvButton->isChecked());
    EXPECT_TRUE(w.material_doping_checkbox->isChecked());
    // A document without the polarisation switch (one written before it existed) runs with
    // it on.
    EXPECT_TRUE(w.polarization_checkbox->isChecked());
    EXPECT_EQ(str(ui.meshDxCombo->currentText()), "0.5 nm");
    EXPECT_EQ(
        cell_texts(table()),
        (TypedRows{{"GaAs", "100", "<none>", "<none>", "<none>", "<none>", "<none>", "<none>"}}));
    // The loading flag has to be down again once applying returns.
    EXPECT_FALSE(w._loading_structure);
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(DocumentTest, ADocumentWithoutRowsStartsFromOneSubstrateRow) {
    MainWindow& w = make_window();
    type_rows(table(), {{"GaAs", "100"}, {"AlGaAs", "20", "30"}});
    w.apply_ui_structure_doc(doc_of({}, R"({"barrierBox": "ohmic"})"));
    EXPECT_EQ(cell_texts(table()), (TypedRows{{"substrate", "<none>", "<none>", "<none>", "<none>",
                                               "<none>", "<none>", "<none>"}}));
    EXPECT_EQ(str(w.ui.barrierBox->currentText()), "ohmic");
}

TEST_F(DocumentTest, RowsLongerThanTheTableAreCutShorterOnesLeaveCellsEmpty) {
    MainWindow& w = make_window();
    // Ten cells against eight columns: "i" and "j" are dropped. The three-cell row leaves its last
    // five columns without content.
    w.apply_ui_structure_doc(
        doc_of({{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}, {"x", "y", "z"}}, "{}"));
    EXPECT_EQ(cell_texts(table()),
              (TypedRows{{"a", "b", "c", "d", "e", "f", "g", "h"},
                         {"x", "y", "z", "<none>", "<none>", "<none>", "<none>", "<none>"}}));
}

TEST_F(DocumentTest, ABoundaryKindWithoutItsFieldsShowsWhatTheBoundaryFormLeaves) {
    MainWindow& w = make_window();
    // The remembered ohmic value must survive the reset to defaults: the document has no
    // contactEdit, so the field shows 0.42 and not the 0.0 seen with the schottky default.
    w._bc_memory.values["ohmic"] = "0.42";
    w.apply_ui_structure_doc(doc_of({{"GaAs", "1"}}, R"({"barrierBox": "ohmic"})"));
    EXPECT_EQ(str(w.ui.barrierBox->currentText()), "ohmic");
    EXPECT_EQ(str(w.ui.contactEdit->toPlainText()), "0.42");
    EXPECT_FALSE(w.ui.contactEdit->isEnabled());
}

TEST_F(DocumentTest, CombosThatMatchNoItemAreListedInOneBox) {
    MainWindow& w = make_window();
    // Three of the four combo texts are reported. The empty carrierBox matches no item either but
    // is passed over, while "0.5nm" is listed although it differs from an item by just a space.
    w.apply_ui_structure_doc(doc_of({{"GaAs", "1"}}, R"({
        "barrierBox": "photoresponse", "carrierBox": "", "schScaleBox": "Ohm<b>s</b>",
        "meshDxCombo": "0.5nm", "heightEdit": "0.8"})"));
    EXPECT_EQ(str(w.ui.barrierBox->currentText()), "schottky");
    EXPECT_EQ(str(w.ui.schScaleBox->currentText()), "Angstroms");
    EXPECT_EQ(str(w.ui.meshDxCombo->currentText()), "0.5 nm");
    // A combo that falls back does not stop the other fields from being applied.
    EXPECT_EQ(str(w.ui.heightEdit->toPlainText()), "0.8");
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    const RecordedBox& box = dialogs.boxes.front();
    EXPECT_EQ(str(box.title), "Unrecognised settings in file");
    EXPECT_EQ(box.icon, QMessageBox::Warning);
    // The box quotes text from the file, so it must be plain: as rich text the <b> tags would be
    // interpreted instead of shown.
    EXPECT_EQ(box.text_format, Qt::PlainText);
    EXPECT_EQ(str(box.text),
              "This structure was saved with settings this version does not recognise, so the "
              "defaults were used instead:\n\n"
              "  Surface boundary condition: “photoresponse”\n"
              "  Schrodinger mesh units: “Ohm<b>s</b>”\n"
              "  Mesh spacing: “0.5nm”\n\n"
              "Check these before trusting the result.");
}

TEST_F(DocumentTest, CvSettingsOfADocumentServeTheNextRunButAreNoStoredDefaults) {
    CVSettings stored_defaults;
    stored_defaults.v_stop = -3.0;
    // Stored before the window is made, since a new window takes its settings from the stored
    // defaults.
    save_cv_defaults(stored_defaults);
    CVSettings from_file;
    from_file.v_start = 1.0;
    from_file.contact_type = "hf_mos_mis";
    Json form = parse_json(R"({"cvButton": true})");
    form["cv_settings"] = to_json(from_file.to_dict());

    {
        MainWindow& w = make_window();
        ASSERT_EQ(w._last_cv_settings, stored_defaults);
        // Settings that are no map, or none, keep what the window had.
        w.apply_ui_structure_doc(
            doc_of({{"GaAs", "1"}}, R"({"cvButton": true, "cv_settings": 3})"));
        EXPECT_EQ(w._last_cv_settings, stored_defaults);
        EXPECT_TRUE(w.ui.cvButton->isChecked());
        // A setting that does not read gives way alone: the document's others still hold.
        w.apply_ui_structure_doc(doc_of(
            {{"GaAs", "1"}}, R"({"cv_settings": {"v_start": "abc", "contact_type": "hf_mos_mis"}})"));
        // The unreadable v_start falls back to the CVSettings default, and so does the absent
        // v_stop: the window's earlier -3.0 is not merged in.
        CVSettings mos;
        mos.contact_type = "hf_mos_mis";
        EXPECT_EQ(w._last_cv_settings, mos);

        w.apply_ui_structure_doc(UIStructureDoc({{"GaAs", "1"}}, form));
        EXPECT_EQ(w._last_cv_settings, from_file);
        dialogs.answer = QMessageBox::Discard;
        // w is a reference, so leaving the block destroys nothing; this close is what gives the
        // window its chance to store settings.
        w.close();
    }
    EXPECT_EQ(load_cv_defaults(), stored_defaults);

    // A C-V run stores the settings it ran with; from then on closing stores them too.
    MainWindow& w = make_window();
    w.apply_ui_structure_doc(UIStructureDoc({{"GaAs", "1"}}, form));
    w._save_cv_defaults();
    EXPECT_EQ(load_cv_defaults(), from_file);
    CVSettings edited = from_file;
    edited.v_step = -0.1;
    // Changed after the explicit save, so finding v_step -0.1 in the store proves that closing
    // wrote it.
    w._last_cv_settings = edited;
    dialogs.answer = QMessageBox::Discard;
    w.close();
    EXPECT_EQ(load_cv_defaults(), edited);
}

}  // namespace
}  // namespace laminode::testing
