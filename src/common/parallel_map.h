// The independent jobs of one run (the points of a sweep, say) spread over worker threads that
// the run starts and ends, with the results in job order whatever order the jobs finish in.
// The calling thread hands the jobs out one by one, in order, and runs the hooks that report
// progress or stop the run, so a window or an interpreter keeps its own thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace laminode {

// Most worker threads a run may ask for: a larger count is a typing error, not a machine.
inline constexpr std::int64_t MAX_WORKER_THREADS = 1024;

// The processors this process may run on (its affinity mask), at least 1.
int machine_thread_count();

// Why `threads` is no worker count, e.g. "thread count must be between 1 and 1024 (got 0)";
// absent for a count that will do.
std::optional<std::string> thread_count_problem(std::int64_t threads);

// `requested`, or the machine's count when absent. ValueError with thread_count_problem's text
// for a count out of range.
int resolve_thread_count(std::optional<std::int64_t> requested);

// What the calling thread runs while the jobs go on. A hook that throws stops the run: no
// further job is handed out, the jobs in flight (handed out) finish (the hooks keep running
// meanwhile, and what they throw then is dropped), and the exception passes on.
struct ParallelHooks {
    // Before job `i` is handed out, in job order. The calling thread keeps one job waiting per
    // worker, so a job is handed out while up to one job per worker runs before it.
    std::function<void(std::size_t i)> before_job;
    // With the number of finished jobs, every `tick_interval` while jobs run and once at the
    // end, so a window can repaint and read its Stop button between jobs and during long ones.
    std::function<void(std::size_t finished)> tick;
    std::chrono::milliseconds tick_interval{100};
};

// Runs job(i) for every i below `count` on min(threads, count) worker threads, at most one job
// per worker at a time; `threads` as resolve_thread_count gives it. `job` must be safe to call
// from several threads at once. When a job throws, no further job starts (those handed out and
// waiting are dropped) and, once the jobs running have finished, the exception of the earliest
// failure in job order passes on (a stop by a hook counts at the job it kept from being handed
// out): the error a one-thread run gives.
void run_parallel(std::size_t count, int threads, const std::function<void(std::size_t)>& job,
                  const ParallelHooks& hooks = {});

// run_parallel collecting job(i) at position i.
template <class R, class Job>
std::vector<R> parallel_map(std::size_t count, int threads, const Job& job,
                            const ParallelHooks& hooks = {}) {
    // Each job writes only its own element. (No name "slots": Qt defines it away.)
    std::vector<std::optional<R>> done(count);
    run_parallel(
        count, threads, [&](std::size_t i) { done[i].emplace(job(i)); }, hooks);
    std::vector<R> results;
    results.reserve(count);
    for (std::optional<R>& result : done) results.push_back(std::move(*result));
    return results;
}

}  // namespace laminode
