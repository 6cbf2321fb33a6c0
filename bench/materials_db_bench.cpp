// Costs that every solve pays: reading the materials file (its parse reused while the bytes are
// unchanged) and the per-node parameter lookups of an alloy layer.
#include <benchmark/benchmark.h>

#include "model/materials_file.h"

namespace {

const char* const kPath = LAMINODE_RUNTIME_DIR "/materials.json";

void BM_LoadUnchangedFile(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(laminode::load_materials_database(kPath));
}
BENCHMARK(BM_LoadUnchangedFile);

void BM_AlloyLookupPerNode(benchmark::State& state) {
    const auto db = laminode::load_materials_database(kPath);
    const laminode::MaterialLike& alloy = db->at("AlGaAs");
    double x = 0.0;
    for (auto _ : state) {
        for (const char* key : {"eg", "dec", "er", "me", "val", "mh", "mlh", "ed", "ea"}) {
            benchmark::DoNotOptimize(alloy.get(key, x));
        }
        x = x < 1.0 ? x + 1e-3 : 0.0;
    }
}
BENCHMARK(BM_AlloyLookupPerNode);

}  // namespace

BENCHMARK_MAIN();
