#pragma once
// What the dispatcher needs from the application around it. The GTK shell implements these
// with GLib; tests implement them with plain queues.

#include <cstdint>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace velkor {

// Runs work off the main thread and brings results back to it.
class TaskRuntime {
 public:
  virtual ~TaskRuntime() = default;
  // Starts `task` on a worker thread of the pool (blocking work is allowed there).
  virtual void spawn(std::function<void()> task) = 0;
  // Queues `work` on the main thread; queued work runs in the order it was posted.
  virtual void post_to_main(std::function<void()> work) = 0;
};

// Sends one message to the page's channel `channel_id`. Callable from any thread; messages of a
// call are delivered in order and before that call's reply.
using ChannelSink = std::function<void(std::uint32_t channel_id, nlohmann::json message)>;

// The operating-system services behind the system commands.
class SystemShell {
 public:
  virtual ~SystemShell() = default;
  // Opens `uri` with the desktop's default handler; false when the desktop refused or failed.
  virtual bool open_uri(const std::string& uri) = 0;
};

}  // namespace velkor
