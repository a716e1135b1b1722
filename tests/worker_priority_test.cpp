/*
 * Tests lowering the priority of web worker threads found by name. NamedThread starts a thread
 * with a given name that keeps sampling its own nice value; on Linux getpriority with PRIO_PROCESS
 * and 0 reads the calling thread's nice value. lower_threads_named must raise matching threads by
 * worker_nice_increment, capped at 19, leave other threads and the caller alone, and return how
 * many it changed. lower_web_workers_soon must do the same from a thread of its own.
 */
#include "bridge/worker_priority.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

// A thread under `name` that reports its own nice value when asked, until stopped.
class NamedThread {
 public:
  explicit NamedThread(const char* name) {
    // The constructor waits for named_, so the name is set before any test scans the threads.
    thread_ = std::thread([this, name] {
      pthread_setname_np(pthread_self(), name);
      named_ = true;
      while (!stop_) {
        nice_ = getpriority(PRIO_PROCESS, 0);
        std::this_thread::yield();
      }
    });
    while (!named_) std::this_thread::yield();
  }
  ~NamedThread() {
    stop_ = true;
    thread_.join();
  }
  // A reading taken after this call began.
  int nice() {
    // -100 lies outside the nice range of -20 to 19, so any other value is a fresh reading taken
    // after this reset.
    nice_ = -100;
    while (nice_ == -100) std::this_thread::yield();
    return nice_;
  }

 private:
  std::atomic<bool> named_{false};
  std::atomic<bool> stop_{false};
  std::atomic<int> nice_{-100};
  std::thread thread_;
};

TEST(WorkerPriority, LowersTheNamedThreadsOnceAndNoOthers) {
  const int own = getpriority(PRIO_PROCESS, 0);
  // 19 is the highest nice value, so with own at 15 and an increment of 10 the target is 19.
  const int target = std::min(own + velkor::worker_nice_increment, 19);
  NamedThread first(velkor::web_worker_thread_name.data());
  NamedThread second(velkor::web_worker_thread_name.data());
  NamedThread other("Audio Decoder");
  // A caller already at 19 cannot lower anything, so the expected count is 0.
  EXPECT_EQ(velkor::lower_threads_named(velkor::web_worker_thread_name, own), own == 19 ? 0 : 2);
  EXPECT_EQ(first.nice(), target);
  EXPECT_EQ(second.nice(), target);
  EXPECT_EQ(other.nice(), own);
  EXPECT_EQ(getpriority(PRIO_PROCESS, 0), own);
  // Already lowered: nothing more to do.
  EXPECT_EQ(velkor::lower_threads_named(velkor::web_worker_thread_name, own), 0);
  NamedThread later(velkor::web_worker_thread_name.data());
  // Only the newly started thread still needs lowering.
  EXPECT_EQ(velkor::lower_threads_named(velkor::web_worker_thread_name, own), own == 19 ? 0 : 1);
  EXPECT_EQ(later.nice(), target);
}

TEST(WorkerPriority, TheWebWorkersAreLoweredBelowTheCallerByAThreadOfItsOwn) {
  const int own = getpriority(PRIO_PROCESS, 0);
  const int target = std::min(own + velkor::worker_nice_increment, 19);
  NamedThread worker(velkor::web_worker_thread_name.data());
  NamedThread other("Audio Decoder");
  velkor::lower_web_workers_soon();
  // The look runs on another thread; a call while it waits must not stack a second one.
  velkor::lower_web_workers_soon();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Polls for up to ten seconds, since the lowering happens on another thread.
  while (worker.nice() != target && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(worker.nice(), target);
  EXPECT_EQ(other.nice(), own);
  EXPECT_EQ(getpriority(PRIO_PROCESS, 0), own);
}

}  // namespace
