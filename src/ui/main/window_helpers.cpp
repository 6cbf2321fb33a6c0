// The main window's message boxes and small helpers.
#include <cstdio>

#include "app/dialog_seam_qt.h"
#include "common/pyformat.h"
#include "ui/main/main_window.h"

namespace laminode {

void MainWindow::warn(QWidget* parent, const QString& title, const QString& text) {
    laminode::warn(parent, title, text);
}

void MainWindow::err(QWidget* parent, const QString& title, const QString& text) {
    critical(parent, title, text);
}

bool MainWindow::is_number(const QString& text) {
    try {
        parse_float(text.toStdString());
        return true;
    } catch (const ValueError&) {
        return false;
    }
}

bool MainWindow::is_number(double) { return true; }

QString MainWindow::simplify(const QString& text) { return text.simplified(); }

QString MainWindow::lines(std::initializer_list<const char*> parts) {
    QStringList out;
    for (const char* part : parts) out << QString::fromUtf8(part);
    return out.join('\n');
}

ValueMap MainWindow::cvsettings_to_dict(std::nullopt_t) { return {}; }

ValueMap MainWindow::cvsettings_to_dict(const ValueMap& map) { return map; }

ValueMap MainWindow::cvsettings_to_dict(const CVSettings& settings) {
    ValueMap fields = settings.to_dict();
    fields.set("cv_high_frequency", settings.cv_high_frequency);
    return fields;
}

void MainWindow::message(const QString& text) const {
    std::fputs((text + '\n').toUtf8().constData(), stdout);
}

}  // namespace laminode
