// The cost of the solve entry against the bare solver call it wraps, on three stacks: per
// stack, one converged direct solve through `run_vurazez` and the same keyword set handed
// straight to the solver. The overhead of the entry is printed at the end (from the medians
// when run with --benchmark_repetitions).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "orchestration/solver_adapter.h"
#include "orchestration/solver_boundary.h"
#include "orchestration/solver_core.h"

namespace laminode {
namespace {

const std::string kMaterials = std::string(LAMINODE_RUNTIME_DIR) + "/materials.json";

struct Stack {
    const char* name;
    SimulationInput (*make)();
};

SimulationInput schottky_diode() {
    return SimulationInput({LayerInput("GaAs", 500.0, {.Nd_cm3 = 1e17})},
                           BoundaryConditions(BoundaryType::SCHOTTKY,
                                              {.barrier_height_eV = 0.8, .contact_voltage_V = 0.0}),
                           SimulationOptions{});
}

SimulationInput hemt() {
    return SimulationInput(
        {LayerInput("GaAs", 5.0, {.Nd_cm3 = 5e18}),
         LayerInput("AlGaAs", 25.0, {.alloy_fraction = 0.3, .Nd_cm3 = 2e18}),
         LayerInput("AlGaAs", 5.0, {.alloy_fraction = 0.3}), LayerInput("GaAs", 500.0)},
        BoundaryConditions(BoundaryType::SCHOTTKY,
                           {.barrier_height_eV = 0.8, .contact_voltage_V = 0.0}),
        SimulationOptions{}, {.substrate = SubstrateInput("GaAs", {.Na_cm3 = 1e15})});
}

SimulationInput pn_junction() {
    return SimulationInput(
        {LayerInput("GaAs", 300.0, {.Nd_cm3 = 1e17}), LayerInput("GaAs", 300.0, {.Na_cm3 = 1e17})},
        BoundaryConditions(BoundaryType::OHMIC, {.contact_voltage_V = 0.0}), SimulationOptions{});
}

const Stack kStacks[] = {
    {"schottky_diode", schottky_diode}, {"hemt", hemt}, {"pn_junction", pn_junction}};

void BM_BareSolver(benchmark::State& state, const Stack* stack) {
    const SimulationInput sim = stack->make();
    const std::vector<LayerSpec> layers = layerspecs_from_sim(sim);
    SolveKwargs kw = build_solve_kwargs_non_contact(sim, kMaterials, layers, 1.0);
    kw.set("rear_neumann", &SolveOptions::rear_neumann, _rear_is_open(sim));
    for (auto _ : state) benchmark::DoNotOptimize(solve_with_kwargs(kw, call_stack_solver));
}

void BM_RunVurazez(benchmark::State& state, const Stack* stack) {
    for (auto _ : state) {
        SimulationInput sim = stack->make();
        benchmark::DoNotOptimize(run_vurazez(sim, {.materials_path = kMaterials, .dx_nm = 1.0}));
    }
}

// Collects the mean time of each run to print the entry's overhead per stack at the end.
class OverheadReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const Stack& stack : kStacks) {
            const double* bare = time_of(std::string("BM_BareSolver/") + stack.name);
            const double* entry = time_of(std::string("BM_RunVurazez/") + stack.name);
            if (bare == nullptr || entry == nullptr) continue;
            std::printf("overhead of run_vurazez on %s: %+.2f%%\n", stack.name,
                        100.0 * (*entry / *bare - 1.0));
        }
    }

  private:
    // The median of repeated runs when there is one, else the single run's time.
    const double* time_of(const std::string& name) const {
        for (const std::string& key : {name + "_median", name}) {
            const auto it = times_.find(key);
            if (it != times_.end()) return &it->second;
        }
        return nullptr;
    }

    std::map<std::string, double> times_;
};

}  // namespace
}  // namespace laminode

int main(int argc, char** argv) {
    using namespace laminode;
    for (const Stack& stack : kStacks) {
        benchmark::RegisterBenchmark((std::string("BM_BareSolver/") + stack.name).c_str(),
                                     BM_BareSolver, &stack)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("BM_RunVurazez/") + stack.name).c_str(),
                                     BM_RunVurazez, &stack)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    OverheadReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
