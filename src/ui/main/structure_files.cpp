// Structure files: Open, Save, Save As, the window title and the recent files.
#include "ui/main/main_window.h"

namespace laminode {

void MainWindow::save_structure_current() {}

void MainWindow::save_structure_dialog() {}

void MainWindow::load_structure_dialog() {}

void MainWindow::_update_window_title() {
    const QString app =
        QString::fromUtf8(APP_TITLE.data(), static_cast<qsizetype>(APP_TITLE.size()));
    if (_current_structure_path)
        setWindowTitle(app + " - " +
                       QString::fromStdString(_current_structure_path->filename().string()));
    else if (_template_source_name)
        setWindowTitle(app + " - Untitled (from " + *_template_source_name + ")");
    else
        setWindowTitle(app + " - Untitled");
}

std::vector<std::filesystem::path> MainWindow::_load_recent_files() const { return {}; }

void MainWindow::_setup_recent_files_menu() {}

}  // namespace laminode
