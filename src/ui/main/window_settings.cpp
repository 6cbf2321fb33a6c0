// The main window's per-user state: the store access, the form defaults and C-V defaults,
// and the window position.
#include <QAbstractButton>
#include <QComboBox>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QScreen>

#include "app/settings_store_qt.h"
#include "app/window_state_qt.h"
#include "ui/main/main_window.h"

namespace laminode {
namespace {

// Trimming makes a value of blanks alone count as empty, which select_item and set_field both take
// as "leave the widget alone".
QString trimmed_member(const ValueMap& map, std::string_view key) {
    return QString::fromStdString(setting_text(map.get(key))).trimmed();
}

// The match is exact and case-sensitive, Qt's default for findText. A stored text that the box no
// longer offers gives -1, and the current selection stays.
void select_item(QComboBox* box, const QString& text) {
    if (text.isEmpty()) return;
    const int index = box->findText(text);
    if (index >= 0) box->setCurrentIndex(index);
}

void set_field(QPlainTextEdit* field, const QString& text) {
    if (!text.isEmpty()) field->setPlainText(text);
}

// The switches of the stored form defaults, in the order they are collected and restored,
// with the state that a stored null stands for.
struct StoredSwitch {
    const char* key;
    QAbstractButton* widget;
    bool null_means;
};

// One table serves both saving and restoring, so a switch added here takes part in both. The keys
// are the stored format: renaming one makes the saved state of that switch unreachable. The
// pointers are read from the window at each call, so its widgets must exist by then.
std::vector<StoredSwitch> stored_switches(const MainWindow& w) {
    return {{"material_default_doping", w.material_doping_checkbox, true},
            {"cv_enabled", w.ui.cvButton, false},
            {"schrodinger_enabled", w.ui.schQuantBox, false},
            {"direct_gap", w.ui.directBox, false},
            {"quantum_feedback", w.ui.schFeedbackBox, false}};
}

std::string text_of(const QPlainTextEdit* field) { return field->toPlainText().toStdString(); }
std::string text_of(const QComboBox* box) { return box->currentText().toStdString(); }

}  // namespace

void MainWindow::_save_cv_defaults() const { _save_cv_defaults(*app_settings()); }

// Once the C-V settings have been written they count as the user's own. Clearing the flag lets
// later calls of _save_ui_defaults write them as well, which they skip while the settings still
// belong to an opened document.
void MainWindow::_save_cv_defaults(QSettings& store) const {
    save_cv_defaults(_last_cv_settings, store);
    _cv_settings_from_document_ = false;
}

void MainWindow::_restore_ui_defaults() {
    const ValueMap stored = load_json_setting(UI_DEFAULTS_SETTINGS_KEY);
    // With nothing stored the form keeps the state it was built with.
    if (stored.empty()) return;
    select_item(ui.barrierBox, trimmed_member(stored, "boundary"));
    set_field(ui.temperatureEdit, trimmed_member(stored, "temperature"));
    select_item(ui.carrierBox, trimmed_member(stored, "carrier"));
    for (const StoredSwitch& s : stored_switches(*this)) {
        // A missing key and a stored null differ. Without the key the switch is not touched; a
        // null sets it to null_means, which checks material_default_doping and unchecks the other
        // four.
        if (const Value* value = stored.find(s.key))
            s.widget->setChecked(tolerant_bool(*value, s.null_means));
    }
    set_field(ui.schStartEdit, trimmed_member(stored, "sch_start"));
    set_field(ui.schEndEdit, trimmed_member(stored, "sch_stop"));
    set_field(ui.schMeshEdit, trimmed_member(stored, "sch_mesh"));
    select_item(ui.schScaleBox, trimmed_member(stored, "sch_scale"));
    select_item(ui.meshDxCombo, trimmed_member(stored, "mesh_dx"));
}

void MainWindow::_save_ui_defaults() const { _save_ui_defaults(*app_settings()); }

void MainWindow::_save_ui_defaults(QSettings& store) const {
    ValueMap form{{"boundary", text_of(ui.barrierBox)},
                  {"temperature", text_of(ui.temperatureEdit)},
                  {"carrier", text_of(ui.carrierBox)}};
    // The keys written here and below must stay the same as those read in _restore_ui_defaults.
    // Note that schEndEdit is stored as "sch_stop".
    for (const StoredSwitch& s : stored_switches(*this)) form.set(s.key, s.widget->isChecked());
    form.set("sch_start", text_of(ui.schStartEdit));
    form.set("sch_stop", text_of(ui.schEndEdit));
    form.set("sch_mesh", text_of(ui.schMeshEdit));
    form.set("sch_scale", text_of(ui.schScaleBox));
    form.set("mesh_dx", text_of(ui.meshDxCombo));
    // The form and the C-V defaults go to the same store, the one passed in, so a caller with its
    // own store gets both.
    save_json_setting(UI_DEFAULTS_SETTINGS_KEY, form, store);
    // Settings that an opened document brought are not the user's defaults until a C-V run.
    if (!_cv_settings_from_document_) _save_cv_defaults(store);
}

void MainWindow::_restore_main_window_position() {
    const QVariant stored = app_settings()->value(MAIN_WINDOW_POS_SETTINGS_KEY);
    if (!stored.isValid()) return;
    try {
        const auto position = parse_window_position(stored_text(stored).toStdString());
        if (!position) return;
        // The window is moved before the test because frameGeometry reports where it is now. If
        // its centre then lies on no screen, for example after a second monitor was unplugged, it
        // is moved again into the available area of the primary screen. An unreadable stored
        // position ends in the empty handler and costs nothing but the placement.
        move(position->first, position->second);
        if (point_is_visible(frameGeometry().center())) return;
        const QScreen* primary = QGuiApplication::primaryScreen();
        if (primary == nullptr) return;
        move(_recentred_position(primary->availableGeometry(), rect()));
    } catch (const std::exception&) {
    }
}

}  // namespace laminode
