// The main window's small helpers.
#include "ui/main/main_window.h"

namespace laminode {

QString MainWindow::lines(std::initializer_list<const char*> parts) {
    QStringList out;
    for (const char* part : parts) out << QString::fromUtf8(part);
    return out.join('\n');
}

}  // namespace laminode
