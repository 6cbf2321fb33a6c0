// The boundary-condition form and the mesh spacing.
#include "ui/main/main_window.h"

namespace laminode {

void MainWindow::on_bc_changed(const QString&) {}

void MainWindow::sets_clicked() {}

double MainWindow::_selected_mesh_dx_nm() const { return 0.5; }

}  // namespace laminode
