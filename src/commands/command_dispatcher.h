#pragma once
// Routes the page's named commands to their native bodies.
//
// Every call gets exactly one reply, on the main thread: inline commands answer before
// `dispatch` returns; task commands answer later through TaskRuntime::post_to_main.

#include <functional>
#include <span>
#include <string_view>

#include "commands/app_state.h"
#include "commands/command_args.h"
#include "commands/command_reply.h"
#include "commands/command_runtime.h"
#include "commands/command_table.h"

namespace velkor {

using ReplyFn = std::function<void(CommandReply)>;

class CommandDispatcher {
 public:
  CommandDispatcher(AppState& state, TaskRuntime& runtime, ChannelSink channels, SystemShell& shell);
  // The same over another command table (tests use small tables of their own bodies).
  CommandDispatcher(AppState& state, TaskRuntime& runtime, ChannelSink channels, SystemShell& shell,
                    std::span<const CommandSpec> commands);

  // Call on the main thread. Unknown names (and commands without a body yet) answer
  // "Command NAME not found"; an exception in a body becomes an error reply.
  void dispatch(std::string_view name, CommandPayload payload, ReplyFn reply);
  // The same, the call's channel messages going to `channels` instead of the dispatcher's sink.
  void dispatch(std::string_view name, CommandPayload payload, ReplyFn reply, ChannelSink channels);

  // The raw-body limit of command `name`, or nullptr when it has none. The bridge asks before it
  // copies a body and answers the limit's error itself for a larger one.
  const BodyLimit* body_limit(std::string_view name) const;

  // Names beginning "plugin:" are the shell's own operations, not commands: from now on they go
  // to `handler`, which answers them (the permission list decides which may run).
  using ShellOperationHandler = std::function<void(std::string_view name, CommandPayload payload, ReplyFn reply)>;
  void route_shell_operations(ShellOperationHandler handler);

 private:
  AppState& state_;
  TaskRuntime& runtime_;
  ChannelSink channels_;
  SystemShell& shell_;
  std::span<const CommandSpec> commands_;
  ShellOperationHandler shell_operations_;
};

}  // namespace velkor
