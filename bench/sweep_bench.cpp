// Cost of the parameter-sweep engine against the solves it runs: a 21-point doping sweep of an
// AlGaAs/GaAs two-dimensional electron gas stack, per point, next to the same 21 inputs solved
// directly through the solve entry and next to one solve of the base stack, with what a point
// adds to its solve; the sweep's throughput on worker threads, and a 2 500-point design map on
// one and on every processor, on a 1 001-node Schottky diode.
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analyses/design_map.h"
#include "analyses/fom_extract.h"
#include "analyses/qe_sweep_core.h"
#include "analyses/sweep_command.h"
#include "common/parallel_map.h"
#include "model/materials_file.h"
#include "orchestration/solver_adapter.h"
#include "paired_ratio.h"

namespace laminode {
namespace {

constexpr int kPoints = 21;
const std::string kMaterials = LAMINODE_RUNTIME_DIR "/materials.json";

// Cap, doped barrier, undoped spacer and the GaAs channel the 2DEG forms in.
SimulationInput two_deg_stack() {
    return SimulationInput({LayerInput("GaAs", 5.0, {.Nd_cm3 = 5e18}),
                            LayerInput("AlGaAs", 30.0, {.alloy_fraction = 0.3, .Nd_cm3 = 2e18}),
                            LayerInput("AlGaAs", 10.0, {.alloy_fraction = 0.3}),
                            LayerInput("GaAs", 500.0, {.Na_cm3 = 1e15})},
                           BoundaryConditions(BoundaryType::SCHOTTKY,
                                              {.barrier_height_eV = 0.8, .contact_voltage_V = 0.0}),
                           {});
}

const std::vector<double>& dopings() {
    static const std::vector<double> values = make_values(5e17, 3e18, kPoints, true);
    return values;
}

void per_point(benchmark::State& state, int points) {
    state.counters["per_point_s"] = benchmark::Counter(
        points, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_SingleSolve(benchmark::State& state) {
    const SimulationInput base = two_deg_stack();
    for (auto _ : state) {
        SimulationInput sim = base;
        benchmark::DoNotOptimize(run_vurazez(sim, {.materials_path = kMaterials, .dx_nm = 1.0}));
    }
    per_point(state, 1);
}

ValueMap serial_sweep(const SimulationInput& base) {
    return sweep_from_sim(base, 1, "doping", dopings(),
                          {.dx_nm = 1.0, .materials_path = kMaterials, .threads = 1});
}

void direct_solves(const SimulationInput& base) {
    for (double nd : dopings()) {
        SimulationInput sim = base;
        sim.layers[1].Nd_cm3 = nd;
        benchmark::DoNotOptimize(run_vurazez(sim, {.materials_path = kMaterials, .dx_nm = 1.0}));
    }
}

void BM_DirectSolves21(benchmark::State& state) {
    const SimulationInput base = two_deg_stack();
    for (auto _ : state) direct_solves(base);
    per_point(state, kPoints);
}

void BM_DopingSweep21(benchmark::State& state) {
    const SimulationInput base = two_deg_stack();
    for (auto _ : state) benchmark::DoNotOptimize(serial_sweep(base));
    per_point(state, kPoints);
}

// The one-thread sweep and the 21 direct solves paired in each iteration: "sweep_vs_direct"
// is the median ratio of their times.
void BM_SweepAgainstDirectSolves(benchmark::State& state) {
    const SimulationInput base = two_deg_stack();
    state.counters["sweep_vs_direct"] = bench::paired_median_ratio(
        state, [&] { return serial_sweep(base); },
        [&] {
            direct_solves(base);
            return 0;
        });
}

// What a sweep point adds to its solve: the figures of merit of one solved point (the transport
// estimate among them), the copy of the input, and handing one job to a worker and back.
void BM_PointFigures(benchmark::State& state) {
    SimulationInput sim = two_deg_stack();
    const std::shared_ptr<const MaterialDB> materials = load_materials_database(kMaterials);
    const ValueMap out =
        run_vurazez(sim, {.materials_path = kMaterials, .dx_nm = 1.0, .materials = materials});
    for (auto _ : state) benchmark::DoNotOptimize(extract_foms(sim, out, 1, materials.get()));
}

void BM_PointInputCopy(benchmark::State& state) {
    const SimulationInput base = two_deg_stack();
    for (auto _ : state) {
        SimulationInput sim = base;
        benchmark::DoNotOptimize(sim);
    }
}

// `state.range(0)` jobs of about 1 ms each (a solve's length) on one worker, per job: the
// hand-off is the time beyond the 1 ms.
void BM_PointHandOff(benchmark::State& state) {
    const auto jobs = static_cast<std::size_t>(state.range(0));
    const auto busy = [](std::size_t) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
        while (std::chrono::steady_clock::now() < until) {
        }
    };
    for (auto _ : state) run_parallel(jobs, 1, busy);
    per_point(state, static_cast<int>(jobs));
}

// 1 um of n-GaAs under a 0.8 eV barrier at 1 nm: 1 001 nodes, about 0.6 ms a solve.
SimulationInput schottky_1001() {
    return SimulationInput({LayerInput("GaAs", 1000.0, {.Nd_cm3 = 1e17})},
                           BoundaryConditions(BoundaryType::SCHOTTKY,
                                              {.barrier_height_eV = 0.8, .contact_voltage_V = 0.0}),
                           {});
}

// The processor time of the whole process, every thread's, s.
double process_cpu_s() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

std::optional<std::int64_t> threads_of(const benchmark::State& state) {
    return state.range(0) > 0 ? std::optional<std::int64_t>(state.range(0)) : std::nullopt;
}

// "threads", "points_per_s" (throughput in wall time) and "cpu_ms_per_point" (processor time
// of all threads per point: flat across thread counts when the pool itself costs nothing,
// whatever else the machine runs).
void throughput_counters(benchmark::State& state, int points, double cpu_start_s) {
    state.counters["threads"] = resolve_thread_count(threads_of(state));
    state.counters["points_per_s"] =
        benchmark::Counter(points, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["cpu_ms_per_point"] =
        1e3 * (process_cpu_s() - cpu_start_s) / static_cast<double>(state.iterations() * points);
}

// A 240-point doping sweep on `state.range(0)` threads (0: one per processor).
void BM_SchottkySweepThreads(benchmark::State& state) {
    constexpr int kThroughputPoints = 240;
    const SimulationInput base = schottky_1001();
    const std::vector<double> values = make_values(1e16, 1e18, kThroughputPoints, true);
    const std::optional<std::int64_t> threads = threads_of(state);
    const double cpu_start = process_cpu_s();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            sweep_from_sim(base, 0, "doping", values,
                           {.dx_nm = 1.0, .materials_path = kMaterials, .threads = threads}));
    }
    throughput_counters(state, kThroughputPoints, cpu_start);
}

// A 50 x 50 design map (doping 1e16-1e18 cm^-3 by temperature 250-350 K) of the same diode,
// on one thread and on one per processor.
void BM_SchottkyMap2500(benchmark::State& state) {
    const SimulationInput base = schottky_1001();
    const std::vector<MapAxis> axes{{{0, "doping"}, make_values(1e16, 1e18, 50, true)},
                                    {{0, "temperature"}, make_values(250, 350, 50, false)}};
    const double cpu_start = process_cpu_s();
    for (auto _ : state) {
        benchmark::DoNotOptimize(run_design_grid(
            base, axes, {.dx_nm = 1.0, .materials_path = kMaterials, .threads = threads_of(state)}));
    }
    throughput_counters(state, 2500, cpu_start);
}

BENCHMARK(BM_SingleSolve)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectSolves21)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DopingSweep21)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SweepAgainstDirectSolves)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PointFigures)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PointInputCopy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PointHandOff)->Arg(1)->Arg(21)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SchottkySweepThreads)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(0)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SchottkyMap2500)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace laminode

BENCHMARK_MAIN();
