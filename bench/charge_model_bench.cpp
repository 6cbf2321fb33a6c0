// Cost of one charge-model evaluation per node on a 10 000-node stack, for both math
// backends and with full or partial ionisation. Run: build/bin/charge_model_bench
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "../tests/solver/gaas_state.h"
#include "solver/vector_math.h"

namespace {

using laminode::Vurazez1DSolver;

void BM_rho_and_drho(benchmark::State& state) {
    const auto backend = static_cast<laminode::vecmath::Backend>(state.range(0));
    const bool fully = state.range(1) != 0;
    laminode::vecmath::set_backend(backend);
    const std::size_t n = 10000;
    Vurazez1DSolver s = laminode::testing::gaas_state(n, 1e23, 1e21, -0.03);
    s.fully_ionized = fully;
    // A depleted surface bending into a flat bulk, as in a Schottky solve.
    std::vector<double> phi(n);
    for (std::size_t i = 0; i < n; ++i) phi[i] = -0.8 * std::exp(-static_cast<double>(i) / 1500.0);
    std::vector<double> rho(n), drho(n), nn(n), pp(n);
    for (auto _ : state) {
        s.rho_and_drho(phi, rho, drho, nn, pp);
        benchmark::DoNotOptimize(rho.data());
        benchmark::ClobberMemory();
    }
    // Seconds per node and evaluation (printed with an SI prefix: "30n" is 30 ns).
    state.counters["per_node"] =
        benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
    state.SetLabel(std::string(backend == laminode::vecmath::Backend::Sleef ? "sleef" : "libm") +
                   (fully ? ", fully ionised" : ", partial ionisation"));
    laminode::vecmath::set_backend(laminode::vecmath::Backend::Sleef);
}

BENCHMARK(BM_rho_and_drho)
    ->ArgsProduct({{static_cast<int>(laminode::vecmath::Backend::Libm),
                    static_cast<int>(laminode::vecmath::Backend::Sleef)},
                   {1, 0}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
