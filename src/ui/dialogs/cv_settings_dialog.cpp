/*
 * Edits a map of C-V sweep settings in a modal form. The constructor keeps the defaults, converts
 * them to entry texts and fills the widgets; entries() reads the widgets back and get_settings()
 * converts them to a settings map. The run button accepts the dialog only when that conversion
 * succeeds, so a rejected entry leaves the form open as typed. get_cv_settings wraps one whole
 * use, from construction to result.
 */
#include "ui/dialogs/cv_settings_dialog.h"

#include "app/dialog_seam_qt.h"
#include "common/errors.h"

namespace laminode {
namespace {

QString qs(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }
std::string text_of(const QLineEdit& line) { return line.text().toStdString(); }

}  // namespace

CVSettingsDialog::CVSettingsDialog(QWidget* parent, const ValueMap& defaults,
                                   const std::vector<std::string>& notes)
    : QDialog(parent), _work(defaults) {
    ui_.setupUi(this);
    std::string note;
    // Joins the notes with line feeds between them: "a" and "b" become two lines, with no feed at
    // either end. Without notes the label is hidden.
    for (const std::string& line : notes) note += (note.empty() ? "" : "\n") + line;
    ui_.lbl_fit_note->setText(qs(note));
    ui_.lbl_fit_note->setVisible(!note.empty());
    // The key is stored as item data beside the displayed text; the rest of the dialog works with
    // the key, so wording can change freely.
    for (const CVContactRow& row : CV_CONTACTS)
        ui_.combo_contact->addItem(qs(row.text), qs(row.key));
    for (const MosCurveRow& row : MOS_CURVES)
        ui_.combo_mos_curve->addItem(qs(row.text), qs(row.key));

    const CVSettingsEntries e = cv_settings_entries(_work);
    ui_.le_vstart->setText(qs(e.v_start));
    ui_.le_vstop->setText(qs(e.v_stop));
    ui_.le_vstep->setText(qs(e.v_step));
    // findData gives -1 for an unknown key, which leaves the box without a selection; entries()
    // then reports an empty key.
    ui_.combo_contact->setCurrentIndex(ui_.combo_contact->findData(qs(e.contact_type)));
    ui_.combo_mos_curve->setCurrentIndex(ui_.combo_mos_curve->findData(qs(e.mos_curve_kind)));
    ui_.chk_flatband_auto->setChecked(e.flatband_auto_barrier);
    ui_.le_schottky_Bn->setText(qs(e.schottky_barrier_height_eV));
    ui_.le_max_failures->setText(qs(e.max_consecutive_failures));
    ui_.le_max_seconds->setText(qs(e.max_sweep_seconds));

    // Connected after the widgets are filled, so no handler sees a half-filled form; the direct
    // call at the end sets the initial state.
    connect(ui_.combo_contact, &QComboBox::currentIndexChanged, this,
            [this] { _update_enabled(); });
    connect(ui_.combo_mos_curve, &QComboBox::currentIndexChanged, this,
            [this] { _update_enabled(); });
    connect(ui_.chk_flatband_auto, &QCheckBox::toggled, this, [this] { _update_enabled(); });
    connect(ui_.btn_run, &QPushButton::clicked, this, [this] { _on_run(); });
    connect(ui_.btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
    _update_enabled();
}

// Numbers stay as typed, and disabled fields are read too; conversion is left to get_settings().
CVSettingsEntries CVSettingsDialog::entries() const {
    return {.v_start = text_of(*ui_.le_vstart),
            .v_stop = text_of(*ui_.le_vstop),
            .v_step = text_of(*ui_.le_vstep),
            .contact_type = ui_.combo_contact->currentData().toString().toStdString(),
            .mos_curve_kind = ui_.combo_mos_curve->currentData().toString().toStdString(),
            .flatband_auto_barrier = ui_.chk_flatband_auto->isChecked(),
            .schottky_barrier_height_eV = text_of(*ui_.le_schottky_Bn),
            .max_consecutive_failures = text_of(*ui_.le_max_failures),
            .max_sweep_seconds = text_of(*ui_.le_max_seconds)};
}

ValueMap CVSettingsDialog::get_settings() const {
    return cv_settings_from_entries(_work, entries());
}

// The contact and the flat-band box decide what is enabled; the MOS curve choice affects only the
// note.
void CVSettingsDialog::_update_enabled() {
    const std::string contact = ui_.combo_contact->currentData().toString().toStdString();
    const CVSettingsEnabled enabled =
        cv_settings_enabled(contact, ui_.chk_flatband_auto->isChecked());
    ui_.le_schottky_Bn->setEnabled(enabled.schottky_barrier);
    ui_.chk_flatband_auto->setEnabled(enabled.flatband_auto);
    ui_.combo_mos_curve->setEnabled(enabled.mos_curve);
    ui_.lbl_hf_note->setText(qs(
        cv_settings_about(contact, ui_.combo_mos_curve->currentData().toString().toStdString())));
}

void CVSettingsDialog::_on_run() {
    try {
        // If the conversion throws, the assignment does not happen and accept() is not reached.
        _validated_settings = get_settings();
    } catch (const ValueError& e) {
        // The message quotes what was typed, which is never read as markup.
        warn(this, qs(INVALID_CV_SETTING_TITLE), QString::fromStdString(e.what()), Qt::PlainText);
        return;
    }
    accept();
}

std::pair<std::optional<ValueMap>, bool> CVSettingsDialog::get_cv_settings(
    QWidget* parent, const ValueMap& defaults, const std::vector<std::string>& notes) {
    CVSettingsDialog dialog(parent, defaults, notes);
    if (dialog.exec() != QDialog::Accepted) return {std::nullopt, false};
    if (dialog._validated_settings) return {dialog._validated_settings, true};
    // Covers an acceptance that did not pass through _on_run; a ValueError from this conversion
    // goes to the caller.
    return {dialog.get_settings(), true};
}

}  // namespace laminode
