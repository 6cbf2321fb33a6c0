// Row editing, clearing and the table guidance.
#include "ui/main/main_window.h"

namespace laminode {

void MainWindow::add_lines() {}

void MainWindow::insert_line() {}

void MainWindow::delete_line() {}

void MainWindow::clear_all() {}

void MainWindow::_refresh_table_guidance() {}

}  // namespace laminode
