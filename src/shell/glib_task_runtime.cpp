#include "shell/glib_task_runtime.h"

#include <memory>
#include <utility>

#include "shell/main_thread.h"

namespace velkor::shell {

namespace {

using Task = std::function<void()>;

void run_task(gpointer data, gpointer) {
  std::unique_ptr<Task> task{static_cast<Task*>(data)};
  (*task)();
}

}  // namespace

GlibTaskRuntime::GlibTaskRuntime() {
  // Tasks may block (a separation, a file flush), so the pool is not limited to the core count;
  // eight covers the page's concurrent flows with room to spare.
  pool_ = g_thread_pool_new(run_task, nullptr, 8, FALSE, nullptr);
}

GlibTaskRuntime::~GlibTaskRuntime() { join(); }

void GlibTaskRuntime::join() {
  if (pool_ == nullptr) return;
  g_thread_pool_free(pool_, FALSE, TRUE);
  pool_ = nullptr;
}

void GlibTaskRuntime::spawn(std::function<void()> task) {
  if (pool_ == nullptr) return;
  g_thread_pool_push(pool_, std::make_unique<Task>(std::move(task)).release(), nullptr);
}

void GlibTaskRuntime::post_to_main(std::function<void()> work) { post_to_main_thread(std::move(work)); }

}  // namespace velkor::shell
