#include "common/parallel_map.h"

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "common/errors.h"

namespace laminode {

int machine_thread_count() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // A process limited to some processors (taskset, a batch slot) should not start more
    // workers than it may run at once.
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int allowed = CPU_COUNT(&set);
        if (allowed > 0) return allowed;
    }
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

std::optional<std::string> thread_count_problem(std::int64_t threads) {
    if (threads >= 1 && threads <= MAX_WORKER_THREADS) return std::nullopt;
    return "thread count must be between 1 and " + std::to_string(MAX_WORKER_THREADS) + " (got " +
           std::to_string(threads) + ")";
}

int resolve_thread_count(std::optional<std::int64_t> requested) {
    if (!requested) return machine_thread_count();
    if (const auto problem = thread_count_problem(*requested)) throw ValueError(*problem);
    return static_cast<int>(*requested);
}

namespace {

// Where a failure sits in the order a one-thread run meets things: the hook before job i
// at 2i, job i itself at 2i + 1.
struct Failure {
    std::size_t position;
    std::exception_ptr error;
};

void keep_earliest(std::optional<Failure>& kept, std::size_t position, std::exception_ptr error) {
    if (!kept || position < kept->position) kept = Failure{position, std::move(error)};
}

// What the calling thread and the workers share, under `mutex`.
struct Board {
    std::mutex mutex;
    std::condition_variable job_ready;  // a job waits in `handed`, or the run closes
    std::condition_variable changed;    // a job was taken or finished
    // The jobs given out and not yet taken, in job order: one waiting per worker, so that a
    // worker that ends a job starts the next at once instead of waiting for the calling
    // thread to wake up (on a loaded machine that wait costs a tenth of a 1 ms solve).
    std::deque<std::size_t> handed;
    std::size_t in_flight = 0;  // handed or running
    std::size_t finished = 0;
    bool closing = false;
    std::optional<Failure> job_failure;
};

void work(Board& board, const std::function<void(std::size_t)>& job) {
    std::unique_lock lock(board.mutex);
    for (;;) {
        board.job_ready.wait(lock, [&] { return !board.handed.empty() || board.closing; });
        if (board.handed.empty()) return;
        const std::size_t i = board.handed.front();
        board.handed.pop_front();
        board.changed.notify_all();
        // A one-thread run would not get past a failed job: what waits behind it is dropped.
        if (board.job_failure) {
            --board.in_flight;
            board.changed.notify_all();
            continue;
        }
        lock.unlock();
        std::exception_ptr error;
        try {
            job(i);
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        if (error) keep_earliest(board.job_failure, 2 * i + 1, std::move(error));
        --board.in_flight;
        ++board.finished;
        board.changed.notify_all();
    }
}

// Starts the workers and, on every way out, closes the run and joins them.
class Crew {
  public:
    Crew(Board& board, std::size_t workers, const std::function<void(std::size_t)>& job)
        : board_(board) {
        threads_.reserve(workers);
        try {
            for (std::size_t w = 0; w < workers; ++w)
                threads_.emplace_back([&board, &job] { work(board, job); });
        } catch (...) {
            close();
            throw;
        }
    }
    ~Crew() { close(); }
    Crew(const Crew&) = delete;
    Crew& operator=(const Crew&) = delete;

    std::size_t size() const { return threads_.size(); }

  private:
    void close() {
        {
            const std::lock_guard lock(board_.mutex);
            board_.closing = true;
        }
        board_.job_ready.notify_all();
        for (std::thread& t : threads_)
            if (t.joinable()) t.join();
    }

    Board& board_;
    std::vector<std::thread> threads_;
};

}  // namespace

void run_parallel(std::size_t count, int threads, const std::function<void(std::size_t)>& job,
                  const ParallelHooks& hooks) {
    if (count == 0) return;
    const std::size_t workers =
        std::min(count, static_cast<std::size_t>(resolve_thread_count(threads)));
    using Clock = std::chrono::steady_clock;
    // A zero interval would make the caller spin while it waits.
    const auto tick_interval = std::max(hooks.tick_interval, std::chrono::milliseconds(1));
    Board board;
    std::optional<Failure> hook_failure;
    {
        const Crew crew(board, workers, job);
        std::size_t next = 0;
        bool stopping = false;
        Clock::time_point last_tick = Clock::now();
        for (;;) {
            std::size_t finished = 0;
            bool can_hand = false;
            bool idle = false;
            const Clock::time_point due = last_tick + tick_interval;
            {
                std::unique_lock lock(board.mutex);
                const auto free_worker = [&] { return board.handed.size() < crew.size(); };
                board.changed.wait_until(lock, due, [&] {
                    if (board.in_flight == 0) return true;
                    if (stopping) return false;
                    return board.job_failure.has_value() || (next < count && free_worker());
                });
                // A failed job ends the handing out: a one-thread run would not get further.
                if (board.job_failure) stopping = true;
                finished = board.finished;
                can_hand = !stopping && next < count && free_worker();
                idle = board.in_flight == 0;
            }
            const bool done = idle && (stopping || next == count);
            const bool tick_due = done || Clock::now() >= due;
            if (tick_due) last_tick = Clock::now();
            if (hooks.tick && tick_due) {
                try {
                    hooks.tick(finished);
                } catch (...) {
                    if (!stopping) keep_earliest(hook_failure, 2 * next, std::current_exception());
                    stopping = true;
                }
            }
            if (done) break;
            if (!can_hand || stopping) continue;
            if (hooks.before_job) {
                try {
                    hooks.before_job(next);
                } catch (...) {
                    keep_earliest(hook_failure, 2 * next, std::current_exception());
                    stopping = true;
                    continue;
                }
            }
            {
                const std::lock_guard lock(board.mutex);
                board.handed.push_back(next);
                ++board.in_flight;
            }
            board.job_ready.notify_one();
            ++next;
        }
    }
    // A stop asked for once every job had started has nothing left to stop.
    if (hook_failure && hook_failure->position >= 2 * count) hook_failure.reset();
    std::optional<Failure> first = board.job_failure;
    if (hook_failure) keep_earliest(first, hook_failure->position, hook_failure->error);
    if (first) std::rethrow_exception(first->error);
}

}  // namespace laminode
