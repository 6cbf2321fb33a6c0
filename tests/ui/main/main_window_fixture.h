// What the main window tests share: the test application, an empty settings store at the
// start of every test, boxes answered and recorded, and windows built on demand.
#pragma once

#include <gtest/gtest.h>

#include <QSettings>
#include <QVariant>
#include <memory>

#include "app/qt_test_support.h"
#include "app/window_state_qt.h"
#include "ui/main/main_window.h"

namespace laminode {

class MainWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test_app();
        app_settings()->clear();
    }
    void TearDown() override { app_settings()->clear(); }

    static std::unique_ptr<MainWindow> make_window() { return std::make_unique<MainWindow>(); }
    static void store(const char* key, const QVariant& value) {
        app_settings()->setValue(key, value);
    }
    static QVariant stored(const char* key) { return app_settings()->value(key); }

    RecordingProvider dialogs_;
};

}  // namespace laminode
