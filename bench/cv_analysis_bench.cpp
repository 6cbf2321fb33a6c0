// The 1/C² analysis of the C-V results window at 101, 1 001 and 10 000 points (the runner's
// limit): the window search alone and the whole text, on a Schottky-like curve that is
// straight in reverse bias and bends at both ends, on its mirror image (a p-type curve, which
// rises with the bias), and on a parabola that has no window straight enough, where every
// window is examined twice.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "analyses/cv_analysis_inputs.h"
#include "analyses/cv_one_over_c2.h"
#include "common/arrays.h"

namespace laminode::cv_results {
namespace {

enum class Shape { Schottky, Mirrored, Parabola };

// 1/C² (cm⁴/F²) of a 1e17 cm⁻³ GaAs diode, V_bi 0.7 V: straight in reverse bias, rounded
// off to zero in forward bias and levelling out where the depletion would reach past the
// layer (below about -3.5 V).
double schottky_inv_c2(double V) {
    const double slope = 1.0929e14, w = 0.05, V_b = 0.7;
    const double y = slope * w * std::log1p(std::exp((V_b - V) / w));
    const double y_max = slope * (V_b + 3.5);
    return y / std::pow(1.0 + std::pow(y / y_max, 4.0), 0.25);
}

struct Curve {
    std::vector<double> V, C;
};

Curve curve(Shape shape, std::size_t n) {
    Curve c{.V = linspace(-5.0, 0.8, n), .C = {}};
    for (double& v : c.V) {
        double y = 0.0;
        switch (shape) {
            case Shape::Schottky:
                y = schottky_inv_c2(v);
                break;
            case Shape::Mirrored:
                y = schottky_inv_c2(-v - 4.2);
                break;
            case Shape::Parabola:
                y = 1e13 + 1e14 * v * v;
                break;
        }
        c.C.push_back(1.0 / std::sqrt(y));
    }
    return c;
}

void window_search(benchmark::State& state, Shape shape) {
    const Curve c = curve(shape, static_cast<std::size_t>(state.range(0)));
    std::vector<double> y;
    for (double C : c.C) y.push_back(1.0 / (C * C));
    const std::size_t n = c.V.size();
    const WindowSearch search{.min_pts = std::max<std::size_t>(8, n * 12 / 100),
                              .min_span = 0.15 * (c.V.back() - c.V.front()),
                              .expected_sign = 0,
                              .r2_min = 0.9995};
    for (auto _ : state) {
        auto w = _fit_1overc2_window(c.V, y, search);
        benchmark::DoNotOptimize(w);
    }
}

void analysis_text(benchmark::State& state, Shape shape) {
    const Curve c = curve(shape, static_cast<std::size_t>(state.range(0)));
    const CVTextContext ctx{.sdict = {{"contact_type", "schottky_ohmic"}}, .epsr_top = 12.9};
    for (auto _ : state) {
        std::string text = _build_1overc2_text(c.V, c.C, ctx);
        benchmark::DoNotOptimize(text.data());
    }
}

// 101 and 1 001 points, and the runner's limit.
void sweep_sizes(benchmark::internal::Benchmark* b) {
    b->Arg(101)->Arg(1001)->Arg(10000)->Unit(benchmark::kMillisecond);
}

BENCHMARK_CAPTURE(window_search, schottky, Shape::Schottky)->Apply(sweep_sizes);
BENCHMARK_CAPTURE(analysis_text, schottky, Shape::Schottky)->Apply(sweep_sizes);
BENCHMARK_CAPTURE(analysis_text, mirrored, Shape::Mirrored)->Apply(sweep_sizes);
BENCHMARK_CAPTURE(analysis_text, parabola, Shape::Parabola)->Apply(sweep_sizes);

}  // namespace
}  // namespace laminode::cv_results

BENCHMARK_MAIN();
