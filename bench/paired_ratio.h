// Two calls timed back to back in each benchmark iteration, taking turns at going first, so
// that load changes on a shared machine hit both alike; the figures are the medians of the
// per-iteration ratios and differences, which hold up where separate timings drift by ±10 %.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace laminode::bench {

// The medians over the iterations of measured / reference and of measured - reference (s).
struct PairedMedians {
    double ratio = 0.0;
    double difference_s = 0.0;
};

// Times `measured` against `reference` in every iteration of `state`.
template <class Measured, class Reference>
PairedMedians paired_medians(benchmark::State& state, const Measured& measured,
                             const Reference& reference) {
    using Clock = std::chrono::steady_clock;
    const auto seconds = [](const auto& call) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(call());
        return std::chrono::duration<double>(Clock::now() - t0).count();
    };
    std::vector<double> ratios, differences;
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
        differences.push_back(t_measured - t_reference);
    }
    if (ratios.empty()) return {};
    const auto median = [](std::vector<double>& v) {
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
    };
    return {.ratio = median(ratios), .difference_s = median(differences)};
}

// The median of measured / reference.
template <class Measured, class Reference>
double paired_median_ratio(benchmark::State& state, const Measured& measured,
                           const Reference& reference) {
    return paired_medians(state, measured, reference).ratio;
}

}  // namespace laminode::bench
