#pragma once
// Routes the page's named commands and shell operations to their native bodies.
//
// Every call gets exactly one reply, on the main thread: inline commands answer before
// `dispatch` returns; task commands answer later through TaskRuntime::post_to_main; deferred
// ones when their body is done (a dialog closes).

#include <memory>
#include <span>
#include <string_view>

#include "commands/app_state.h"
#include "commands/command_args.h"
#include "commands/command_reply.h"
#include "commands/command_runtime.h"
#include "commands/command_table.h"

namespace velkor {

class CommandDispatcher {
 public:
  CommandDispatcher(AppState& state, TaskRuntime& runtime, ChannelSink channels, SystemShell& shell);
  // The same over another command table (tests use small tables of their own bodies).
  CommandDispatcher(AppState& state, TaskRuntime& runtime, ChannelSink channels, SystemShell& shell,
                    std::span<const CommandSpec> commands);

  // Call on the main thread. Unknown names answer "Command NAME not found", and so do the shell
  // operations until they are handed over; an exception in a body becomes an error reply.
  void dispatch(std::string_view name, CommandPayload payload, ReplyFn reply);
  // The same, the call's channel messages going to `channels` instead of the dispatcher's sink.
  void dispatch(std::string_view name, CommandPayload payload, ReplyFn reply, ChannelSink channels);

  // The raw-body limit of command `name`, or nullptr when it has none. The bridge asks before it
  // copies a body and answers the limit's error itself for a larger one.
  const BodyLimit* body_limit(std::string_view name) const;

  // From now on the table's shell operations run against `operations`, and other "plugin:..."
  // names are refused by the permission list.
  void attach_shell_operations(std::shared_ptr<ShellOperations> operations);

 private:
  AppState& state_;
  TaskRuntime& runtime_;
  ChannelSink channels_;
  SystemShell& shell_;
  std::span<const CommandSpec> commands_;
  std::shared_ptr<ShellOperations> shell_operations_;
};

}  // namespace velkor
