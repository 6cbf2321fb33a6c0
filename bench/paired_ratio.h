// Two calls timed back to back in each benchmark iteration, taking turns at going first, so
// that load changes on a shared machine hit both alike; the figure is the median of the
// per-iteration ratios, which holds up where separate timings drift by ±10 %.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace laminode::bench {

// Times `measured` against `reference` in every iteration of `state` and returns the median
// of measured / reference.
template <class Measured, class Reference>
double paired_median_ratio(benchmark::State& state, const Measured& measured,
                           const Reference& reference) {
    using Clock = std::chrono::steady_clock;
    const auto seconds = [](const auto& call) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(call());
        return std::chrono::duration<double>(Clock::now() - t0).count();
    };
    std::vector<double> ratios;
    bool reference_first = true;
    for (auto _ : state) {
        double t_reference, t_measured;
        if (reference_first) {
            t_reference = seconds(reference);
            t_measured = seconds(measured);
        } else {
            t_measured = seconds(measured);
            t_reference = seconds(reference);
        }
        reference_first = !reference_first;
        ratios.push_back(t_measured / t_reference);
    }
    if (ratios.empty()) return 0.0;
    std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
    return ratios[ratios.size() / 2];
}

}  // namespace laminode::bench
