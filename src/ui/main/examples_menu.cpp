// The delivered example structures and the Examples menu.
#include "ui/main/main_window.h"

namespace laminode {

void MainWindow::_setup_examples_menu() {}

}  // namespace laminode
