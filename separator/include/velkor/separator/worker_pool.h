#pragma once
// A fixed set of threads that share the independent tasks of one batch with the calling thread.
//
// The separator hands it the transforms and medians of a batch of frames; each task writes only
// its own output, and everything whose order matters (sums, overlap-adds) stays on the caller, so
// the result is the same bytes whatever the number of threads. Threads are started once, by the
// constructor; running a batch allocates nothing.
//
// The pool's own threads run below the caller's priority: an interactive program beside a
// separation (the studio's page, whose thread must answer within a frame) gets a core first when
// the machine is busy, and with cores to spare the helpers run as fast as before.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace velkor::separator {

// How far below the creating thread the pool's threads run (nice steps, where 19 is the lowest).
inline constexpr int helper_nice_increment = 10;

// Lowers the calling thread's priority by `helper_nice_increment`; a thread of the pool calls it first.
void lower_own_priority();

class WorkerPool {
 public:
  // `threads` counts the caller too: 1 (or 0) starts no thread and runs every task on the caller.
  // Where the system refuses a thread, the pool makes do with those it has.
  explicit WorkerPool(unsigned threads);
  ~WorkerPool();
  // The threads wait on this object's own state.
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Threads that take part in a batch, the caller included.
  unsigned size() const { return static_cast<unsigned>(threads_.size()) + 1; }

  // Runs task(index, worker) once for every index in [0, count) and returns when all have ended.
  // `worker` (below size()) names the thread, for per-thread scratch. A task that returns false or
  // throws makes run() return false; the others still run. Not for use by two callers at once.
  template <typename Task>
  bool run(std::size_t count, Task&& task) {
    auto call = [](void* context, std::size_t index, unsigned worker) -> bool {
      return (*static_cast<std::remove_reference_t<Task>*>(context))(index, worker);
    };
    return run_tasks(count, call, const_cast<void*>(static_cast<const void*>(std::addressof(task))));
  }

 private:
  using TaskCall = bool (*)(void*, std::size_t, unsigned);

  bool run_tasks(std::size_t count, TaskCall call, void* context);
  void work(unsigned worker);
  // Runs tasks of the current batch until none is left to take; called and returns with `lock` held.
  void take_tasks(std::unique_lock<std::mutex>& lock, unsigned worker);

  std::mutex mutex_;
  std::condition_variable start_;
  std::condition_variable finished_;
  std::vector<std::thread> threads_;
  // The batch in progress, written under the mutex before its generation is announced.
  TaskCall call_ = nullptr;
  void* context_ = nullptr;
  std::size_t count_ = 0;
  std::size_t next_ = 0;
  std::size_t done_ = 0;
  std::uint64_t generation_ = 0;
  bool failed_ = false;
  bool stopping_ = false;
};

}  // namespace velkor::separator
