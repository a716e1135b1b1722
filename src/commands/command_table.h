#pragma once
// The page's command set: every command name, how it runs, the argument keys it reads (in
// reading order) and its body. The names appear as strings only in this table.

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "commands/app_state.h"
#include "commands/command_args.h"
#include "commands/command_reply.h"
#include "commands/command_runtime.h"

namespace velkor {

enum class Runs {
  inline_call,  // on the thread that delivered the call, answered before dispatch returns
  task,         // on a worker thread of the runtime, answered on the main thread
};

// What a body may reach besides its arguments.
struct CommandContext {
  AppState& state;
  SystemShell& shell;
};

// A body turns read arguments into the reply. It may throw; the dispatcher turns that into an
// error reply.
using CommandBody = CommandReply (*)(CommandContext& context, CommandArgs& args);

struct CommandSpec {
  static constexpr std::size_t max_args = 5;

  std::string_view name;
  Runs runs = Runs::inline_call;
  std::array<ArgSpec, max_args> args{};  // in reading order, ended by ArgKind::none
  CommandBody body = nullptr;            // null while the command has no body: "not found"

  std::span<const ArgSpec> arguments() const;
};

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
