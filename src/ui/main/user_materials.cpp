// The per-user materials file: seeding, the start-up checks and its menu entries.
#include "ui/main/main_window.h"

namespace laminode {

void MainWindow::_ensure_user_materials() {}

void MainWindow::_validate_user_materials() {}

void MainWindow::_setup_materials_menu() {}

}  // namespace laminode
