// The recent structure files of the File menu and the folder where the file dialogs start.
#include "app/recent_files.h"

#include <QAction>
#include <QMenu>
#include <QVariant>

#include "app/crash_handler_qt.h"
#include "app/settings_store_qt.h"
#include "common/file_io.h"
#include "ui/main/main_window.h"
#include "ui/main/path_text.h"

namespace laminode {
namespace {

namespace fs = std::filesystem;

// The path texts of whatever the store holds under the key: a text as the stored form is
// read, a list of the store element by element, any other value nothing.
std::vector<std::string> stored_recent_texts(const QVariant& value) {
    // A key that was not stored yields an invalid value, so a first start gives an empty list.
    if (!value.isValid() || value.isNull()) return {};
    if (value.typeId() == QMetaType::QStringList || value.typeId() == QMetaType::QVariantList) {
        std::vector<std::string> texts;
        for (const QVariant& element : value.toList())
            texts.push_back(element.toString().toStdString());
        return texts;
    }
    // The type is tested before toString() because that call also converts numbers: a stored 5
    // would become "5" and be read as a stored list.
    if (value.typeId() != QMetaType::QString) return {};
    return recent_texts_from_stored_text(value.toString().toStdString());
}

}  // namespace

std::vector<fs::path> MainWindow::_load_recent_files() const {
    return recent_files_from_texts(
        stored_recent_texts(app_settings()->value(RECENT_FILES_SETTINGS_KEY)), MAX_RECENT_FILES);
}

// Writes the list as one JSON text, so the next load takes the single-text branch of
// stored_recent_texts, not the list branch.
void MainWindow::_save_recent_files() const {
    app_settings()->setValue(
        RECENT_FILES_SETTINGS_KEY,
        QString::fromStdString(recent_files_json_text(_recent_files, MAX_RECENT_FILES)));
}

void MainWindow::_remember_recent_file(const fs::path& path) {
    remember_recent_file(_recent_files, path, MAX_RECENT_FILES);
    _save_recent_files();
    _update_recent_files_menu();
}

// A false result from forget_recent_file ends the call with neither the settings nor the menu
// touched.
void MainWindow::_forget_recent_file(const fs::path& path) {
    if (!forget_recent_file(_recent_files, path)) return;
    _save_recent_files();
    _update_recent_files_menu();
}

void MainWindow::clear_recent_files() {
    _recent_files.clear();
    _save_recent_files();
    _update_recent_files_menu();
}

void MainWindow::_setup_recent_files_menu() {
    _recent_menu = new QMenu("Open &Recent", this);
    // Both insertions go in front of Save, so the second lands between the first and Save:
    // submenu, separator, Save.
    ui.menuFile->insertMenu(ui.actionSave, _recent_menu);
    ui.menuFile->insertSeparator(ui.actionSave);
    _update_recent_files_menu();
}

void MainWindow::_update_recent_files_menu() {
    // The list may change before the submenu is built; _setup_recent_files_menu fills it in then.
    if (_recent_menu == nullptr) return;
    // Clearing deletes the actions the menu owns and their connections with them, so repeated
    // rebuilds do not pile up entries.
    _recent_menu->clear();
    if (_recent_files.empty()) {
        _recent_menu->addAction("(No recent files)")->setEnabled(false);
        return;
    }
    for (std::size_t i = 0; i < _recent_files.size() && i < MAX_RECENT_FILES; ++i) {
        // A copy for the lambda to capture: a reference into _recent_files would dangle once the
        // list is changed or cleared.
        const fs::path path = _recent_files[i];
        QAction* action = _recent_menu->addAction(_recent_file_label(static_cast<int>(i), path));
        // Qt may take tooltip text for rich text, so the path is escaped: a folder named "<b>"
        // shows as typed. The no-wrap mode keeps spaces and holds the path on one line.
        action->setToolTip(Qt::convertFromPlainText(qt_text(path), Qt::WhiteSpaceNoWrap));
        connect(action, &QAction::triggered, this,
                reporting_errors([this, path] { open_structure_path(path); }));
    }
    _recent_menu->addSeparator();
    connect(_recent_menu->addAction("Clear Recent Files"), &QAction::triggered, this,
            reporting_errors([this] { clear_recent_files(); }));
}

QString MainWindow::_recent_file_label(int index, const fs::path& path) {
    return QString::fromStdString(recent_file_label(index, path));
}

// Tries the stored folder, then the folder of the open structure, then the home folder. A stored
// folder that has since been removed is passed over but stays in the settings.
fs::path MainWindow::_last_structure_dir() const {
    const QVariant stored = app_settings()->value(STRUCTURE_DIR_SETTINGS_KEY, QString());
    const QString text = stored.isNull() ? QString() : stored_text(stored);
    if (!text.isEmpty()) {
        const fs::path folder = normalise_path(text.toStdString());
        std::error_code ec;
        // With the error code, a folder that can't be reached counts as no directory instead of
        // throwing.
        if (fs::is_directory(folder, ec)) return folder;
    }
    if (_current_structure_path) return _current_structure_path->parent_path();
    return home_folder();
}

void MainWindow::_remember_structure_dir(const fs::path& path) const {
    const fs::path normal = normalise_path(path);
    std::error_code ec;
    // A path that is not an existing directory is taken for a file: /work/a.json stores /work, and
    // so does /work/new while nothing exists there.
    const fs::path folder = fs::is_directory(normal, ec) ? normal : normal.parent_path();
    app_settings()->setValue(STRUCTURE_DIR_SETTINGS_KEY, qt_text(folder));
}

}  // namespace laminode
