// Block copy, cut and paste of the structure table.
#include "ui/main/main_window.h"

namespace laminode {

void MainWindow::_install_table_clipboard() {}

}  // namespace laminode
