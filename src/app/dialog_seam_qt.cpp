/*
 * Every box and file dialog goes through whichever provider a single static pointer names, falling
 * back to a toolkit instance when it is null. The pointer is looked up at each call, so a provider
 * installed between two boxes already handles the second. The base class's virtual methods carry
 * the toolkit behaviour, so an override replaces only the dialogs it needs to answer.
 */
#include "app/dialog_seam_qt.h"

#include <QFileDialog>

namespace laminode {
namespace {

// Gives a reference to the pointer itself, so that set_dialog_provider can assign through it.
DialogProvider*& installed() {
    static DialogProvider* provider = nullptr;
    return provider;
}

}  // namespace

int DialogProvider::exec_box(QMessageBox& box) { return box.exec(); }

QString DialogProvider::save_file_name(QWidget* parent, const QString& caption, const QString& dir,
                                       const QString& filter) {
    return QFileDialog::getSaveFileName(parent, caption, dir, filter);
}

QString DialogProvider::open_file_name(QWidget* parent, const QString& caption, const QString& dir,
                                       const QString& filter) {
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

DialogProvider& dialog_provider() {
    static DialogProvider toolkit;
    return installed() ? *installed() : toolkit;
}

DialogProvider* set_dialog_provider(DialogProvider* provider) {
    // Read before the overwrite, so that a caller can later hand this value back to restore the
    // former provider.
    DialogProvider* previous = installed();
    installed() = provider;
    return previous;
}

void warn(QWidget* parent, const QString& title, const QString& text,
          Qt::TextFormat text_format) {
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
    box.setTextFormat(text_format);
    dialog_provider().exec_box(box);
}

void critical(QWidget* parent, const QString& title, const QString& text,
              Qt::TextFormat text_format) {
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, parent);
    box.setTextFormat(text_format);
    dialog_provider().exec_box(box);
}

QMessageBox::StandardButton ask(QWidget* parent, const QString& title, const QString& text,
                                QMessageBox::StandardButtons buttons,
                                QMessageBox::StandardButton default_button) {
    QMessageBox box(QMessageBox::Question, title, text, buttons, parent);
    box.setDefaultButton(default_button);
    // An overriding exec_box must return a StandardButton value, because its int is cast here
    // unchecked.
    return static_cast<QMessageBox::StandardButton>(dialog_provider().exec_box(box));
}

}  // namespace laminode
