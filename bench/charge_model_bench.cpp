// Cost of one charge-model evaluation per node on a 10 000-node stack, for both math
// backends and with full or partial ionisation. Run: build/bin/charge_model_bench
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "solver/vector_math.h"
#include "solver/vurazez_multilayer.h"

namespace {

using laminode::Vurazez1DSolver;

Vurazez1DSolver gaas_stack(std::size_t n, bool fully_ionized) {
    Vurazez1DSolver s;
    s.Ef = -0.03;
    s.VT = laminode::kB * 300.0 / laminode::q;
    s.Ec_base.assign(n, 0.0);
    s.Eg_eV.assign(n, 1.424);
    s.Ev_base.assign(n, -1.424);
    s.Nc.assign(n, 4.35e23);
    s.Nv.assign(n, 9.0e24);
    s.ND.assign(n, 1e23);
    s.NA.assign(n, 1e21);
    s.Ed_bind_eV.assign(n, 0.0058);
    s.Ea_bind_eV.assign(n, 0.026);
    s.Ed_ref_m3.assign(n, 1.6e22);
    s.Ea_ref_m3.assign(n, 1e24);
    s.ioniz_c.assign(n, 1.0);
    s.use_schenk.assign(n, 0);
    s.is_insulator.assign(n, 0);
    s.fully_ionized = fully_ionized;
    return s;
}

void BM_rho_and_drho(benchmark::State& state) {
    const auto backend = static_cast<laminode::vecmath::Backend>(state.range(0));
    const bool fully = state.range(1) != 0;
    laminode::vecmath::set_backend(backend);
    const std::size_t n = 10000;
    const Vurazez1DSolver s = gaas_stack(n, fully);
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
