// Help > About and the licence box it leads to.
#include <QMessageBox>
#include <QPushButton>

#include "app/about_text.h"
#include "app/dialog_seam_qt.h"
#include "ui/main/main_window.h"

namespace laminode {

// Shows the About box and, once it has closed, the licence box when the Licence button closed it,
// so the two boxes follow one another and do not stack.
void MainWindow::about_box() {
    QMessageBox box(this);
    box.setIcon(QMessageBox::NoIcon);
    box.setWindowTitle(
        "About " + QString::fromUtf8(app_version::APP_NAME.data(), app_version::APP_NAME.size()));
    box.setTextFormat(Qt::RichText);
    box.setText(QString::fromStdString(about_text()));
    QPushButton* licence = box.addButton("Licence", QMessageBox::ActionRole);
    box.addButton(QMessageBox::Close);
    dialog_provider().exec_box(box);
    // addButton returned the button the box itself holds, so comparing pointers identifies it.
    // Close or Escape gives a different result and nothing more opens.
    if (box.clickedButton() == licence) licence_box();
}

void MainWindow::licence_box() {
    QMessageBox box(this);
    box.setIcon(QMessageBox::NoIcon);
    box.setWindowTitle("Licence");
    box.setTextFormat(Qt::RichText);
    box.setText(QString::fromStdString(licence_text()));
    box.setStandardButtons(QMessageBox::Close);
    dialog_provider().exec_box(box);
}

}  // namespace laminode
