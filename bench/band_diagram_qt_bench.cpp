// Cost of one band diagram: plot_bands (registry, selector, legend, right-hand axes) and the
// full redraw it ends with, and one redraw alone of a diagram already made, offscreen, for
// Schottky-diode solutions of 2 001, 20 001 and 200 001 nodes. The solves are made once,
// outside the timing.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>
#include <map>
#include <string>

#include "orchestration/solver_adapter.h"
#include "ui/plots/band_diagram_window.h"

namespace laminode {
namespace {

const std::string kMaterials = LAMINODE_RUNTIME_DIR "/materials.json";

// n-GaAs 1e17 cm⁻³, 2 µm, under a 0.8 eV barrier, on a mesh of `nodes` nodes.
const ValueMap& schottky_solution(int nodes) {
    static std::map<int, ValueMap> cache;
    auto it = cache.find(nodes);
    if (it == cache.end()) {
        SimulationInput sim({LayerInput("GaAs", 2000.0, {.Nd_cm3 = 1e17})},
                            BoundaryConditions(BoundaryType::SCHOTTKY, {.barrier_height_eV = 0.8,
                                                                        .contact_voltage_V = 0.0}),
                            SimulationOptions{});
        const double dx_nm = 2000.0 / (nodes - 1);
        it = cache.emplace(nodes, run_vurazez(sim, {.materials_path = kMaterials, .dx_nm = dx_nm}))
                 .first;
    }
    return it->second;
}

void run(benchmark::State& state, bool log_density) {
    const int nodes = int(state.range(0));
    const PlotBandsArgs args = plot_bands_args(schottky_solution(nodes));
    PlotDialog dlg;
    dlg.resize(1200, 750);
    dlg.show();
    dlg.chk_log_density->setChecked(log_density);
    dlg.plot_bands(args);
    QCoreApplication::processEvents();
    for (auto _ : state) {
        dlg.plot_bands(args);
        benchmark::DoNotOptimize(dlg._line_items.data());
    }
    state.counters["nodes"] = double(args.x_nm->size());
    state.SetComplexityN(state.range(0));
}

void BM_PlotBandsLinear(benchmark::State& state) { run(state, false); }
void BM_PlotBandsLog(benchmark::State& state) { run(state, true); }

// One full redraw (layout and painting of axes, curves and legend) of the default diagram.
void BM_Redraw(benchmark::State& state) {
    const PlotBandsArgs args = plot_bands_args(schottky_solution(int(state.range(0))));
    PlotDialog dlg;
    dlg.resize(1200, 750);
    dlg.show();
    dlg.plot_bands(args);
    QCoreApplication::processEvents();
    for (auto _ : state) dlg.canvas->draw();
    state.counters["nodes"] = double(args.x_nm->size());
}

BENCHMARK(BM_PlotBandsLinear)
    ->Arg(2001)
    ->Arg(20001)
    ->Arg(200001)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_PlotBandsLog)
    ->Arg(2001)
    ->Arg(20001)
    ->Arg(200001)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_Redraw)->Arg(2001)->Arg(20001)->Arg(200001)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace laminode

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("LAMINODE_ENABLE_PHOTOCATHODE", "0", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
