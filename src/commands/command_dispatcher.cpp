#include "commands/command_dispatcher.h"

#include <exception>
#include <string>
#include <utility>

#include "files/shell_operations.h"

namespace velkor {

namespace {

// How a failure of `name` that is not its own error begins: "Command NAME failed: ..." or, for the
// shell's operations, "Shell operation failed: ...".
std::string fault_text(std::string_view name, std::string_view what, std::string_view reason) {
  std::string text = is_shell_operation(name) ? "Shell operation " + std::string(what)
                                              : "Command " + std::string(name) + " " + std::string(what);
  if (!reason.empty()) text += ": " + std::string(reason);
  return text;
}

// Reads the arguments and runs the body; never throws, so a task's failure cannot escape its
// worker thread and every call still gets its one reply.
CommandReply run_command(const CommandSpec& spec, CommandContext& context, CommandPayload payload,
                         const ChannelSink& channels) noexcept {
  try {
    auto args = read_arguments(spec.name, spec.arguments(), std::move(payload), channels);
    if (!args) return CommandReply::failure(args.error());
    return spec.body(context, args.value());
  } catch (const std::exception& e) {
    return CommandReply::failure(fault_text(spec.name, "failed", e.what()));
  } catch (...) {
    return CommandReply::failure(fault_text(spec.name, "failed", ""));
  }
}

// The same for a deferred body, which keeps a copy of the reply; a body throws only before it
// has handed that copy on, so the failure is still the call's one reply.
void run_deferred(const CommandSpec& spec, CommandContext& context, CommandPayload payload, const ChannelSink& channels,
                  const ReplyFn& reply) noexcept {
  try {
    auto args = read_arguments(spec.name, spec.arguments(), std::move(payload), channels);
    if (!args) return reply(CommandReply::failure(args.error()));
    spec.deferred(context, args.value(), reply);
  } catch (const std::exception& e) {
    reply(CommandReply::failure(fault_text(spec.name, "failed", e.what())));
  } catch (...) {
    reply(CommandReply::failure(fault_text(spec.name, "failed", "")));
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

void CommandDispatcher::attach_shell_operations(std::shared_ptr<ShellOperations> operations) {
  shell_operations_ = std::move(operations);
}

void CommandDispatcher::dispatch(std::string_view name, CommandPayload payload, ReplyFn reply) {
  dispatch(name, std::move(payload), std::move(reply), channels_);
}

void CommandDispatcher::dispatch(std::string_view name, CommandPayload payload, ReplyFn reply,
                                 ChannelSink channels) {
  const bool shell_operation = is_shell_operation(name);
  const CommandSpec* spec = find_command(commands_, name);
  if (shell_operation && shell_operations_ && !spec) return reply(CommandReply::failure(not_allowed_text(name)));
  if (!spec || (!spec->body && !spec->deferred) || (shell_operation && !shell_operations_)) {
    return reply(CommandReply::failure("Command " + std::string(name) + " not found"));
  }
  CommandContext context{state_, shell_, shell_operations_};
  switch (spec->runs) {
    case Runs::inline_call:
      return reply(run_command(*spec, context, std::move(payload), channels));
    case Runs::deferred:
      return run_deferred(*spec, context, std::move(payload), channels, reply);
    case Runs::task:
      break;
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
    reply(CommandReply::failure(fault_text(spec->name, "could not start", e.what())));
  }
}

}  // namespace velkor
