// Two calls timed back to back in every iteration of a benchmark, taking turns at going
// first, so that load changes on a shared machine hit both alike; the medians of their
// per-iteration ratios and differences then measure what one adds to the other.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace laminode::bench {

struct PairedTimes {
    std::vector<double> base_s;  // s, one per iteration
    std::vector<double> other_s;
};

template <class Base, class Other>
PairedTimes time_in_pairs(benchmark::State& state, Base&& base, Other&& other) {
    using Clock = std::chrono::steady_clock;
    const auto seconds = [](auto&& call) {
        const auto t0 = Clock::now();
        call();
        return std::chrono::duration<double>(Clock::now() - t0).count();
    };
    PairedTimes times;
    bool base_first = true;
    for (auto _ : state) {
        double t_base, t_other;
        if (base_first) {
            t_base = seconds(base);
            t_other = seconds(other);
        } else {
            t_other = seconds(other);
            t_base = seconds(base);
        }
        base_first = !base_first;
        times.base_s.push_back(t_base);
        times.other_s.push_back(t_other);
    }
    return times;
}

inline double median(std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// The median of other / base - 1, in per cent.
inline double overhead_pct(const PairedTimes& t) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < t.base_s.size(); ++i) ratios.push_back(t.other_s[i] / t.base_s[i]);
    return 100.0 * (median(ratios) - 1.0);
}

// The median of other - base, in µs.
inline double overhead_us(const PairedTimes& t) {
    std::vector<double> differences;
    for (std::size_t i = 0; i < t.base_s.size(); ++i)
        differences.push_back(t.other_s[i] - t.base_s[i]);
    return 1e6 * median(differences);
}

}  // namespace laminode::bench
