#pragma once
// TaskRuntime over GLib: tasks run on a GThreadPool, results come back through the main loop.

#include <glib.h>

#include "commands/command_runtime.h"

namespace velkor::shell {

class GlibTaskRuntime final : public TaskRuntime {
 public:
  GlibTaskRuntime();
  ~GlibTaskRuntime() override;  // waits for the running tasks
  // Owns a thread pool: copying would share it.
  GlibTaskRuntime(const GlibTaskRuntime&) = delete;
  GlibTaskRuntime& operator=(const GlibTaskRuntime&) = delete;

  // Waits for every started task to end; later spawns run nothing. Idempotent.
  void join();

  void spawn(std::function<void()> task) override;
  void post_to_main(std::function<void()> work) override;

 private:
  GThreadPool* pool_ = nullptr;
};

}  // namespace velkor::shell
