// The one seam through which the program's modal boxes and file dialogs run, so that tests
// can answer them without blocking. Production code builds its box and hands it over here.
#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

namespace laminode {

class DialogProvider {
  public:
    virtual ~DialogProvider() = default;
    // Runs a built box modally; the button the user chose.
    virtual int exec_box(QMessageBox& box);
    // QFileDialog::getSaveFileName / getOpenFileName; empty when cancelled.
    virtual QString save_file_name(QWidget* parent, const QString& caption, const QString& dir,
                                   const QString& filter);
    virtual QString open_file_name(QWidget* parent, const QString& caption, const QString& dir,
                                   const QString& filter);
};

// The provider in use: the one installed last, or the toolkit's own dialogs.
DialogProvider& dialog_provider();
// Installs `provider` (nullptr: the toolkit's own dialogs); gives the one it replaces. The
// caller keeps ownership.
DialogProvider* set_dialog_provider(DialogProvider* provider);

// A warning box with one OK button. Texts that quote what a user typed or a file held are
// shown as Qt::PlainText, so that no markup in them is interpreted.
void warn(QWidget* parent, const QString& title, const QString& text,
          Qt::TextFormat text_format = Qt::AutoText);
// A critical box with one OK button.
void critical(QWidget* parent, const QString& title, const QString& text,
              Qt::TextFormat text_format = Qt::AutoText);
// A question box; the button chosen.
QMessageBox::StandardButton ask(QWidget* parent, const QString& title, const QString& text,
                                QMessageBox::StandardButtons buttons,
                                QMessageBox::StandardButton default_button);

}  // namespace laminode
