// The Run button: a single solve or a C-V sweep, and showing the results.
#include "ui/main/main_window.h"

namespace laminode {

void MainWindow::run_simulation() {}

}  // namespace laminode
