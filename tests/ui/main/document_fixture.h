// What the tests of structure files, menus and the table clipboard share: the test
// application with an empty settings store, a provider that answers every box and file
// dialog and records what it showed, and a main window built on demand.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMenu>
#include <QTableWidget>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/qt_test_support.h"
#include "app/window_state_qt.h"
#include "common/test_dirs.h"
#include "ui/main/main_window.h"

// Readable failure messages for texts and lists of texts.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace laminode::testing {

struct ShownBox {
    QMessageBox::Icon icon;
    QString title, text;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton default_button;
    Qt::TextFormat text_format;
    QStringList button_texts;
};

// Answers each box with `answer(box)` (OK, Yes, ... or a button it clicks itself) and each
// file dialog with the next name queued for it (empty, as a cancel, when none is left).
class AnsweringDialogs : public DialogProvider {
  public:
    AnsweringDialogs() : previous_(set_dialog_provider(this)) {}
    ~AnsweringDialogs() override { set_dialog_provider(previous_); }

    std::vector<ShownBox> boxes;
    std::vector<RecordedFileDialog> file_dialogs;
    std::deque<QString> open_names, save_names;
    std::function<int(QMessageBox&)> answer = [](QMessageBox&) { return int(QMessageBox::Ok); };

    int exec_box(QMessageBox& box) override {
        ShownBox shown{box.icon(),
                       box.windowTitle(),
                       box.text(),
                       box.standardButtons(),
                       QMessageBox::NoButton,
                       box.textFormat(),
                       {}};
        if (QPushButton* d = box.defaultButton()) shown.default_button = box.standardButton(d);
        for (QAbstractButton* b : box.buttons()) shown.button_texts << b->text();
        boxes.push_back(shown);
        return answer(box);
    }
    QString save_file_name(QWidget* parent, const QString& caption, const QString& dir,
                           const QString& filter) override {
        return next(save_names, {parent, caption, dir, filter});
    }
    QString open_file_name(QWidget* parent, const QString& caption, const QString& dir,
                           const QString& filter) override {
        return next(open_names, {parent, caption, dir, filter});
    }

    // The titles of the boxes shown so far.
    QStringList titles() const {
        QStringList out;
        for (const ShownBox& b : boxes) out << b.title;
        return out;
    }

  private:
    QString next(std::deque<QString>& names, RecordedFileDialog dialog) {
        file_dialogs.push_back(dialog);
        if (names.empty()) return {};
        QString name = names.front();
        names.pop_front();
        return name;
    }
    DialogProvider* previous_;
};

// The texts of a menu's entries, "---" for a separator and "<title> >" for a submenu.
inline QStringList entry_texts(const QMenu& menu) {
    QStringList out;
    for (const QAction* action : menu.actions()) {
        if (action->isSeparator())
            out << "---";
        else if (action->menu())
            out << action->text() + " >";
        else
            out << action->text();
    }
    return out;
}

// The action of `menu` with this text; fails the test when there is none.
inline QAction* entry(const QMenu& menu, const QString& text) {
    for (QAction* action : menu.actions())
        if (action->text() == text) return action;
    ADD_FAILURE() << "no entry " << text.toStdString();
    return nullptr;
}

class DocumentTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The photoresponse extension off, as the entry sequence leaves it.
        setenv("LAMINODE_ENABLE_PHOTOCATHODE", "0", 1);
        test_app();
        app_settings()->clear();
    }
    void TearDown() override {
        window.reset();
        app_settings()->clear();
    }

    MainWindow& make_window() {
        window = std::make_unique<MainWindow>();
        return *window;
    }
    QTableWidget& table() { return *window->ui.tableWidget; }

    AnsweringDialogs dialogs;  // installed before any window exists, removed after
    std::unique_ptr<MainWindow> window;
};

}  // namespace laminode::testing
