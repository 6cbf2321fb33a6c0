/*
 * Works the sweep settings dialog through its widgets and checks the texts, the enabled fields,
 * the explanations, the refusal of bad entries and the map handed back. Run reads the fields: a
 * bad one brings a warning and leaves the dialog open, otherwise the dialog is accepted and
 * validated_settings() holds the map. Warnings go to a recording provider, so tests can count and
 * read them. The modal call get_cv_settings blocks until the dialog ends, so answered() queues the
 * user's action before making it.
 */
#include "ui/dialogs/cv_settings_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFormLayout>
#include <QKeyEvent>
#include <QTimer>
#include <functional>

#include "app/qt_test_support.h"
#include "model/simulation_input.h"

namespace laminode {
namespace {

class CVSettingsWindow : public ::testing::Test {
  protected:
    // Declared first because members are constructed in order and Qt needs its application object
    // before any widget exists.
    LaminodeApplication& app_ = test_app();
    // Collects the message boxes in boxes, oldest first; the tests rely on their number as well as
    // their texts.
    RecordingProvider dialogs_;
};

// Asks the form for the field's row, then reads the label cell of that row. A field outside the
// form leaves the row at -1, and an absent or different item in the cell also gives "(no label)",
// so a mismatch fails the comparison instead of crashing. A label with empty text gives "", which
// is what the check box row expects.
QString label_of(const QFormLayout* form, const QWidget* field) {
    int row = -1;
    QFormLayout::ItemRole role;
    form->getWidgetPosition(const_cast<QWidget*>(field), &row, &role);
    const QLayoutItem* item = form->itemAt(row, QFormLayout::LabelRole);
    const auto* label = item ? qobject_cast<const QLabel*>(item->widget()) : nullptr;
    return label ? label->text() : "(no label)";
}

TEST_F(CVSettingsWindow, FormRowsTextsAndTips) {
    CVSettingsDialog dlg(nullptr, CVSettings{}.to_dict());
    const Ui::CVSettingsDialog& ui = dlg.ui();
    EXPECT_EQ(dlg.windowTitle(), "C-V Sweep Settings");
    EXPECT_TRUE(dlg.isModal());

    const QString volts =
        "Applied terminal voltage V = Vtop - Vrear.\n"
        "Enter a positive step magnitude; the dialog chooses the\n"
        "sign needed to move from start to stop.";
    // Listed in form order, since the position in this table decides the row expected below. text
    // is read for line edits only and is null for the other fields.
    const struct {
        QWidget* field;
        const char* label;
        const char* text;  // of a line edit
        QString tip;
    } rows[] = {
        {ui.le_vstart, "V start (V)", "0.0", volts},
        {ui.le_vstop, "V stop (V)", "-1.0", volts},
        {ui.le_vstep, "V step (V)", "0.02", volts},
        {ui.combo_contact, "<b>Contact type</b>", nullptr,
         "Select the terminal model used for the sweep.\n"
         "Schottky and MOS/MIS modes are normally interpreted in\n"
         "reverse bias/depletion; ideal ohmic-ohmic is for pn-style\n"
         "junctions."},
        {ui.combo_mos_curve, "MOS / MIS curve", nullptr,
         "How a MOS / MIS sweep treats the minority carriers:\n"
         "High frequency: the inversion layer forms, but does not follow the signal;\n"
         "Quasi-static: the inversion layer forms and follows the sweep;\n"
         "Deep depletion: no inversion layer forms."},
        {ui.chk_flatband_auto, "", nullptr,
         "For n-type Schottky C-V only.\n"
         "Computes the electron barrier ΦBn = Ec - Ef for the neutral\n"
         "top semiconductor; p-type Schottky auto-barriers are not\n"
         "supported."},
        {ui.le_schottky_Bn, "Schottky barrier ΦBn (eV)", "0.8",
         "Conduction-band electron barrier at the top Schottky interface.\n"
         "For p-type Schottky structures, enter the corresponding\n"
         "electron barrier manually.\n"
         "For MOS / MIS: the gate metal's Fermi level below the\n"
         "conduction band of the top insulator."},
        {ui.le_max_failures, "Stop after failed points", "3",
         "Stop the sweep after this many consecutive failed voltage points."},
        {ui.le_max_seconds, "Max sweep time (s)", "180.0",
         "Maximum elapsed time for the C-V sweep. Use 0 to disable the time guard."},
    };
    for (int i = 0; i < int(std::size(rows)); ++i) {
        const auto& r = rows[i];
        SCOPED_TRACE(r.label);
        EXPECT_EQ(label_of(ui.form, r.field), QString::fromUtf8(r.label));
        EXPECT_EQ(r.field->toolTip(), r.tip);
        int row = -1;
        QFormLayout::ItemRole role;
        ui.form->getWidgetPosition(r.field, &row, &role);
        // For example, V start has index 0 and sits in row 2, and the maximum sweep time has index
        // 8 and sits in row 10. A new form row needs its entry at the same place in the table.
        EXPECT_EQ(row, i + 2);  // below the explanation and the note
        if (auto* line = qobject_cast<QLineEdit*>(r.field)) {
            EXPECT_EQ(line->text(), QString::fromUtf8(r.text));
            // Without a validator the field takes any typed text, and it is Run that refuses a bad
            // one with a message.
            EXPECT_EQ(line->validator(), nullptr);
        }
    }
    // The label's text carries bold tags, which need rich text to be rendered.
    EXPECT_EQ(ui.lbl_contact->textFormat(), Qt::RichText);
    auto* note = qobject_cast<QLabel*>(ui.form->itemAt(0, QFormLayout::SpanningRole)->widget());
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->wordWrap());
    EXPECT_TRUE(note->text().startsWith("High-frequency C-V: minority carriers are too slow"));
    // The line that says what was fitted to the structure spans the form below it, hidden
    // while there is nothing to say, and quotes nothing as markup.
    EXPECT_EQ(ui.form->itemAt(1, QFormLayout::SpanningRole)->widget(), ui.lbl_fit_note);
    EXPECT_TRUE(ui.lbl_fit_note->isHidden());
    EXPECT_EQ(ui.lbl_fit_note->textFormat(), Qt::PlainText);
    EXPECT_TRUE(ui.lbl_fit_note->wordWrap());
    EXPECT_EQ(ui.chk_flatband_auto->text(), "Auto-set n-type flat-band ΦBn");

    ASSERT_EQ(ui.combo_contact->count(), 3);
    // Each pair is the text shown and the value stored under contact_type. The order matters too:
    // other tests choose a contact by its index.
    const char* items[][2] = {{"Schottky–Ohmic", "schottky_ohmic"},
                              {"Ideal Ohmic–Ohmic", "ideal_ohmic_ohmic"},
                              {"MOS / MIS", "hf_mos_mis"}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ui.combo_contact->itemText(i), QString::fromUtf8(items[i][0]));
        EXPECT_EQ(ui.combo_contact->itemData(i).toString(), items[i][1]);
    }
    EXPECT_EQ(ui.combo_contact->currentIndex(), 0);
    ASSERT_EQ(ui.combo_mos_curve->count(), 3);
    // Likewise the shown text and the value stored under mos_curve_kind.
    const char* kinds[][2] = {{"High frequency", "high_frequency"},
                              {"Quasi-static (low frequency)", "quasi_static"},
                              {"Deep depletion", "deep_depletion"}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ui.combo_mos_curve->itemText(i), QString::fromUtf8(kinds[i][0]));
        EXPECT_EQ(ui.combo_mos_curve->itemData(i).toString(), kinds[i][1]);
    }
    EXPECT_EQ(ui.combo_mos_curve->currentIndex(), 0);
    EXPECT_EQ(ui.btn_run->text(), "Run");
    EXPECT_EQ(ui.btn_cancel->text(), "Cancel");
    EXPECT_FALSE(ui.btn_run->isDefault());
    EXPECT_FALSE(ui.btn_cancel->isDefault());
}

TEST_F(CVSettingsWindow, EnablingFollowsContactTypeAndTick) {
    CVSettingsDialog dlg;
    const Ui::CVSettingsDialog& ui = dlg.ui();
    // The steps run on one dialog, so each also tests the change from the step before. The check
    // box is enabled for contact 0 only and the curve list for contact 2 only. The tick disables
    // the barrier with contact 0 but not with contact 2, where the barrier has to be entered by
    // hand.
    const struct {
        int contact;
        bool ticked;
        bool barrier, check, curve;
    } steps[] = {
        {0, false, true, true, false},  {0, true, false, true, false},
        {1, true, false, false, false}, {2, true, true, false, true},
        {2, false, true, false, true},  {0, false, true, true, false},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(std::to_string(s.contact) + (s.ticked ? " ticked" : ""));
        ui.combo_contact->setCurrentIndex(s.contact);
        // Setting the tick from code works on a disabled box too, so it can change while contact 2
        // is selected.
        ui.chk_flatband_auto->setChecked(s.ticked);
        EXPECT_EQ(ui.le_schottky_Bn->isEnabled(), s.barrier);
        EXPECT_EQ(ui.chk_flatband_auto->isEnabled(), s.check);
        EXPECT_EQ(ui.combo_mos_curve->isEnabled(), s.curve);
        // Disabling the box must not clear it: the user's tick is still there after switching
        // contact types and back.
        EXPECT_EQ(ui.chk_flatband_auto->isChecked(), s.ticked);
    }
    // Opened ticked: the barrier starts disabled.
    CVSettingsDialog ticked(nullptr, ValueMap{{"flatband_auto_barrier", true}});
    EXPECT_FALSE(ticked.ui().le_schottky_Bn->isEnabled());
}

TEST_F(CVSettingsWindow, TheExplanationFollowsTheContactAndTheCurveKind) {
    CVSettingsDialog dlg(
        nullptr, ValueMap{{"contact_type", "hf_mos_mis"}, {"mos_curve_kind", "deep_depletion"}});
    const Ui::CVSettingsDialog& ui = dlg.ui();
    EXPECT_EQ(ui.combo_mos_curve->currentData().toString(), "deep_depletion");
    EXPECT_EQ(ui.lbl_hf_note->text().toStdString(), mos_curve_row(MosCurve::DeepDepletion).about);
    // Index 1 is the quasi-static curve.
    ui.combo_mos_curve->setCurrentIndex(1);
    EXPECT_EQ(ui.lbl_hf_note->text().toStdString(), mos_curve_row(MosCurve::QuasiStatic).about);
    // With a Schottky contact the explanation no longer depends on the curve kind, which stays
    // quasi-static behind the disabled list.
    ui.combo_contact->setCurrentIndex(0);
    EXPECT_EQ(ui.lbl_hf_note->text().toStdString(), FROZEN_MINORITY_ABOUT);
    dlg.show();
    ui.btn_run->click();
    ASSERT_TRUE(dlg.validated_settings());
    // The disabled list still supplies its value, so the choice is kept in the settings although
    // this contact does not use it for the explanation.
    EXPECT_EQ(dlg.validated_settings()->get_string("mos_curve_kind"), "quasi_static");
}

TEST_F(CVSettingsWindow, NotesOnWhatFitsTheStructureShowAboveTheFields) {
    CVSettingsDialog dlg(nullptr, {}, {"First <b>line</b>.", "Second line."});
    EXPECT_FALSE(dlg.ui().lbl_fit_note->isHidden());
    // The notes are joined with a newline, one per line, and the tags stay in the text as given;
    // the label's plain text format shows them literally.
    EXPECT_EQ(dlg.ui().lbl_fit_note->text(), "First <b>line</b>.\nSecond line.");
}

TEST_F(CVSettingsWindow, RunRefusesABadEntryAndStaysOpen) {
    // No form row edits cap_method; it is here to show that such a key passes through the dialog
    // unchanged.
    const ValueMap defaults{{"contact_type", "ideal_ohmic_ohmic"}, {"cap_method", "pchip"}};
    CVSettingsDialog dlg(nullptr, defaults);
    const Ui::CVSettingsDialog& ui = dlg.ui();
    dlg.show();
    // A disabled field is still read.
    ASSERT_FALSE(ui.le_schottky_Bn->isEnabled());
    ui.le_schottky_Bn->setText("abc");
    // Two fields are now bad, but one click shows one box, for V step; the barrier is reported at
    // the next click, once V step is mended. An infinite value is refused just like text that is
    // no number.
    ui.le_vstep->setText("inf");
    ui.btn_run->click();
    ASSERT_EQ(dialogs_.boxes.size(), 1u);
    EXPECT_EQ(dialogs_.boxes[0].icon, QMessageBox::Warning);
    EXPECT_EQ(dialogs_.boxes[0].title, "Invalid C-V setting");
    EXPECT_EQ(dialogs_.boxes[0].text, "V step must be a number (got 'inf').");
    EXPECT_EQ(dialogs_.boxes[0].text_format, Qt::PlainText);
    ui.le_vstep->setText("0.1");
    ui.btn_run->click();
    EXPECT_EQ(dialogs_.boxes.back().text, "Schottky barrier Phi_Bn must be a number (got 'abc').");
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    // A refused Run leaves no map behind, so a caller cannot pick up half-checked settings.
    EXPECT_FALSE(dlg.validated_settings());

    // Unlike "abc", an empty barrier is accepted with this contact type and becomes 0.8 below. The
    // count of boxes stays at 2 because this Run raises no warning.
    ui.le_schottky_Bn->setText("");
    ui.btn_run->click();
    EXPECT_EQ(dialogs_.boxes.size(), 2u);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    ASSERT_TRUE(dlg.validated_settings());
    const ValueMap& settings = *dlg.validated_settings();
    // The field holds 0.1, but the sweep goes down from 0.0 to -1.0, so the stored step becomes
    // -0.1.
    EXPECT_EQ(settings.get_double("v_step"), -0.1);
    EXPECT_EQ(settings.get_double("schottky_barrier_height_eV"), 0.8);
    EXPECT_EQ(settings.get_string("contact_type"), "ideal_ohmic_ohmic");
    EXPECT_EQ(settings.get_string("cap_method"), "pchip");
    EXPECT_EQ(settings, dlg.get_settings());
}

// Runs get_cv_settings with `act` done to the dialog once it is shown.
std::pair<std::optional<ValueMap>, bool> answered(
    const ValueMap& defaults, const std::function<void(CVSettingsDialog&)>& act) {
    // Tells a dialog that was answered from one that never appeared.
    bool acted = false;
    // Queued before the blocking call: the timer fires inside the dialog's own event loop.
    // Capturing by reference works because this function is still waiting in that call when the
    // action runs.
    QTimer::singleShot(0, [&] {
        // get_cv_settings creates the dialog itself, so the active modal widget is the way to
        // reach it.
        auto* dlg = dynamic_cast<CVSettingsDialog*>(QApplication::activeModalWidget());
        if (!dlg) return;
        acted = true;
        act(*dlg);
    });
    // The first member holds the map, if there is one, and the second says whether the user
    // accepted.
    auto result = CVSettingsDialog::get_cv_settings(nullptr, defaults);
    EXPECT_TRUE(acted) << "the dialog was not shown modally";
    return result;
}

TEST_F(CVSettingsWindow, GetCvSettingsReturnsTheMapOfRunOnly) {
    const ValueMap defaults = CVSettings{}.to_dict();

    const auto run = answered(defaults, [](CVSettingsDialog& d) {
        d.ui().le_vstop->setText("1.5");
        d.ui().btn_run->click();
    });
    EXPECT_TRUE(run.second);
    ASSERT_TRUE(run.first);
    EXPECT_EQ(run.first->get_double("v_stop"), 1.5);
    // The sweep now goes up from 0.0 to 1.5, so the step keeps its positive sign.
    EXPECT_EQ(run.first->get_double("v_step"), 0.02);
    // Changing one field must not change the number of keys in the map.
    EXPECT_EQ(run.first->size(), defaults.size());
    EXPECT_EQ(CVSettings::from_dict(*run.first).v_stop, 1.5);

    // Ways to leave without a successful Run; each must return false and no map.
    const struct {
        const char* name;
        std::function<void(CVSettingsDialog&)> act;
    } dismissals[] = {
        {"Cancel", [](CVSettingsDialog& d) { d.ui().btn_cancel->click(); }},
        {"Escape",
         [](CVSettingsDialog& d) {
             QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             // Sent straight to the dialog, so the test does not depend on which widget has the
             // keyboard focus.
             QCoreApplication::sendEvent(&d, &escape);
         }},
        {"closing after a failed Run",
         [](CVSettingsDialog& d) {
             // An empty start voltage is refused, so Run leaves the dialog open and close() is
             // what ends it.
             d.ui().le_vstart->setText("");
             d.ui().btn_run->click();
             d.close();
         }},
    };
    for (const auto& c : dismissals) {
        SCOPED_TRACE(c.name);
        const auto result = answered(defaults, c.act);
        EXPECT_FALSE(result.second);
        EXPECT_FALSE(result.first);
    }
    // The single box comes from the failed Run; the successful Run, Cancel and Escape show none.
    EXPECT_EQ(dialogs_.boxes.size(), 1u);
}

}  // namespace
}  // namespace laminode
