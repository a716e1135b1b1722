#include "commands/command_dispatcher.h"

#include <exception>
#include <string>
#include <utility>

namespace velkor {

namespace {

// Reads the arguments and runs the body; never throws, so a task's failure cannot escape its
// worker thread and every call still gets its one reply.
CommandReply run_command(const CommandSpec& spec, CommandContext context, CommandPayload payload,
                         const ChannelSink& channels) noexcept {
  try {
    auto args = read_arguments(spec.name, spec.arguments(), std::move(payload), channels);
    if (!args) return CommandReply::failure(args.error().text);
    return spec.body(context, args.value());
  } catch (const std::exception& e) {
    return CommandReply::failure("Command " + std::string(spec.name) + " failed: " + e.what());
  } catch (...) {
    return CommandReply::failure("Command " + std::string(spec.name) + " failed");
  }
}

}  // namespace

CommandDispatcher::CommandDispatcher(AppState& state, TaskRuntime& runtime, ChannelSink channels,
                                     SystemShell& shell)
    : CommandDispatcher(state, runtime, std::move(channels), shell, command_table()) {}

CommandDispatcher::CommandDispatcher(AppState& state, TaskRuntime& runtime, ChannelSink channels,
                                     SystemShell& shell, std::span<const CommandSpec> commands)
    : state_(state), runtime_(runtime), channels_(std::move(channels)), shell_(shell), commands_(commands) {}

const BodyLimit* CommandDispatcher::body_limit(std::string_view name) const {
  return find_command(commands_, name) ? find_body_limit(name) : nullptr;
}

void CommandDispatcher::route_shell_operations(ShellOperationHandler handler) {
  shell_operations_ = std::move(handler);
}

void CommandDispatcher::dispatch(std::string_view name, CommandPayload payload, ReplyFn reply) {
  dispatch(name, std::move(payload), std::move(reply), channels_);
}

void CommandDispatcher::dispatch(std::string_view name, CommandPayload payload, ReplyFn reply,
                                 ChannelSink channels) {
  if (shell_operations_ && name.starts_with("plugin:")) {
    shell_operations_(name, std::move(payload), std::move(reply));
    return;
  }
  const CommandSpec* spec = find_command(commands_, name);
  if (!spec || !spec->body) {
    reply(CommandReply::failure("Command " + std::string(name) + " not found"));
    return;
  }
  CommandContext context{state_, shell_};
  if (spec->runs == Runs::inline_call) {
    reply(run_command(*spec, context, std::move(payload), channels));
    return;
  }
  // The task owns everything it needs; the dispatcher keeps nothing of it.
  try {
    runtime_.spawn([spec, context, payload = std::move(payload), channels = std::move(channels), reply,
                    &runtime = runtime_]() mutable {
      CommandReply result = run_command(*spec, context, std::move(payload), channels);
      runtime.post_to_main([reply = std::move(reply), result = std::move(result)]() mutable {
        reply(std::move(result));
      });
    });
  } catch (const std::exception& e) {
    reply(CommandReply::failure("Command " + std::string(spec->name) + " could not start: " + e.what()));
  }
}

}  // namespace velkor
