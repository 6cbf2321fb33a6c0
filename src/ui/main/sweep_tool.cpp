// The parameter-sweep window that File > Parameter Sweep opens.
#include "ui/main/main_window.h"

namespace laminode {

// This build carries no parameter-sweep window; the menu entry then opens nothing.
QWidget* MainWindow::_make_sweep_dialog() { return nullptr; }

}  // namespace laminode
