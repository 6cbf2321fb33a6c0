// laminode-run on the delivered Schottky example, from the start of its process to its exit,
// beside the bare solve of the same input in this process: what start-up, reading the
// document and the materials file and writing the results add to the solve.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/structure_io.h"
#include "app/structure_run.h"
#include "orchestration/solver_adapter.h"

extern char** environ;

namespace laminode {
namespace {

namespace fs = std::filesystem;

const std::string kMaterials = std::string(LAMINODE_RUNTIME_DIR) + "/materials.json";
const fs::path kRunner = fs::path(LAMINODE_RUNTIME_DIR) / "laminode-run";
const fs::path kExample =
    fs::path(LAMINODE_RUNTIME_DIR) / "structures/semiconductor_devices/gaas_schottky_diode.pjson";

fs::path scratch_in(const fs::path& parent) {
    std::string pattern = (parent / "laminode-bench-XXXXXX").string();
    return fs::path(::mkdtemp(pattern.data()));
}

// Scratch output folders for the whole program run: in the temporary folder, where each
// result file's write waits for the disk (the atomic writer syncs it), and in memory.
const fs::path& output_folder() {
    static const fs::path folder = scratch_in(fs::temp_directory_path());
    return folder;
}
const fs::path& memory_folder() {
    static const fs::path folder = scratch_in("/dev/shm");
    return folder;
}

double children_cpu_s() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// Starts laminode-run with `args`, its output thrown away, and waits for its exit status.
int run_program(std::vector<std::string> args) {
    args.insert(args.begin(), kRunner.string());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, kRunner.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Wall time per run, and the program's own processor time ("program_cpu_ms").
void time_program(benchmark::State& state, const std::vector<std::string>& args) {
    const double cpu_before = children_cpu_s();
    for (auto _ : state) {
        if (run_program(args) != 0) {
            state.SkipWithError("laminode-run failed");
            break;
        }
    }
    state.counters["program_cpu_ms"] = benchmark::Counter(1e3 * (children_cpu_s() - cpu_before),
                                                          benchmark::Counter::kAvgIterations);
}

void BM_RunnerStartToExit(benchmark::State& state) {
    time_program(state, {"-q", "run", kExample.string(), "-o", output_folder().string()});
}
BENCHMARK(BM_RunnerStartToExit)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same with the results in memory, where writing them waits for no disk.
void BM_RunnerStartToExitInMemory(benchmark::State& state) {
    time_program(state, {"-q", "run", kExample.string(), "-o", memory_folder().string()});
}
BENCHMARK(BM_RunnerStartToExitInMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

// Only the solver output written: the reports' transport estimate and texts left out.
void BM_RunnerStartToExitJsonOnly(benchmark::State& state) {
    time_program(state,
                 {"-q", "run", kExample.string(), "-o", output_folder().string(), "-f", "json"});
}
BENCHMARK(BM_RunnerStartToExitJsonOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// The process alone: start, read the command line, exit.
void BM_RunnerVersion(benchmark::State& state) { time_program(state, {"--version"}); }
BENCHMARK(BM_RunnerVersion)->Unit(benchmark::kMillisecond)->UseRealTime();

// The solve the runner makes, in this process, its input built once outside the timing.
void BM_BareSolve(benchmark::State& state) {
    const DocumentRun run =
        build_document_run(load_structure(kExample), {.materials_path = kMaterials});
    for (auto _ : state) {
        SimulationInput sim = *run.input;
        benchmark::DoNotOptimize(
            run_vurazez(sim, {.materials_path = kMaterials, .dx_nm = run.choices.dx_nm}));
    }
}
BENCHMARK(BM_BareSolve)->Unit(benchmark::kMillisecond)->UseRealTime();

// Opening the document and building what Run builds from it.
void BM_DocumentToInput(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(
            build_document_run(load_structure(kExample), {.materials_path = kMaterials}));
}
BENCHMARK(BM_DocumentToInput)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace laminode

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(laminode::output_folder(), ec);
    std::filesystem::remove_all(laminode::memory_folder(), ec);
    return 0;
}
