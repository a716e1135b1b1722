#include "shell/glib_task_runtime.h"

#include <utility>

#include "shell/glib_closure.h"
#include "shell/main_thread.h"

namespace velkor::shell {

namespace {

using Task = std::function<void()>;

// The pool hands each task over once; a task still queued when the pool goes is freed by the
// pool's own free function instead.
void run_task(gpointer data, gpointer) {
  handed<Task>(data)();
  glib_destroy_of<Task>()(data);
}

}  // namespace

GlibTaskRuntime::GlibTaskRuntime() {
  // Tasks may block (a separation, a file flush), so the pool is not limited to the core count;
  // eight covers the page's concurrent flows with room to spare.
  pool_ = g_thread_pool_new_full(run_task, nullptr, glib_destroy_of<Task>(), 8, FALSE, nullptr);
}

GlibTaskRuntime::~GlibTaskRuntime() { join(); }

void GlibTaskRuntime::join() {
  if (pool_ == nullptr) return;
  g_thread_pool_free(pool_, FALSE, TRUE);
  pool_ = nullptr;
}

void GlibTaskRuntime::spawn(std::function<void()> task) {
  if (pool_ == nullptr) return;
  const GlibHandoff handoff = hand_to_glib(std::move(task));
  g_thread_pool_push(pool_, handoff.data, nullptr);
}

void GlibTaskRuntime::post_to_main(std::function<void()> work) { post_to_main_thread(std::move(work)); }

}  // namespace velkor::shell
