#include "commands/command_dispatcher.h"

#include <deque>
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
  bool open_uri(const std::string& uri) override {
    opened.push_back(uri);
    return succeed;
  }
  std::vector<std::string> opened;
  bool succeed = true;
};

struct Replies {
  std::vector<CommandReply> received;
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
  return "?";
}

class DispatcherTest : public ::testing::Test {
 protected:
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

TEST(CommandTable, HoldsExactlyTheCommandSetWithKeysInReadingOrder) {
  struct Expected {
    std::string_view name;
    Runs runs;
    std::vector<std::pair<ArgKind, std::string_view>> args;
  };
  const Expected expected[] = {
      {"dsp_begin", Runs::inline_call,
       {{ArgKind::u32, "id"}, {ArgKind::u32, "rate"}, {ArgKind::u64, "frames"},
        {ArgKind::f32, "minHz"}}},
      {"dsp_upload", Runs::inline_call, {{ArgKind::raw_body, "body"}}},
      {"dsp_run", Runs::task, {{ArgKind::u32, "id"}, {ArgKind::channel, "progress"}}},
      {"dsp_read", Runs::inline_call,
       {{ArgKind::u32, "id"}, {ArgKind::u64, "offset"}, {ArgKind::u64, "frames"}}},
      {"dsp_cancel", Runs::inline_call, {{ArgKind::u32, "id"}}},
      {"dsp_fade", Runs::inline_call, {}},
      {"content_name", Runs::inline_call, {{ArgKind::string, "uri"}}},
      {"open_external", Runs::inline_call, {{ArgKind::string, "url"}}},
      {"project_begin", Runs::task,
       {{ArgKind::string, "path"}}},
      {"project_chunk", Runs::task, {{ArgKind::raw_body, "body"}}},
      {"project_finish", Runs::task, {{ArgKind::boolean, "commit"}}},
      {"plugin:dialog|open", Runs::deferred, {}},
      {"plugin:dialog|save", Runs::deferred, {}},
      {"plugin:fs|open", Runs::task, {{ArgKind::string, "path"}}},
      {"plugin:fs|read", Runs::task, {{ArgKind::u32, "rid"}, {ArgKind::u64, "len"}}},
      {"plugin:resources|close", Runs::inline_call, {{ArgKind::u32, "rid"}}},
  };
  auto table = command_table();
  ASSERT_EQ(table.size(), std::size(expected));
  for (const auto& e : expected) {
    SCOPED_TRACE(std::string(e.name));
    const CommandSpec* spec = find_command(table, e.name);
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->runs, e.runs);
    auto args = spec->arguments();
    ASSERT_EQ(args.size(), e.args.size());
    for (std::size_t i = 0; i < args.size(); ++i) {
      EXPECT_EQ(args[i].kind, e.args[i].first) << i;
      EXPECT_EQ(args[i].key, e.args[i].second) << i;
    }
  }
}

TEST_F(DispatcherTest, UnknownNamesAreNotFound) {
  for (std::string_view name : {"DSP_RUN", "dsp_run ", " dsp_run", "Open_external", "", "plugin:fs|read"}) {
    SCOPED_TRACE(std::string(name));
    auto r = call(name, json::object());
    EXPECT_EQ(describe(r), "error Command " + std::string(name) + " not found");
  }
}

TEST_F(DispatcherTest, CommandsWithoutBodiesAnswerNotFound) {
  for (const CommandSpec& spec : command_table()) {
    if (spec.body || spec.deferred) continue;
    SCOPED_TRACE(std::string(spec.name));
    EXPECT_EQ(describe(call(spec.name, json::object())), "error Command " + std::string(spec.name) + " not found");
    EXPECT_TRUE(runtime.tasks.empty());
  }
}

TEST_F(DispatcherTest, OpenExternalOpensAllowedUrlsInline) {
  Replies replies;
  dispatcher.dispatch("open_external", json{{"url", "https://vel-kor.app/pomoc?x=1#y"}}, replies.fn());
  ASSERT_EQ(replies.received.size(), 1u);  // answered before dispatch returned
  EXPECT_EQ(describe(replies.received[0]), "null");
  EXPECT_EQ(shell.opened, std::vector<std::string>{"https://vel-kor.app/pomoc?x=1#y"});
  EXPECT_TRUE(runtime.tasks.empty());
  EXPECT_TRUE(runtime.main.empty());
}

TEST_F(DispatcherTest, OpenExternalErrors) {
  EXPECT_EQ(describe(call("open_external", json{{"url", "https://evil.example"}})), "error Blocked external URL");
  EXPECT_TRUE(shell.opened.empty());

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
  for (std::string_view uri : {"content://media/external/audio/1", "", "file:///tmp/a.wav"}) {
    auto r = call("content_name", json{{"uri", uri}});
    EXPECT_EQ(describe(r), "json null");
  }
  EXPECT_TRUE(describe(call("content_name", json{{"uri", 1}})).starts_with("error invalid args `uri`"));
}

// A small table of our own exercises the task path and failures of bodies.
CommandReply echo_task(CommandContext&, CommandArgs& args) {
  const Channel& progress = args.channel("progress");
  progress.send(1);
  progress.send(2);
  return CommandReply::json(args.u32("id"));
}
CommandReply throwing(CommandContext&, CommandArgs&) { throw std::runtime_error("table broken"); }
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
       return CommandReply::json(a.u64("frames"));
     }},
    {"bytes", Runs::task, {{{ArgKind::raw_body, "body"}}}, bytes_body},
    {"no_args", Runs::inline_call, {}, [](CommandContext&, CommandArgs&) {
       return CommandReply::raw(std::vector<std::uint8_t>(132, 1));
     }},
};

class TaskDispatchTest : public ::testing::Test {
 protected:
  AppState state;
  ManualRuntime runtime;
  RecordingShell shell;
  std::vector<std::string> events;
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

  dispatcher.dispatch("throw_task", json::object(), record());
  dispatcher.dispatch("throw_other", json::object(), record());
  dispatcher.dispatch("wrong_key", json{{"id", 1}}, record());
  EXPECT_NO_THROW(runtime.run_tasks());
  runtime.run_main();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[1], "reply error Command wrong_key failed: argument frames was not read for this command");
  EXPECT_EQ(events[2], "reply error Command throw_task failed: table broken");
  EXPECT_EQ(events[3], "reply error Command throw_other failed");
}

TEST_F(TaskDispatchTest, RawBodiesTravelIntoTasksUnchanged) {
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
  dispatcher.dispatch("no_args", std::vector<std::uint8_t>{1, 2, 3}, record());
  dispatcher.dispatch("no_args", json{{"id", "x"}}, record());
  dispatcher.dispatch("no_args", json(nullptr), record());
  EXPECT_EQ(events, std::vector<std::string>(3, "reply bytes 132"));
}

// A runtime whose pool cannot start work: the call must still be answered.
class RefusingRuntime : public TaskRuntime {
 public:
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
  EXPECT_EQ(replies, std::vector<std::string>{"error Command throw_task could not start: pool is gone"});
}

// With a real worker thread, the body runs off the calling thread and the reply comes back to it.
class ThreadRuntime : public TaskRuntime {
 public:
  void spawn(std::function<void()> task) override { workers.emplace_back(std::move(task)); }
  void post_to_main(std::function<void()> work) override {
    std::lock_guard lock(mutex);
    main.push_back(std::move(work));
  }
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
