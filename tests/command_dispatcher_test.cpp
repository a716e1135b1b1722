/*
 * Checks the host's command table against the page's command map, parsed from its source file, and
 * tests CommandDispatcher. dispatch looks a command up by exact name. It either reads the
 * arguments and runs the body inline, replying at once, or spawns a task on the TaskRuntime that
 * reads the arguments, runs the body and posts the reply back through post_to_main. Argument
 * errors, exceptions and a runtime that refuses to spawn all become error replies. ManualRuntime
 * lets tests run queued tasks and main-thread work in a chosen order, while ThreadRuntime checks
 * the same path with real threads.
 */
#include "commands/command_dispatcher.h"

#include <deque>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "commands/command_table.h"

namespace velkor {
namespace {

using nlohmann::json;

// Runs nothing by itself: the test decides when worker tasks and main-thread work run.
class ManualRuntime : public TaskRuntime {
 public:
  void spawn(std::function<void()> task) override { tasks.push_back(std::move(task)); }
  void post_to_main(std::function<void()> work) override { main.push_back(std::move(work)); }

  // Each task is moved out and popped before it runs, and the loop goes until the queue is empty,
  // so work queued while running also runs in this call.
  void run_tasks() {
    while (!tasks.empty()) {
      auto t = std::move(tasks.front());
      tasks.pop_front();
      t();
    }
  }
  void run_main() {
    while (!main.empty()) {
      auto w = std::move(main.front());
      main.pop_front();
      w();
    }
  }

  std::deque<std::function<void()>> tasks;
  std::deque<std::function<void()>> main;
};

class RecordingShell : public SystemShell {
 public:
  // Records every URI and returns succeed, which lets a test make the open fail.
  bool open_uri(const std::string& uri) override {
    opened.push_back(uri);
    return succeed;
  }
  std::vector<std::string> opened;
  bool succeed = true;
};

struct Replies {
  std::vector<CommandReply> received;
  // The returned function captures this, so the Replies object must outlive every use of it.
  ReplyFn fn() {
    return [this](CommandReply r) { received.push_back(std::move(r)); };
  }
};

std::string describe(const CommandReply& r) {
  switch (r.kind) {
    case CommandReply::Kind::null: return "null";
    case CommandReply::Kind::json: return "json " + r.value.dump();
    case CommandReply::Kind::bytes: return "bytes " + std::to_string(r.bytes.size());
    case CommandReply::Kind::error: return "error " + r.error;
  }
  // Reached only for a kind value outside the enumerators.
  return "?";
}

class DispatcherTest : public ::testing::Test {
 protected:
  // Runs all spawned tasks and then all main-thread work before looking, so inline and task
  // commands are both answered by the time this returns. A missing reply becomes a "<no reply>"
  // failure so that comparisons still print.
  CommandReply call(std::string_view name, CommandPayload payload) {
    Replies replies;
    dispatcher.dispatch(name, std::move(payload), replies.fn());
    runtime.run_tasks();
    runtime.run_main();
    EXPECT_EQ(replies.received.size(), 1u) << name;
    return replies.received.empty() ? CommandReply::failure("<no reply>") : replies.received.front();
  }

  AppState state;
  ManualRuntime runtime;
  RecordingShell shell;
  CommandDispatcher dispatcher{state, runtime, {}, shell};
};

// One command of the page's typed command map (frontend/bridge/commands.ts): its name and the
// top-level keys of its arguments with their types, or "RawBody" alone for a raw body.
struct PageCommand {
  std::string name;
  std::map<std::string, std::string> arg_types;
  bool raw_body = false;
};

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \n");
  return std::string(text.substr(first, last - first + 1));
}

// Splits "a: T; b: { c: U; d: V }" at the semicolons outside braces and angle brackets.
std::vector<std::string> top_level_members(std::string_view body) {
  std::vector<std::string> members;
  // depth counts open braces and angle brackets, so semicolons inside nested types stay with their
  // member. The example above yields "a: T" and "b: { c: U; d: V }".
  int depth = 0;
  std::string current;
  for (char c : body) {
    if (c == '{' || c == '<') ++depth;
    if (c == '}' || c == '>') --depth;
    if (c == ';' && depth == 0) {
      if (!trimmed(current).empty()) members.push_back(trimmed(current));
      current.clear();
    } else {
      current += c;
    }
  }
  if (!trimmed(current).empty()) members.push_back(trimmed(current));
  return members;
}

std::vector<PageCommand> page_command_map() {
  std::ifstream file(std::string(VELKOR_SOURCE_DIR) + "/frontend/bridge/commands.ts");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const auto open = text.find("export interface Commands {");
  const auto close = text.find("\n}\n", open);
  // If the file or the interface is missing, an empty list is returned, which the size check in
  // the test below turns into a failure.
  if (open == std::string::npos || close == std::string::npos) return {};
  // Without its comments and line breaks, the interface is a run of "name: { args: A; reply: R }".
  std::string body = std::regex_replace(text.substr(open, close - open), std::regex(R"(/\*[^]*?\*/|//[^\n]*)"), "");
  body = std::regex_replace(body, std::regex(R"(\s+)"), " ");
  // The name may be quoted and may hold colons and a pipe. The arguments are taken lazily up to
  // the first "; reply:".
  const std::regex entry(R"('?([a-z_:|]+)'?: \{ args: (.*?); reply:)");
  std::vector<PageCommand> commands;
  for (std::sregex_iterator match(body.begin(), body.end(), entry), end; match != end; ++match) {
    PageCommand command{(*match)[1], {}, false};
    const std::string args = trimmed((*match)[2].str());
    // Only an inline object type yields keys. Its braces are stripped and each member is split at
    // its first colon into key and type; any other argument type leaves the map empty.
    if (args == "RawBody") {
      command.raw_body = true;
    } else if (args.starts_with("{")) {
      for (const auto& member : top_level_members(std::string_view(args).substr(1, args.size() - 2))) {
        const auto colon = member.find(':');
        command.arg_types[trimmed(member.substr(0, colon))] = trimmed(member.substr(colon + 1));
      }
    }
    commands.push_back(std::move(command));
  }
  return commands;
}

// The page type that carries an argument of each kind the host reads.
bool page_type_fits(ArgKind kind, const std::string& type) {
  // All numeric kinds travel as the page's number type. Raw bodies are matched separately by the
  // caller, so they fall to false here.
  switch (kind) {
    case ArgKind::u32:
    case ArgKind::u64:
    case ArgKind::f32: return type == "number";
    case ArgKind::string: return type == "string";
    case ArgKind::boolean: return type == "boolean";
    case ArgKind::channel: return type.starts_with("Channel<");
    default: return false;
  }
}

TEST(CommandTable, AnswersExactlyThePageCommandMapWithTheKeysThePageSends) {
  const auto page = page_command_map();
  const auto table = command_table();
  ASSERT_GE(page.size(), 11u) << "the page's command map was not read";
  // Equal sizes plus every page command being found means the two sets match one to one. Keys the
  // page sends but the host does not read are not checked.
  EXPECT_EQ(table.size(), page.size());
  for (const auto& command : page) {
    SCOPED_TRACE(command.name);
    const CommandSpec* spec = find_command(table, command.name);
    ASSERT_NE(spec, nullptr) << "the page calls a command the host does not answer";
    for (const auto& arg : spec->arguments()) {
      SCOPED_TRACE(std::string(arg.key));
      if (arg.kind == ArgKind::raw_body) {
        EXPECT_TRUE(command.raw_body);
        continue;
      }
      const auto sent = command.arg_types.find(std::string(arg.key));
      ASSERT_NE(sent, command.arg_types.end()) << "the host reads a key the page does not send";
      EXPECT_TRUE(page_type_fits(arg.kind, sent->second)) << sent->second;
    }
    // A raw-body command reads nothing besides its body.
    if (command.raw_body) {
      EXPECT_EQ(spec->arguments().size(), 1u);
    }
  }
}

TEST(CommandTable, LongCommandsRunAsTasksAndDialogsAreDeferred) {
  for (const CommandSpec& spec : command_table()) {
    SCOPED_TRACE(std::string(spec.name));
    // Dialog commands are deferred, the listed long-running ones go to the task runtime, and every
    // other command answers inline.
    const bool long_work = spec.name == "dsp_run" || spec.name.starts_with("project_") ||
                           spec.name == "plugin:fs|open" || spec.name == "plugin:fs|read";
    const bool dialog = spec.name.starts_with("plugin:dialog|");
    EXPECT_EQ(spec.runs, dialog ? Runs::deferred : long_work ? Runs::task : Runs::inline_call);
  }
}

TEST_F(DispatcherTest, UnknownNamesAreNotFound) {
  // Matching is exact, case-sensitive and space-sensitive. The last name is one the table lists,
  // yet here it answers not found like the others.
  for (std::string_view name : {"DSP_RUN", "dsp_run ", " dsp_run", "Open_external", "", "plugin:fs|read"}) {
    SCOPED_TRACE(std::string(name));
    auto r = call(name, json::object());
    EXPECT_EQ(describe(r), "error Command " + std::string(name) + " not found");
  }
}

TEST_F(DispatcherTest, CommandsWithoutBodiesAnswerNotFound) {
  for (const CommandSpec& spec : command_table()) {
    // Entries with neither a body nor a deferred handler are names that reply not found without
    // spawning a task.
    if (spec.body || spec.deferred) continue;
    SCOPED_TRACE(std::string(spec.name));
    EXPECT_EQ(describe(call(spec.name, json::object())), "error Command " + std::string(spec.name) + " not found");
    EXPECT_TRUE(runtime.tasks.empty());
  }
}

TEST_F(DispatcherTest, OpenExternalOpensAllowedUrlsInline) {
  Replies replies;
  dispatcher.dispatch("open_external", json{{"url", "https://vel-kor.app/pomoc?x=1#y"}}, replies.fn());
  // An inline command calls the reply function during dispatch and queues no task or main-thread
  // work.
  ASSERT_EQ(replies.received.size(), 1u);  // answered before dispatch returned
  EXPECT_EQ(describe(replies.received[0]), "null");
  EXPECT_EQ(shell.opened, std::vector<std::string>{"https://vel-kor.app/pomoc?x=1#y"});
  EXPECT_TRUE(runtime.tasks.empty());
  EXPECT_TRUE(runtime.main.empty());
}

TEST_F(DispatcherTest, OpenExternalErrors) {
  EXPECT_EQ(describe(call("open_external", json{{"url", "https://evil.example"}})), "error Blocked external URL");
  EXPECT_TRUE(shell.opened.empty());

  // With the shell failing, a URL that passes the allow check gets a different error from a
  // blocked one.
  shell.succeed = false;
  EXPECT_EQ(describe(call("open_external", json{{"url", "mailto:support@vel-kor.app"}})),
            "error Could not open system browser");

  EXPECT_EQ(describe(call("open_external", std::vector<std::uint8_t>{104, 116})),
            "error invalid args `url` for command `open_external`: command open_external expected a value for key "
            "url but the IPC call used a bytes payload");
  EXPECT_EQ(describe(call("open_external", json::object())),
            "error invalid args `url` for command `open_external`: command open_external missing required key url");
  EXPECT_EQ(shell.opened.size(), 1u);  // only the mailbox reached the desktop
}

TEST_F(DispatcherTest, ContentNameIsAlwaysNull) {
  // Any string uri gets a null JSON reply; only a non-string argument fails.
  for (std::string_view uri : {"content://media/external/audio/1", "", "file:///tmp/a.wav"}) {
    auto r = call("content_name", json{{"uri", uri}});
    EXPECT_EQ(describe(r), "json null");
  }
  EXPECT_TRUE(describe(call("content_name", json{{"uri", 1}})).starts_with("error invalid args `uri`"));
}

// A small table of our own exercises the task path and failures of bodies.
CommandReply echo_task(CommandContext&, CommandArgs& args) {
  // Sends two values on its channel before replying with its id, so tests can see channel traffic
  // relative to the reply.
  const Channel& progress = args.channel("progress");
  progress.send(1);
  progress.send(2);
  return CommandReply::json(args.u32("id"));
}
CommandReply throwing(CommandContext&, CommandArgs&) { throw std::runtime_error("table broken"); }
// Throws a value that is not an exception, whose error reply has nothing after "failed".
CommandReply throwing_other(CommandContext&, CommandArgs&) { throw 5; }
CommandReply bytes_body(CommandContext&, CommandArgs& args) {
  auto* body = args.raw_body();
  if (!body) return CommandReply::failure("Expected a raw body");
  return CommandReply::raw(*body);
}

constexpr CommandSpec test_commands[] = {
    {"echo_task", Runs::task, {{{ArgKind::u32, "id"}, {ArgKind::channel, "progress"}}}, echo_task},
    {"throw_inline", Runs::inline_call, {}, throwing},
    {"throw_task", Runs::task, {}, throwing},
    {"throw_other", Runs::task, {}, throwing_other},
    {"wrong_key", Runs::inline_call, {{{ArgKind::u32, "id"}}}, [](CommandContext&, CommandArgs& a) {
       // Reads a key its spec lacks, so the read throws and the dispatcher turns that into a
       // failure reply.
       return CommandReply::json(a.u64("frames"));
     }},
    {"bytes", Runs::task, {{{ArgKind::raw_body, "body"}}}, bytes_body},
    {"no_args", Runs::inline_call, {}, [](CommandContext&, CommandArgs&) {
       // A fixed 132-byte reply, unrelated to any payload, shows that the payload was ignored.
       return CommandReply::raw(std::vector<std::uint8_t>(132, 1));
     }},
};

class TaskDispatchTest : public ::testing::Test {
 protected:
  AppState state;
  ManualRuntime runtime;
  RecordingShell shell;
  std::vector<std::string> events;
  // Channel messages from calls that bring no sink of their own go to this recorder, interleaved
  // in events with the replies.
  CommandDispatcher dispatcher{
      state, runtime,
      [this](std::uint32_t id, json m) { events.push_back("channel " + std::to_string(id) + " " + m.dump()); },
      shell, test_commands};
  ReplyFn record() {
    return [this](CommandReply r) { events.push_back("reply " + describe(r)); };
  }
};

TEST_F(TaskDispatchTest, TaskRunsOnTheRuntimeAndAnswersThroughTheMainThread) {
  dispatcher.dispatch("echo_task", json{{"id", 9}, {"progress", "__CHANNEL__:4"}}, record());
  EXPECT_TRUE(events.empty());  // nothing ran before the runtime did
  ASSERT_EQ(runtime.tasks.size(), 1u);
  runtime.run_tasks();
  // Channel values reach the sink while the task runs, before the reply, which waits in the main
  // queue.
  EXPECT_EQ(events, (std::vector<std::string>{"channel 4 1", "channel 4 2"}));  // reply still queued
  runtime.run_main();
  EXPECT_EQ(events, (std::vector<std::string>{"channel 4 1", "channel 4 2", "reply json 9"}));
}

// The bridge hands each call the sink of the page that made it, so a replaced page's messages can
// be told from the new page's.
TEST_F(TaskDispatchTest, ChannelMessagesGoToTheSinkTheCallBrought) {
  dispatcher.dispatch("echo_task", json{{"id", 9}, {"progress", "__CHANNEL__:4"}}, record(),
                      [this](std::uint32_t id, json m) { events.push_back("own " + std::to_string(id) + " " + m.dump()); });
  runtime.run_tasks();
  runtime.run_main();
  EXPECT_EQ(events, (std::vector<std::string>{"own 4 1", "own 4 2", "reply json 9"}));
}

TEST_F(TaskDispatchTest, TaskArgumentErrorsAreReadInTheTaskAndAnsweredOnMain) {
  dispatcher.dispatch("echo_task", json{{"id", 9}, {"progress", "4"}}, record());
  // Even invalid arguments of a task command are read only inside the task, so nothing is answered
  // at dispatch time.
  EXPECT_TRUE(events.empty());
  runtime.run_tasks();
  runtime.run_main();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0].starts_with("reply error invalid args `progress` for command `echo_task`: invalid channel"));
}

TEST_F(TaskDispatchTest, ExceptionsBecomeErrorRepliesOnBothPaths) {
  dispatcher.dispatch("throw_inline", json::object(), record());
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], "reply error Command throw_inline failed: table broken");

  // The two task commands queue, while wrong_key runs inline and answers at once. It therefore
  // lands second in events, ahead of both task replies.
  dispatcher.dispatch("throw_task", json::object(), record());
  dispatcher.dispatch("throw_other", json::object(), record());
  dispatcher.dispatch("wrong_key", json{{"id", 1}}, record());
  // Exceptions of any type are caught inside the task, so running it never throws.
  EXPECT_NO_THROW(runtime.run_tasks());
  runtime.run_main();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[1], "reply error Command wrong_key failed: argument frames was not read for this command");
  EXPECT_EQ(events[2], "reply error Command throw_task failed: table broken");
  EXPECT_EQ(events[3], "reply error Command throw_other failed");
}

TEST_F(TaskDispatchTest, RawBodiesTravelIntoTasksUnchanged) {
  // 256 KiB whose bytes are i * 31 mod 256. Since 31 is odd, every 256-byte run holds distinct
  // bytes.
  std::vector<std::uint8_t> body(256 * 1024);
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<std::uint8_t>(i * 31);
  std::optional<CommandReply> reply;
  dispatcher.dispatch("bytes", body, [&](CommandReply r) { reply = std::move(r); });
  dispatcher.dispatch("bytes", json::object(), record());
  runtime.run_tasks();
  runtime.run_main();
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->kind, CommandReply::Kind::bytes);
  EXPECT_EQ(reply->bytes, body);
  EXPECT_EQ(events, std::vector<std::string>{"reply error Expected a raw body"});
}

TEST_F(TaskDispatchTest, CommandWithoutKeysIgnoresAnyPayload) {
  // no_args runs inline with an empty spec, so bytes, unrelated keys and null all reach the body
  // unread, and each call answers at dispatch time.
  dispatcher.dispatch("no_args", std::vector<std::uint8_t>{1, 2, 3}, record());
  dispatcher.dispatch("no_args", json{{"id", "x"}}, record());
  dispatcher.dispatch("no_args", json(nullptr), record());
  EXPECT_EQ(events, std::vector<std::string>(3, "reply bytes 132"));
}

// A runtime whose pool cannot start work: the call must still be answered.
class RefusingRuntime : public TaskRuntime {
 public:
  // spawn throws and post_to_main runs work immediately, so any reply arrives during dispatch.
  void spawn(std::function<void()>) override { throw std::runtime_error("pool is gone"); }
  void post_to_main(std::function<void()> work) override { work(); }
};

TEST(TaskDispatch, AnswersWhenTheRuntimeRefusesTheTask) {
  AppState state;
  RefusingRuntime runtime;
  RecordingShell shell;
  CommandDispatcher dispatcher{state, runtime, {}, shell, test_commands};
  std::vector<std::string> replies;
  dispatcher.dispatch("throw_task", json::object(), [&](CommandReply r) { replies.push_back(describe(r)); });
  // The spawn failure's message goes into the reply instead of escaping from dispatch.
  EXPECT_EQ(replies, std::vector<std::string>{"error Command throw_task could not start: pool is gone"});
}

// With a real worker thread, the body runs off the calling thread and the reply comes back to it.
class ThreadRuntime : public TaskRuntime {
 public:
  void spawn(std::function<void()> task) override { workers.emplace_back(std::move(task)); }
  // Workers call this concurrently, so the queue is locked.
  void post_to_main(std::function<void()> work) override {
    std::lock_guard lock(mutex);
    main.push_back(std::move(work));
  }
  // Joins every worker before touching main, so no thread still appends to it, and the reply
  // functions run on the calling thread.
  void join_and_run_main() {
    for (auto& w : workers) w.join();
    workers.clear();
    for (auto& w : main) w();
    main.clear();
  }
  std::vector<std::thread> workers;
  std::mutex mutex;
  std::vector<std::function<void()>> main;
};

// Written by the worker and read by the test after join, which orders the write before the read.
std::thread::id body_thread;
CommandReply note_thread(CommandContext&, CommandArgs&) {
  body_thread = std::this_thread::get_id();
  return CommandReply::null();
}
constexpr CommandSpec thread_commands[] = {{"where", Runs::task, {}, note_thread}};

TEST(TaskDispatch, BodyRunsOnAWorkerAndReplyOnTheCallingThread) {
  AppState state;
  ThreadRuntime runtime;
  RecordingShell shell;
  CommandDispatcher dispatcher{state, runtime, {}, shell, thread_commands};
  std::thread::id reply_thread;
  int replies = 0;
  dispatcher.dispatch("where", json::object(), [&](CommandReply) {
    reply_thread = std::this_thread::get_id();
    ++replies;
  });
  runtime.join_and_run_main();
  EXPECT_EQ(replies, 1);
  EXPECT_NE(body_thread, std::this_thread::get_id());
  EXPECT_EQ(reply_thread, std::this_thread::get_id());
}

}  // namespace
}  // namespace velkor
