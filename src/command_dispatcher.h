#pragma once
// Routes the page's named commands to their native bodies.
//
// Every call gets exactly one reply, on the main thread: inline commands answer before
// `dispatch` returns; task commands answer later through TaskRuntime::post_to_main.

#include <functional>
#include <string_view>

#include "app_state.h"
#include "command_args.h"
#include "command_reply.h"
#include "command_runtime.h"

namespace velkor {

using ReplyFn = std::function<void(CommandReply)>;

class CommandDispatcher {
 public:
  CommandDispatcher(AppState& state, TaskRuntime& runtime, ChannelSink channels, SystemShell& shell);

  // Call on the main thread. Unknown names (and commands without a body yet) answer
  // "Command NAME not found"; an exception in a body becomes an error reply.
  void dispatch(std::string_view name, CommandPayload payload, ReplyFn reply);

 private:
  AppState& state_;
  TaskRuntime& runtime_;
  ChannelSink channels_;
  SystemShell& shell_;
};

}  // namespace velkor
