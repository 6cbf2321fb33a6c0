// What the tests of structure files, menus and the table clipboard share: the test
// application with an empty settings store and the photoresponse extension off, every box
// and file dialog answered and recorded, and a main window built on demand.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMenu>
#include <QTableWidget>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/qt_test_support.h"
#include "app/window_state_qt.h"
#include "common/test_dirs.h"
#include "ui/main/main_window.h"

namespace laminode::testing {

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

    RecordingProvider dialogs;  // installed before any window exists, removed after
    std::unique_ptr<MainWindow> window;
};

}  // namespace laminode::testing
