#pragma once
// The page's command set and the shell operations it may call: every name, how it runs, the
// argument keys it reads (in reading order) and its body. The names appear as strings only in
// this table.

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "commands/app_state.h"
#include "commands/command_args.h"
#include "commands/command_reply.h"
#include "commands/command_runtime.h"

namespace velkor {

class ShellOperations;

enum class Runs {
  inline_call,  // on the thread that delivered the call, answered before dispatch returns
  task,         // on a worker thread of the runtime, answered on the main thread
  deferred,     // on the main thread; the body keeps the reply and answers later (a dialog)
};

// What a body may reach besides its arguments. A task holds its own copy, so the shell
// operations it reaches stay alive until it ends.
struct CommandContext {
  AppState& state;
  SystemShell& shell;
  std::shared_ptr<ShellOperations> shell_operations;  // null until the shell hands them over
};

using ReplyFn = std::function<void(CommandReply)>;

// A body turns read arguments into the reply. It may throw; the dispatcher turns that into an
// error reply.
using CommandBody = CommandReply (*)(CommandContext& context, CommandArgs& args);
// A deferred body answers through `reply` exactly once, now or later on the main thread.
using DeferredBody = void (*)(CommandContext& context, CommandArgs& args, ReplyFn reply);

struct CommandSpec {
  static constexpr std::size_t max_args = 5;

  std::string_view name;
  Runs runs = Runs::inline_call;
  std::array<ArgSpec, max_args> args{};  // in reading order, ended by ArgKind::none
  CommandBody body = nullptr;            // inline and task commands
  DeferredBody deferred = nullptr;       // Runs::deferred

  std::span<const ArgSpec> arguments() const;
};

// Names beginning "plugin:" are the shell's own operations rather than commands: the permission
// list grants exactly the ones in the table and refuses every other such name.
constexpr bool is_shell_operation(std::string_view name) { return name.starts_with("plugin:"); }

std::span<const CommandSpec> command_table();

// The largest raw body a command takes, and the error it answers to a larger one. The bridge asks
// before it copies a body, so an oversized body is never buffered whole.
struct BodyLimit {
  std::string_view command;
  std::size_t max_bytes = 0;
  std::string_view error;
};

// The limit of command `name`, or nullptr when its bodies are not limited.
const BodyLimit* find_body_limit(std::string_view name);

// The entry of `commands` named exactly `name` (byte for byte), or nullptr.
const CommandSpec* find_command(std::span<const CommandSpec> commands, std::string_view name);

}  // namespace velkor
