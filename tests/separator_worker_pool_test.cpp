#include "velkor/separator/worker_pool.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>

#include <atomic>
#include <cstddef>
#include <stdexcept>
#include <thread>
#include <vector>

namespace sep = velkor::separator;

namespace {

TEST(WorkerPool, RunsEveryTaskOnceOnAThreadItNames) {
  for (unsigned threads : {0u, 1u, 3u, 8u}) {
    SCOPED_TRACE(threads);
    sep::WorkerPool pool(threads);
    EXPECT_EQ(pool.size(), threads == 0 ? 1u : threads);
    // Several batches in a row, of fewer, as many and more tasks than threads.
    for (std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{257}}) {
      std::vector<std::atomic<int>> runs(count);
      std::atomic<bool> bad_worker{false};
      const bool ok = pool.run(count, [&](std::size_t index, unsigned worker) {
        if (worker >= pool.size()) bad_worker = true;
        runs[index].fetch_add(1);
        return true;
      });
      EXPECT_TRUE(ok);
      EXPECT_FALSE(bad_worker);
      for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(runs[i].load(), 1) << i;
    }
  }
}

TEST(WorkerPool, ItsOwnThreadsRunBelowTheCallersPriority) {
  sep::WorkerPool pool(4);
  const int caller = getpriority(PRIO_PROCESS, 0);
  // Each worker index records the nice value of the thread that ran it; the tasks wait for one
  // another so that every thread takes part.
  std::vector<std::atomic<int>> nice(pool.size());
  for (auto& value : nice) value = -100;
  std::atomic<unsigned> started{0};
  ASSERT_TRUE(pool.run(pool.size(), [&](std::size_t, unsigned worker) {
    nice[worker] = getpriority(PRIO_PROCESS, 0);
    started.fetch_add(1);
    while (started.load() < pool.size()) std::this_thread::yield();
    return true;
  }));
  EXPECT_EQ(nice[0].load(), caller);  // the caller keeps its own
  for (unsigned worker = 1; worker < pool.size(); ++worker) {
    EXPECT_EQ(nice[worker].load(), std::min(caller + sep::helper_nice_increment, 19)) << worker;
  }
  EXPECT_EQ(getpriority(PRIO_PROCESS, 0), caller);
}

TEST(WorkerPool, ReportsAFailedOrThrowingTaskAndStillRunsTheOthers) {
  sep::WorkerPool pool(4);
  for (int failing = 0; failing < 2; ++failing) {
    SCOPED_TRACE(failing == 0 ? "returns false" : "throws");
    std::atomic<int> ran{0};
    const bool ok = pool.run(64, [&](std::size_t index, unsigned) {
      ran.fetch_add(1);
      if (index != 17) return true;
      if (failing == 1) throw std::runtime_error("task broke");
      return false;
    });
    EXPECT_FALSE(ok);
    EXPECT_EQ(ran.load(), 64);
    EXPECT_TRUE(pool.run(2, [](std::size_t, unsigned) { return true; }));  // the pool goes on
  }
}

TEST(WorkerPool, ReturnsOnlyAfterEveryTaskHasEnded) {
  sep::WorkerPool pool(4);
  // Plain (non-atomic) writes from the tasks, read by the caller after run(): any task still
  // running after run() returned would show as a missing value (and as a race under TSan).
  std::vector<int> out(1000, 0);
  for (int round = 1; round <= 20; ++round) {
    ASSERT_TRUE(pool.run(out.size(), [&](std::size_t index, unsigned) {
      volatile int spin = 0;
      for (int i = 0; i < 200; ++i) spin = spin + i;
      out[index] = round;
      return true;
    }));
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], round) << i;
  }
}

}  // namespace
