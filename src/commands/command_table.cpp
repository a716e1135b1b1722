/*
 * Builds the fixed table of named commands and shell operations the bridge dispatches: each entry
 * gives a name, how it runs, up to five argument specs in reading order and the body that turns
 * the read arguments into a reply. The bodies here are thin adapters that fetch arguments by key
 * and forward to the project save, the DSP host, the shell or the fade table, wrapping results
 * with reply_of. Lookups scan the command table and a separate body-limit table by exact name, and
 * the bridge checks the limit before it copies a raw body.
 */
#include "commands/command_table.h"

#include <algorithm>

#include "dsp/dsp_commands.h"
#include "dsp/playback_fade.h"
#include "files/shell_operations.h"
#include "commands/system_commands.h"

namespace velkor {

namespace {

// Shorthands for the argument lists below: each pairs a kind with the key its body reads, so every
// key here must match the string the body passes to args.u32, args.string and the like.
constexpr ArgSpec u32(std::string_view key) { return {ArgKind::u32, key}; }
constexpr ArgSpec u64(std::string_view key) { return {ArgKind::u64, key}; }
constexpr ArgSpec f32(std::string_view key) { return {ArgKind::f32, key}; }
constexpr ArgSpec boolean(std::string_view key) { return {ArgKind::boolean, key}; }
constexpr ArgSpec string(std::string_view key) { return {ArgKind::string, key}; }
constexpr ArgSpec channel(std::string_view key) { return {ArgKind::channel, key}; }
// The binary body is not named by the page, so every raw_body spec uses the same key.
constexpr ArgSpec raw_body() { return {ArgKind::raw_body, "body"}; }

CommandReply open_external_body(CommandContext& context, CommandArgs& args) {
  return reply_of(open_external(context.shell, args.string("url")));
}

CommandReply project_begin_body(CommandContext& context, CommandArgs& args) {
  return reply_of(context.state.project_save.begin(args.string("path")));
}

CommandReply project_chunk_body(CommandContext& context, CommandArgs& args) {
  // A null body means the call carried no binary payload; it is refused here, before the save is
  // touched.
  const auto* body = args.raw_body();
  if (!body) return CommandReply::failure(std::string(project::expected_binary_chunk_text));
  return reply_of(context.state.project_save.chunk(*body));
}

// Runs as a task on a worker thread, where the commit's flush and rename may block.
CommandReply project_finish_body(CommandContext& context, CommandArgs& args) {
  return reply_of(context.state.project_save.finish(args.boolean("commit")));
}

CommandReply dsp_begin_body(CommandContext& context, CommandArgs& args) {
  return dsp::begin_command(context.state.dsp, args);
}
CommandReply dsp_upload_body(CommandContext& context, CommandArgs& args) {
  return dsp::upload_command(context.state.dsp, args);
}
// Runs as a task on a worker thread: the whole separation runs there.
CommandReply dsp_run_body(CommandContext& context, CommandArgs& args) {
  return dsp::run_command(context.state.dsp, args);
}
CommandReply dsp_read_body(CommandContext& context, CommandArgs& args) {
  return dsp::read_command(context.state.dsp, args);
}
CommandReply dsp_cancel_body(CommandContext& context, CommandArgs& args) {
  return dsp::cancel_command(context.state.dsp, args);
}

// Takes no arguments and rebuilds the table on each call, replying with its bytes raw rather than
// as JSON.
CommandReply dsp_fade_body(CommandContext&, CommandArgs&) {
  return CommandReply::raw(fade_table_to_bytes(playback_fade()));
}

// content_name yields JSON null on this platform, so the page gets null rather than an error.
CommandReply content_name_body(CommandContext&, CommandArgs& args) {
  return CommandReply::json(content_name(args.string("uri")));
}

// arguments() stops at the first ArgKind::none, so each list ends after its last written spec.
// Deferred entries leave body null and fill the deferred field instead; the plugin:fs and
// resources entries use ShellOperations functions directly as their bodies.
constexpr CommandSpec commands[] = {
    {"dsp_begin", Runs::inline_call, {u32("id"), u32("rate"), u64("frames"), f32("minHz")}, dsp_begin_body},
    {"dsp_upload", Runs::inline_call, {raw_body()}, dsp_upload_body},
    {"dsp_run", Runs::task, {u32("id"), channel("progress")}, dsp_run_body},
    {"dsp_read", Runs::inline_call, {u32("id"), u64("offset"), u64("frames")}, dsp_read_body},
    {"dsp_cancel", Runs::inline_call, {u32("id")}, dsp_cancel_body},
    {"dsp_fade", Runs::inline_call, {}, dsp_fade_body},
    {"content_name", Runs::inline_call, {string("uri")}, content_name_body},
    {"open_external", Runs::inline_call, {string("url")}, open_external_body},
    {"project_begin", Runs::task, {string("path")}, project_begin_body},
    {"project_chunk", Runs::task, {raw_body()}, project_chunk_body},
    {"project_finish", Runs::task, {boolean("commit")}, project_finish_body},
    // The shell operations the permission list grants; their options objects are read by the body.
    {"plugin:dialog|open", Runs::deferred, {}, nullptr, ShellOperations::open_dialog},
    {"plugin:dialog|save", Runs::deferred, {}, nullptr, ShellOperations::save_dialog},
    {"plugin:fs|open", Runs::task, {string("path")}, ShellOperations::open_file},
    {"plugin:fs|read", Runs::task, {u32("rid"), u64("len")}, ShellOperations::read_file},
    {"plugin:resources|close", Runs::inline_call, {u32("rid")}, ShellOperations::close_file},
};

// Raw bodies past these sizes are refused before the bridge copies them.
constexpr BodyLimit body_limits[] = {
    {"dsp_upload", dsp::max_upload_bytes, dsp::invalid_chunk_size},
};

}  // namespace

// When all five slots are filled, find_if returns args.end() and the span covers the whole array.
// For example, dsp_begin has four specs and yields a span of four.
std::span<const ArgSpec> CommandSpec::arguments() const {
  auto end = std::find_if(args.begin(), args.end(), [](const ArgSpec& a) { return a.kind == ArgKind::none; });
  return {args.begin(), end};
}

// The span views the static array, so pointers into it stay valid for the program's lifetime.
std::span<const CommandSpec> command_table() { return commands; }

// Only dsp_upload is limited: 4 + 8 × 32,768 = 262,148 bytes, the id plus one full two-channel
// chunk.
const BodyLimit* find_body_limit(std::string_view name) {
  for (const BodyLimit& limit : body_limits) {
    if (limit.command == name) return &limit;
  }
  return nullptr;
}

// Takes the table as a parameter instead of using the static one; with duplicate names, the first
// entry wins.
const CommandSpec* find_command(std::span<const CommandSpec> commands, std::string_view name) {
  for (const CommandSpec& spec : commands) {
    if (spec.name == name) return &spec;
  }
  return nullptr;
}

}  // namespace velkor
