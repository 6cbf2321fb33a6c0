// From a click on Run to the windows of the solve drawn: band diagram, bound states where
// there are some, and the results dialog, offscreen in the real main window, with the event
// loop run until it has nothing left to do, as it runs for a user (deferred redraws included).
// Beside it the solve alone of the same input, so that the cost of the windows is the
// difference, and the number of band-diagram redraws per click.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QTableWidget>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/dialog_seam_qt.h"
#include "orchestration/solver_adapter.h"
#include "qt_bench_main.h"
#include "ui/dialogs/vurazez_results_dialog.h"
#include "ui/main/main_window.h"
#include "ui/plots/band_diagram_window.h"
#include "ui/plots/schrodinger_window.h"

namespace laminode {
namespace {

using Rows = std::vector<std::vector<QString>>;

// Boxes are answered at once, should a run raise one.
class AnsweringProvider : public DialogProvider {
  public:
    int exec_box(QMessageBox&) override { return QMessageBox::Ok; }
};

struct Structure {
    Rows rows;
    std::function<void(MainWindow&)> form;
};

// n-GaAs 1e17 cm⁻³, 1 µm under a 0.8 eV barrier: 2 001 nodes at 0.5 nm.
Structure schottky_diode() {
    return {{{"GaAs", "1000", "", "", "1e17"}, {"substrate: GaAs", "", "", "", "1e17"}},
            [](MainWindow& w) { w.ui.heightEdit->setPlainText("0.8"); }};
}

// Modulation-doped AlGaAs/GaAs with bound states and quantum feedback from 50 to 105 nm.
Structure two_deg() {
    return {{{"GaAs", "10", "", "", "3e18"},
             {"AlGaAs", "35", "30", "", "1.5e18"},
             {"AlGaAs", "15", "30"},
             {"GaAs", "400", "", "1e14"},
             {"substrate: GaAs", "", "", "1e14"}},
            [](MainWindow& w) {
                w.ui.heightEdit->setPlainText("0.75");
                w.ui.schQuantBox->setChecked(true);
                w.ui.schFeedbackBox->setChecked(true);
                w.ui.schStartEdit->setPlainText("50");
                w.ui.schEndEdit->setPlainText("105");
                w.ui.schMeshEdit->setPlainText("1");
            }};
}

void enter(MainWindow& window, const Structure& structure) {
    QTableWidget& table = *window.ui.tableWidget;
    table.setRowCount(int(structure.rows.size()));
    for (int r = 0; r < table.rowCount(); ++r)
        for (int c = 0; c < int(structure.rows[r].size()); ++c)
            if (!structure.rows[r][c].isEmpty())
                table.setItem(r, c, new QTableWidgetItem(structure.rows[r][c]));
    structure.form(window);
}

// The event loop until it is idle: every shown window has painted what the run gave it,
// deferred redraws have run, and the replaced results dialog is gone.
void settle() {
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    do {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    } while (dispatcher->processEvents(QEventLoop::AllEvents));
}

double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

void run_to_windows(benchmark::State& state, const Structure& structure) {
    AnsweringProvider boxes;
    DialogProvider* previous = set_dialog_provider(&boxes);
    MainWindow window;
    window.show();
    enter(window, structure);
    window.ui.runButton->click();  // the windows are made once, as in a session
    settle();
    const std::optional<SimulationInput> sim = window.build_sim_input();
    const RunOptions options{.materials_path = "materials.json", .dx_nm = sim->options.mesh_dx_nm};

    int redraws = 0;
    QObject::connect(window.plot_dlg->canvas, &QCustomPlot::afterReplot, [&redraws] { ++redraws; });

    double click_ms = 0.0, solve_ms = 0.0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        window.ui.runButton->click();
        settle();
        click_ms += ms_since(start);

        state.PauseTiming();
        SimulationInput copy = *sim;
        start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(run_vurazez(copy, options));
        solve_ms += ms_since(start);
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    state.counters["nodes"] = double(window.plot_dlg->_last_plot_kwargs->x_nm->size());
    state.counters["click_to_windows_ms"] = click_ms / n;
    state.counters["solve_ms"] = solve_ms / n;
    state.counters["windows_ms"] = (click_ms - solve_ms) / n;
    state.counters["bound_state_window"] = window.schr_dlg && window.schr_dlg->isVisible();
    state.counters["band_diagram_redraws"] = redraws / n;
    set_dialog_provider(previous);
}

void BM_RunToWindowsSchottky(benchmark::State& state) { run_to_windows(state, schottky_diode()); }
void BM_RunToWindowsTwoDeg(benchmark::State& state) { run_to_windows(state, two_deg()); }

BENCHMARK(BM_RunToWindowsSchottky)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunToWindowsTwoDeg)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace laminode

int main(int argc, char** argv) { return laminode::bench::run_qt_benchmarks(argc, argv); }
