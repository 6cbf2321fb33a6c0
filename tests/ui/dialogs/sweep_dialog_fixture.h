// What the tests of the parameter-sweep window share: a stand-in for the main window's input
// builder around the 2DEG stack, a watch on the progress dialogs of a run, and a fixture that
// records what a refused or failed run must leave as it was.
#pragma once

#include <gtest/gtest.h>

#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "app/qt_test_support.h"
#include "app/window_state_qt.h"
#include "common/errors.h"
#include "common/test_dirs.h"
#include "orchestration/heterostructure_fixture.h"
#include "ui/dialogs/sweep_dialog.h"

namespace laminode {

// As in the program, the photoresponse extension is off before anything in this process reads
// the flags, whichever suite runs first.
inline const int kExtensionOff = setenv("LAMINODE_ENABLE_PHOTOCATHODE", "0", 1);

inline const char* const kNoStructureListing =
    "(no structure loaded -- build a device in the main window, then press Refresh from "
    "structure)";
inline const char* const kNoStructureStatus =
    "No structure loaded -- build a device in the main window first, then Refresh from "
    "structure.";

// What the sweep window sees of the main window: a builder that gives the 2DEG stack, gives
// none (after its own box), gives an input without layers, or throws.
struct FakeMainWindow {
    enum class Mode { STACK, NONE, NO_LAYERS, THROWS };
    Mode mode = Mode::STACK;
    SimulationInput stack = testing::heterostructure_input();
    int calls = 0;

    SimInputSource source() {
        return [this]() -> std::optional<SimulationInput> {
            ++calls;
            switch (mode) {
                case Mode::STACK:
                    return stack;
                case Mode::NONE:
                    return std::nullopt;
                case Mode::NO_LAYERS: {
                    SimulationInput empty = stack;
                    empty.layers.clear();
                    return empty;
                }
                case Mode::THROWS:
                    throw ValueError("repeat block without an end row");
            }
            return std::nullopt;
        };
    }
};

// Looks at the progress dialogs of a window: how many widgets the window took as children
// (during a run, only its progress dialog), and, whenever a sweep lets events through, the
// labels shown in order and the most dialogs alive at once; `on_tick` acts on the one shown.
class ProgressWatch : public QObject {
  public:
    explicit ProgressWatch(QWidget& window) {
        window.installEventFilter(this);
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, [this, &window] {
            const auto dialogs = window.findChildren<QProgressDialog*>();
            most_dialogs = std::max(most_dialogs, int(dialogs.size()));
            if (dialogs.size() != 1) return;
            QProgressDialog& progress = *dialogs.front();
            if (labels.empty() || labels.back() != progress.labelText())
                labels.push_back(progress.labelText());
            if (on_tick) on_tick(progress);
        });
        timer_.start();
    }

    std::vector<QString> labels;
    int most_dialogs = 0;
    int child_widgets = 0;
    std::function<void(QProgressDialog&)> on_tick;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::ChildAdded &&
            static_cast<QChildEvent*>(event)->child()->isWidgetType())
            ++child_widgets;
        return false;
    }

  private:
    QTimer timer_;
};

inline QPushButton* button_named(QWidget& window, const QString& text) {
    for (QPushButton* b : window.findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

inline std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline std::vector<std::string> split(const std::string& text, const std::string& sep) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(sep, start)) != std::string::npos; start = at + sep.size())
        parts.push_back(text.substr(start, at - start));
    parts.push_back(text.substr(start));
    return parts;
}

// The figure of merit the plot shows now, read from its title.
inline QString plot_title(const SweepDialog& dlg) {
    const auto axes = dlg.canvas->axes();
    return axes.empty() ? QString() : axes.front()->title();
}

class SweepDialogTest : public ::testing::Test {
  protected:
    // Every window starts with the thread count nobody chose, whatever an earlier test stored.
    SweepDialogTest() { app_settings()->remove(SWEEP_THREADS_KEY); }

    // Types a command and presses Run.
    static void run(SweepDialog& dlg, const QString& command) {
        dlg.cmd_edit->setText(command);
        dlg.run_btn->click();
    }

    // What a refused or failed run must leave as it was.
    struct Shown {
        std::optional<ValueMap> result;
        QStringList combo;
        int combo_index;
        QString title, table;
        bool buttons;
    };
    static Shown shown(const SweepDialog& dlg) {
        QStringList combo;
        for (int i = 0; i < dlg.fom_combo->count(); ++i) combo << dlg.fom_combo->itemText(i);
        return {dlg._result,
                combo,
                dlg.fom_combo->currentIndex(),
                plot_title(dlg),
                dlg._table_view ? dlg._table_view->toPlainText() : QString(),
                dlg.btn_table->isEnabled() && dlg.btn_png->isEnabled() && dlg.btn_csv->isEnabled()};
    }
    static void expect_unchanged(const SweepDialog& dlg, const Shown& before) {
        const Shown now = shown(dlg);
        EXPECT_TRUE(now.result == before.result);
        EXPECT_EQ(now.combo, before.combo);
        EXPECT_EQ(now.combo_index, before.combo_index);
        EXPECT_EQ(now.title, before.title);
        EXPECT_EQ(now.table, before.table);
        EXPECT_EQ(now.buttons, before.buttons);
        EXPECT_TRUE(dlg.findChildren<QProgressDialog*>().empty()) << "progress dialog not freed";
        EXPECT_FALSE(dlg._running);
    }

    LaminodeApplication& app_ = test_app();  // before any widget
    RecordingProvider dialogs_;
    FakeMainWindow main_;
    TempDir dir_;
};

}  // namespace laminode
