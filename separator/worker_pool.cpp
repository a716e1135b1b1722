#include "velkor/separator/worker_pool.h"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace velkor::separator {

WorkerPool::WorkerPool(unsigned threads) {
  for (unsigned worker = 1; worker < threads; ++worker) {
    try {
      threads_.emplace_back([this, worker] { work(worker); });
    } catch (const std::system_error&) {
      break;  // fewer threads only make the batches slower, never different
    }
  }
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  start_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

bool WorkerPool::run_tasks(std::size_t count, TaskCall call, void* context) {
  if (count == 0) return true;
  std::unique_lock lock(mutex_);
  call_ = call;
  context_ = context;
  count_ = count;
  next_ = 0;
  done_ = 0;
  failed_ = false;
  ++generation_;
  if (count > 1 && !threads_.empty()) start_.notify_all();
  take_tasks(lock, 0);
  // Tasks taken by other threads may still be running; the context must outlive them.
  finished_.wait(lock, [this] { return done_ == count_; });
  call_ = nullptr;
  context_ = nullptr;
  return !failed_;
}

void WorkerPool::work(unsigned worker) {
  lower_own_priority();
  std::uint64_t seen = 0;
  std::unique_lock lock(mutex_);
  for (;;) {
    start_.wait(lock, [&] { return stopping_ || generation_ != seen; });
    if (stopping_) return;
    seen = generation_;
    take_tasks(lock, worker);
  }
}

void WorkerPool::take_tasks(std::unique_lock<std::mutex>& lock, unsigned worker) {
  while (next_ < count_) {
    const std::size_t index = next_++;
    const TaskCall call = call_;
    void* context = context_;
    lock.unlock();
    bool ok = false;
    try {
      ok = call(context, index, worker);
    } catch (...) {
      ok = false;  // reported to the caller as a failed batch; exceptions stay on this thread
    }
    lock.lock();
    if (!ok) failed_ = true;
    if (++done_ == count_) finished_.notify_all();
  }
}

void lower_own_priority() {
  // On Linux the nice value belongs to the calling thread alone. A thread may always lower its own
  // priority; where it may not, it runs as it is.
  errno = 0;
  const int now = getpriority(PRIO_PROCESS, 0);
  if (errno != 0) return;
  setpriority(PRIO_PROCESS, 0, std::min(now + helper_nice_increment, 19));
}

}  // namespace velkor::separator
