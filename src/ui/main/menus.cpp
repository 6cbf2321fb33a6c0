// The finished File menu, New, Parameter Sweep, Exit and the About box.
#include "ui/main/main_window.h"

namespace laminode {

void MainWindow::_setup_sweep_tool_menu() {}

void MainWindow::_setup_new_action() {}

void MainWindow::_setup_quit_action() {}

void MainWindow::_apply_menu_mnemonics() {}

void MainWindow::about_box() {}

}  // namespace laminode
