#include "common/parallel_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/errors.h"
#include "common/test_helpers.h"

namespace laminode {
namespace {

// Facts that jobs on other threads announce and wait for. A wait gives up after a minute, so
// a broken pool fails the test instead of hanging it.
class Signals {
  public:
    void announce(const std::string& fact) {
        {
            const std::lock_guard lock(mutex_);
            facts_.insert(fact);
        }
        changed_.notify_all();
    }
    bool await(const std::string& fact) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::minutes(1),
                                 [&] { return facts_.contains(fact); });
    }
    bool has(const std::string& fact) {
        const std::lock_guard lock(mutex_);
        return facts_.contains(fact);
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::string> facts_;
};

std::string finished(std::size_t i) { return "finished " + std::to_string(i); }

// The message of what `f` throws, or "(no error)".
template <class F>
std::string error_of(F&& f) {
    return testing::error_message<std::exception>(f);
}

TEST(ParallelMap, ResultsComeInJobOrderWhateverOrderJobsFinishIn) {
    // Every job but the last waits for the one after it, so they finish last to first.
    constexpr std::size_t kJobs = 6;
    Signals signals;
    std::mutex order_mutex;
    std::vector<std::size_t> finish_order;
    const std::vector<std::string> results =
        parallel_map<std::string>(kJobs, kJobs, [&](std::size_t i) {
            if (i + 1 < kJobs) {
                EXPECT_TRUE(signals.await(finished(i + 1)));
            }
            {
                const std::lock_guard lock(order_mutex);
                finish_order.push_back(i);
            }
            signals.announce(finished(i));
            return "job " + std::to_string(i);
        });
    EXPECT_EQ(finish_order, (std::vector<std::size_t>{5, 4, 3, 2, 1, 0}));
    EXPECT_EQ(results,
              (std::vector<std::string>{"job 0", "job 1", "job 2", "job 3", "job 4", "job 5"}));
}

TEST(ParallelMap, EachJobRunsOnceWithAtMostTheThreadCountAtATime) {
    struct Case {
        std::size_t jobs;
        int threads;
    };
    for (const Case c : {Case{1, 1}, Case{200, 1}, Case{200, 3}, Case{5, 64}}) {
        SCOPED_TRACE(::testing::Message() << c.jobs << " jobs on " << c.threads << " threads");
        std::atomic<int> running{0}, most{0};
        std::vector<std::atomic<int>> runs(c.jobs);
        std::set<std::thread::id> workers;
        std::mutex workers_mutex;
        run_parallel(c.jobs, c.threads, [&](std::size_t i) {
            const int now = ++running;
            int seen = most.load();
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            ++runs[i];
            {
                const std::lock_guard lock(workers_mutex);
                workers.insert(std::this_thread::get_id());
            }
            --running;
        });
        for (std::size_t i = 0; i < c.jobs; ++i) EXPECT_EQ(runs[i].load(), 1) << "job " << i;
        EXPECT_LE(most.load(), std::min<int>(c.threads, static_cast<int>(c.jobs)));
        EXPECT_LE(workers.size(), std::min<std::size_t>(c.threads, c.jobs));
        EXPECT_FALSE(workers.contains(std::this_thread::get_id()));
    }
}

TEST(ParallelMap, JobsRunAtTheSameTimeOnSeveralThreads) {
    // Each of three jobs waits until all three have started: only three at once get through.
    Signals signals;
    run_parallel(3, 3, [&](std::size_t i) {
        signals.announce("started " + std::to_string(i));
        for (int k = 0; k < 3; ++k) EXPECT_TRUE(signals.await("started " + std::to_string(k)));
    });
}

TEST(ParallelMap, HooksRunOnTheCallingThreadInJobOrder) {
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<std::size_t> before;
    std::vector<std::size_t> ticks;
    bool hooks_on_caller = true;
    run_parallel(40, 4, [](std::size_t) {},
                 {.before_job =
                      [&](std::size_t i) {
                          hooks_on_caller &= std::this_thread::get_id() == caller;
                          before.push_back(i);
                      },
                  .tick =
                      [&](std::size_t done) {
                          hooks_on_caller &= std::this_thread::get_id() == caller;
                          ticks.push_back(done);
                      }});
    EXPECT_TRUE(hooks_on_caller);
    std::vector<std::size_t> in_order(40);
    std::iota(in_order.begin(), in_order.end(), 0);
    EXPECT_EQ(before, in_order);
    ASSERT_FALSE(ticks.empty());
    EXPECT_TRUE(std::is_sorted(ticks.begin(), ticks.end()));
    EXPECT_EQ(ticks.back(), 40u) << "the last tick reports every job finished";
}

TEST(ParallelMap, TicksKeepComingDuringALongJob) {
    Signals signals;
    int ticks = 0;
    run_parallel(1, 1, [&](std::size_t) { EXPECT_TRUE(signals.await("ticked thrice")); },
                 {.tick =
                      [&](std::size_t done) {
                          if (done == 0 && ticks < 3 && ++ticks == 3)
                              signals.announce("ticked thrice");
                      },
                  .tick_interval = std::chrono::milliseconds(1)});
    EXPECT_EQ(ticks, 3);
}

TEST(ParallelMap, AStopEndsTheRunAfterTheJobsInFlight) {
    // Three workers: before_job(3) stops the run with jobs 1 and 2 still waiting for the stop;
    // a tick stops it once at least jobs 0 to 2 are handed out, all of them waiting. Every job
    // handed out before the stop runs, none after it.
    struct Case {
        const char* name;
        bool stop_by_tick;
    };
    for (const Case c : {Case{"before a job", false}, Case{"on a tick", true}}) {
        SCOPED_TRACE(c.name);
        Signals signals;
        std::vector<std::atomic<bool>> ran(10);
        std::size_t handed = 0;
        std::size_t handed_at_stop = 0;
        const auto stop = [&] {
            handed_at_stop = handed;
            signals.announce("stop");
            throw SweepCancelled("stopped");
        };
        ParallelHooks hooks{.before_job = [&](std::size_t i) {
            handed = i + 1;
            if (i == 3 && !c.stop_by_tick) {
                handed = i;
                stop();
            }
        }};
        if (c.stop_by_tick) {
            hooks.tick = [&](std::size_t) {
                if (handed >= 3) stop();
            };
            hooks.tick_interval = std::chrono::milliseconds(1);
        }
        EXPECT_THROW(run_parallel(
                         10, 3,
                         [&](std::size_t i) {
                             if (i == 1 || i == 2 || c.stop_by_tick) {
                                 EXPECT_TRUE(signals.await("stop"));
                             }
                             ran[i] = true;
                         },
                         hooks),
                     SweepCancelled);
        // The jobs in flight finished before the stop came back; none started after it.
        EXPECT_GE(handed_at_stop, 3u);
        for (std::size_t i = 0; i < ran.size(); ++i)
            EXPECT_EQ(ran[i], i < handed_at_stop) << "job " << i;
        if (!c.stop_by_tick) {
            EXPECT_EQ(handed_at_stop, 3u);
        }
    }
}

TEST(ParallelMap, TheEarliestFailureInJobOrderWinsAndStopsTheHandingOut) {
    // Job 3 fails first in time, job 1 later; a one-thread run would have met job 1's.
    Signals signals;
    const std::string message = error_of([&] {
        run_parallel(20, 4, [&](std::size_t i) {
            if (i == 3) {
                signals.announce("three failed");
                throw RuntimeError("three");
            }
            EXPECT_TRUE(signals.await("three failed"));
            if (i == 1) throw ValueError("one");
        });
    });
    EXPECT_EQ(message, "one");

    // No job starts once a failure is seen: on one thread nothing after the failed job starts,
    // although the one waiting behind it was handed out. (On several, jobs that started before
    // the failure was seen run.)
    std::vector<std::size_t> before;
    std::vector<std::size_t> started;
    EXPECT_EQ(error_of([&] {
                  run_parallel(10, 1,
                               [&](std::size_t i) {
                                   started.push_back(i);
                                   if (i == 2) throw RuntimeError("two");
                               },
                               {.before_job = [&](std::size_t i) { before.push_back(i); }});
              }),
              "two");
    EXPECT_EQ(started, (std::vector<std::size_t>{0, 1, 2}));
    ASSERT_GE(before.size(), 3u);
    EXPECT_LE(before.size(), 4u);
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(before[i], i);
}

TEST(ParallelMap, AFailedJobBeatsALaterStopAndHookErrorsAfterAStopAreDropped) {
    // Job 0 fails while before_job(2) stops the run: job 0 comes first in job order.
    Signals signals;
    EXPECT_EQ(error_of([&] {
                  run_parallel(5, 2,
                               [&](std::size_t i) {
                                   if (i == 0) {
                                       EXPECT_TRUE(signals.await("stop"));
                                       throw RuntimeError("job 0");
                                   }
                               },
                               {.before_job = [&](std::size_t i) {
                                   if (i == 2) {
                                       signals.announce("stop");
                                       throw SweepCancelled("stop at 2");
                                   }
                               }});
              }),
              "job 0");
    // A tick that throws every time: the first throw is the one that comes back.
    int throws = 0;
    EXPECT_EQ(error_of([&] {
                  run_parallel(3, 1, [&](std::size_t) { EXPECT_TRUE(signals.await("never")); },
                               {.tick =
                                    [&](std::size_t) {
                                        if (++throws == 2) signals.announce("never");
                                        throw RuntimeError("tick " + std::to_string(throws));
                                    },
                                .tick_interval = std::chrono::milliseconds(1)});
              }),
              "tick 1");
    EXPECT_GE(throws, 2) << "ticks go on while the job in flight finishes";
}

TEST(ParallelMap, ThreadCounts) {
    EXPECT_GE(machine_thread_count(), 1);
    EXPECT_EQ(resolve_thread_count(std::nullopt), machine_thread_count());
    EXPECT_EQ(resolve_thread_count(1), 1);
    EXPECT_EQ(resolve_thread_count(MAX_WORKER_THREADS), MAX_WORKER_THREADS);
    for (const std::int64_t bad :
         {std::int64_t{0}, std::int64_t{-3}, MAX_WORKER_THREADS + 1, std::int64_t{1} << 40}) {
        SCOPED_TRACE(bad);
        const std::string message =
            "thread count must be between 1 and 1024 (got " + std::to_string(bad) + ")";
        EXPECT_EQ(thread_count_problem(bad), message);
        EXPECT_THROW(resolve_thread_count(bad), ValueError);
        EXPECT_EQ(error_of([&] { resolve_thread_count(bad); }), message);
    }
    EXPECT_FALSE(thread_count_problem(8).has_value());
    // A bad count is refused before any job runs; no jobs need no threads at all.
    bool ran = false;
    EXPECT_THROW(run_parallel(3, 0, [&](std::size_t) { ran = true; }), ValueError);
    EXPECT_FALSE(ran);
    run_parallel(0, 4, [&](std::size_t) { ran = true; });
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace laminode
