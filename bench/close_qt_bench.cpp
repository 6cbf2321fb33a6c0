// Closing the program: the main window's close and teardown with no result window open, and
// with nine (band diagram, bound states, model results, the parameter sweep and its data
// window, and the plot and results windows of two C-V sweeps), offscreen, each in a fresh
// main window on a profile of its own.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QTableWidget>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/dialog_seam_qt.h"
#include "qt_bench_main.h"
#include "ui/dialogs/cv_settings_dialog.h"
#include "ui/dialogs/sweep_dialog.h"
#include "ui/main/main_window.h"

namespace laminode {
namespace {

namespace fs = std::filesystem;

// Boxes are answered at once, should a run raise one.
class AnsweringProvider : public DialogProvider {
  public:
    int exec_box(QMessageBox&) override { return QMessageBox::Ok; }
};

void settle() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

// The delivered 2DEG: band diagram, bound states and model results from one run.
void open_single_solve_windows(MainWindow& window) {
    window.load_structure_from_path(fs::path(LAMINODE_RUNTIME_DIR) / "structures" /
                                    "quantum_devices" / "algaas_gaas_2d_electron_gas.pjson");
    window.ui.runButton->click();
    settle();
}

// A C-V sweep of five points, its settings dialog answered as soon as it is up.
void run_short_cv_sweep(MainWindow& window) {
    window.ui.cvButton->setChecked(true);
    QTimer::singleShot(0, [] {
        auto* dialog = dynamic_cast<CVSettingsDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        dialog->ui().le_vstart->setText("0");
        dialog->ui().le_vstop->setText("-0.2");
        dialog->ui().le_vstep->setText("-0.05");
        dialog->ui().btn_run->click();
    });
    window.ui.runButton->click();
    settle();
    window.ui.cvButton->setChecked(false);
}

void open_sweep_windows(MainWindow& window) {
    window.open_sweep_tool();
    SweepDialog& sweep = *window._sweep_dialog;
    sweep.cmd_edit->setText("--layer 1 --param doping --start 1e18 --stop 2e18 --num 3");
    sweep._run();
    sweep._show_table();
    settle();
}

void open_nine_result_windows(MainWindow& window) {
    open_single_solve_windows(window);
    open_sweep_windows(window);
    run_short_cv_sweep(window);
    run_short_cv_sweep(window);
}

int shown_top_level_windows() {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) n += w->isVisible() ? 1 : 0;
    return n;
}

void close_program(benchmark::State& state, bool with_result_windows) {
    AnsweringProvider boxes;
    DialogProvider* previous = set_dialog_provider(&boxes);
    double close_ms = 0.0;
    int windows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto window = std::make_unique<MainWindow>();
        window->show();
        if (with_result_windows) open_nine_result_windows(*window);
        settle();
        windows = shown_top_level_windows() - 1;
        state.ResumeTiming();

        const auto start = std::chrono::steady_clock::now();
        window->close();
        window.reset();
        settle();
        close_ms +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
    }
    state.counters["result_windows"] = windows;
    state.counters["close_ms"] = close_ms / double(state.iterations());
    set_dialog_provider(previous);
}

void BM_CloseWithNoResultWindows(benchmark::State& state) { close_program(state, false); }
void BM_CloseWithNineResultWindows(benchmark::State& state) { close_program(state, true); }

BENCHMARK(BM_CloseWithNoResultWindows)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CloseWithNineResultWindows)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace laminode

int main(int argc, char** argv) { return laminode::bench::run_qt_benchmarks(argc, argv); }
