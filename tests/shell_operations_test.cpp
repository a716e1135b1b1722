/*
 * Runs ShellOperations through a CommandDispatcher with test doubles. StepRuntime queues spawned
 * tasks until the test runs them and runs main-thread work at once. FakeDialogs records each
 * request and keeps its callback, so the test decides when a dialog answers. The tests cover the
 * permission list for "plugin:" commands, dialog option checks, the single open dialog, and how a
 * pick is admitted into PickedPaths for reading or writing. They also cover file handles opened,
 * read and closed by rid, and how page_replaced drops handles and a pending dialog.
 */
#include "files/shell_operations.h"

#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/command_dispatcher.h"

namespace {

using velkor::CommandPayload;
using velkor::CommandReply;
using velkor::DialogOutcome;
using velkor::DialogRequest;
using Json = nlohmann::json;

// Tasks run when the test says so; main-thread work runs at once (the test is the main thread).
class StepRuntime : public velkor::TaskRuntime {
 public:
  // Tasks are held in order until run_all(), so a test can look at the state before they run.
  void spawn(std::function<void()> task) override { tasks.push_back(std::move(task)); }
  void post_to_main(std::function<void()> work) override { work(); }
  // Each task is popped before it runs, and the loop goes on until the queue is empty, so tasks
  // that spawn further tasks are drained too.
  void run_all() {
    while (!tasks.empty()) {
      auto task = std::move(tasks.front());
      tasks.pop_front();
      task();
    }
  }
  std::deque<std::function<void()>> tasks;
};

class FakeDialogs : public velkor::FileDialogs {
 public:
  // Only the latest callback is kept. A new show replaces any earlier pending one.
  void show(DialogRequest request, std::function<void(DialogOutcome)> done) override {
    requests.push_back(std::move(request));
    pending = std::move(done);
  }
  // Closing counts the call and answers any pending dialog as cancelled.
  void close() override {
    ++closed;
    answer(DialogOutcome(std::nullopt));
  }
  void answer(DialogOutcome outcome) {
    // The callback is cleared before it is called, so a second answer or close finds nothing. The
    // callback can also open a new dialog without being overwritten.
    auto done = std::exchange(pending, nullptr);
    if (done) done(std::move(outcome));
  }
  std::vector<DialogRequest> requests;
  std::function<void(DialogOutcome)> pending;
  int closed = 0;
};

class NoShell : public velkor::SystemShell {
 public:
  // Every URI open fails.
  bool open_uri(const std::string&) override { return false; }
};

class ShellOperationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX with a unique name and creates the folder.
    std::string pattern = (std::filesystem::temp_directory_path() / "velkor-shell-ops-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    song_ = folder_ + "/song.wav";
    // These 12 bytes are what the read test expects back in two parts.
    std::ofstream(song_, std::ios::binary) << "RIFF1234WAVE";
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // Calls and runs any task it started; the one reply.
  CommandReply call(std::string_view name, CommandPayload payload) {
    std::vector<CommandReply> replies;
    dispatcher_.dispatch(name, std::move(payload), [&](CommandReply reply) { replies.push_back(std::move(reply)); });
    runtime_.run_all();
    EXPECT_EQ(replies.size(), 1u) << name;
    return replies.empty() ? CommandReply::failure("no reply") : std::move(replies.front());
  }

  // Starts a dialog call; its reply lands in `dialog_replies_` when the fake dialog answers.
  void start_dialog(std::string_view name, Json args) {
    dispatcher_.dispatch(name, std::move(args),
                         [this](CommandReply reply) { dialog_replies_.push_back(std::move(reply)); });
  }

  std::string folder_;
  std::string song_;
  velkor::AppState state_;
  // This reference into state_ needs state_ declared first, and it is.
  velkor::PickedPaths& scope_ = state_.picked_paths;
  StepRuntime runtime_;
  NoShell shell_;
  FakeDialogs dialogs_;
  std::shared_ptr<velkor::ShellOperations> shell_operations_ =
      std::make_shared<velkor::ShellOperations>(scope_, dialogs_);
  velkor::ShellOperations& operations_ = *shell_operations_;
  // attached() runs during member initialization and uses state_, runtime_, shell_ and
  // shell_operations_, which are all declared above it and so already built.
  velkor::CommandDispatcher dispatcher_ = attached();
  std::vector<CommandReply> dialog_replies_;

 private:
  velkor::CommandDispatcher attached() {
    velkor::CommandDispatcher dispatcher(state_, runtime_, {}, shell_);
    dispatcher.attach_shell_operations(shell_operations_);
    return dispatcher;
  }
};

// Wraps a filter list as {"options": {"filters": list}}.
Json filters(Json list) { return Json{{"options", Json{{"filters", std::move(list)}}}}; }

TEST_F(ShellOperationsTest, RefusesEveryOperationOutsideThePermissionList) {
  // The list includes an empty operation, a capitalised plugin name and a trailing space. Each
  // must be refused with the same text pattern, and no dialog may open.
  for (const char* name : {"plugin:dialog|message", "plugin:dialog|ask", "plugin:dialog|confirm", "plugin:fs|write_file",
                           "plugin:fs|write", "plugin:fs|stat", "plugin:fs|seek", "plugin:fs|truncate", "plugin:fs|size",
                           "plugin:fs|read_file", "plugin:window|close", "plugin:event|listen", "plugin:path|resolve",
                           "plugin:", "plugin:DIALOG|open", "plugin:fs|open "}) {
    SCOPED_TRACE(name);
    const CommandReply reply = call(name, Json::object());
    ASSERT_EQ(reply.kind, CommandReply::Kind::error);
    EXPECT_EQ(reply.error, std::string(name) + " not allowed by the permission list");
  }
  EXPECT_TRUE(dialogs_.requests.empty());
}

TEST_F(ShellOperationsTest, OpenDialogAdmitsThePickForReadingOnly) {
  start_dialog("plugin:dialog|open",
               Json{{"options", {{"filters", {{{"name", "Audio"}, {"extensions", {"wav", "mid"}}}}},
                                 {"multiple", false}, {"directory", false}}}});
  ASSERT_EQ(dialogs_.requests.size(), 1u);
  const DialogRequest& request = dialogs_.requests[0];
  EXPECT_EQ(request.kind, DialogRequest::Kind::open);
  ASSERT_EQ(request.filters.size(), 1u);
  EXPECT_EQ(request.filters[0].name, "Audio");
  EXPECT_EQ(request.filters[0].extensions, (std::vector<std::string>{"wav", "mid"}));
  // The chosen file is admitted only once the dialog answers. After that it may be read but not
  // written.
  EXPECT_FALSE(scope_.may_read(song_));  // nothing is admitted before the user picks

  dialogs_.answer(DialogOutcome(song_));
  ASSERT_EQ(dialog_replies_.size(), 1u);
  EXPECT_EQ(dialog_replies_[0].value, Json(song_));
  EXPECT_TRUE(scope_.may_read(song_));
  EXPECT_FALSE(scope_.may_write(song_));
}

TEST_F(ShellOperationsTest, SaveDialogProposesOnlyTheNameAndAdmitsThePickForSaving) {
  start_dialog("plugin:dialog|save",
               Json{{"options", {{"defaultPath", "/etc/cron.d/Song.velkor"},
                                 {"filters", {{{"name", "VEL-KOR project"}, {"extensions", {"velkor"}}}}}}}});
  ASSERT_EQ(dialogs_.requests.size(), 1u);
  EXPECT_EQ(dialogs_.requests[0].kind, DialogRequest::Kind::save);
  // Only the file name of defaultPath is proposed. Its folder is dropped.
  EXPECT_EQ(dialogs_.requests[0].proposed_name, "Song.velkor");

  const std::string destination = folder_ + "/Take.velkor";
  dialogs_.answer(DialogOutcome(destination));
  ASSERT_EQ(dialog_replies_.size(), 1u);
  EXPECT_EQ(dialog_replies_[0].value, Json(destination));
  EXPECT_TRUE(scope_.may_write(destination));
}

// A cancel replies with JSON null. A dialog error passes its text through, and a relative path
// gets not_local_text. A path with an invalid UTF-8 byte gets an error, and no path from any of
// these is admitted.
TEST_F(ShellOperationsTest, CancelledOrFailedDialogsAdmitNothing) {
  start_dialog("plugin:dialog|open", Json::object());
  dialogs_.answer(DialogOutcome(std::nullopt));
  start_dialog("plugin:dialog|save", Json::object());
  dialogs_.answer(velkor::Error{velkor::ErrorCode::not_allowed, velkor::not_local_text});
  start_dialog("plugin:dialog|open", Json::object());
  dialogs_.answer(DialogOutcome(std::string("relative/song.wav")));
  start_dialog("plugin:dialog|open", Json::object());
  dialogs_.answer(DialogOutcome(folder_ + "/bad\xff.wav"));

  ASSERT_EQ(dialog_replies_.size(), 4u);
  EXPECT_EQ(dialog_replies_[0].kind, CommandReply::Kind::json);
  EXPECT_TRUE(dialog_replies_[0].value.is_null());
  EXPECT_EQ(dialog_replies_[1].error, velkor::not_local_text);
  EXPECT_EQ(dialog_replies_[2].error, velkor::not_local_text);
  EXPECT_EQ(dialog_replies_[3].kind, CommandReply::Kind::error);
  EXPECT_FALSE(scope_.may_read("relative/song.wav"));
  EXPECT_FALSE(scope_.may_read(folder_ + "/bad\xff.wav"));
}

TEST_F(ShellOperationsTest, RefusesDialogOptionsItCannotHonour) {
  const std::string bad_options = "invalid args `options` for command `plugin:dialog|open`: ";
  struct Case {
    const char* what;
    Json args;
    std::string error;
  };
  // Asking for several files or a folder is refused outright. Filter lists are checked against
  // fixed limits: at most 16 filters, 1 to 32 extensions each, extensions of 1 to 16 allowed
  // characters, and names of at most 200 bytes.
  const std::vector<Case> cases{
      {"several files", Json{{"options", {{"multiple", true}}}}, std::string(velkor::one_file_only_text)},
      {"a folder", Json{{"options", {{"directory", true}}}}, std::string(velkor::one_file_only_text)},
      {"options not an object", Json{{"options", 3}}, bad_options + "expected an object"},
      {"a wildcard extension", filters({{{"name", "All"}, {"extensions", {"*"}}}}),
       bad_options + "an extension is 1 to 16 letters, digits, '-', '_' or '+'"},
      {"a path as extension", filters({{{"name", "All"}, {"extensions", {"../x"}}}}),
       bad_options + "an extension is 1 to 16 letters, digits, '-', '_' or '+'"},
      {"no extensions", filters({{{"name", "None"}, {"extensions", Json::array()}}}),
       bad_options + "a filter needs 1 to 32 extensions"},
      {"a filter without name", filters({{{"extensions", {"wav"}}}}),
       bad_options + "a filter needs a name of at most 200 bytes"},
      {"filters not a list", filters("wav"), bad_options + "filters must be a list of at most 16 filters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CommandReply reply = call("plugin:dialog|open", c.args);
    ASSERT_EQ(reply.kind, CommandReply::Kind::error);
    EXPECT_EQ(reply.error, c.error);
  }
  // A binary payload in place of JSON arguments is refused.
  EXPECT_EQ(call("plugin:dialog|open", std::vector<std::uint8_t>{1, 2}).kind, CommandReply::Kind::error);
  EXPECT_TRUE(dialogs_.requests.empty());
}

TEST_F(ShellOperationsTest, OneDialogAtATime) {
  start_dialog("plugin:dialog|open", Json::object());
  // While the first dialog is pending, a second one replies at once with the busy text. After the
  // answer, a new dialog can open.
  const CommandReply second = call("plugin:dialog|save", Json::object());
  EXPECT_EQ(second.error, velkor::dialog_busy_text);
  dialogs_.answer(DialogOutcome(std::nullopt));
  start_dialog("plugin:dialog|save", Json::object());
  EXPECT_EQ(dialogs_.requests.size(), 2u);
}

TEST_F(ShellOperationsTest, OpensReadsAndClosesAPickedFile) {
  start_dialog("plugin:dialog|open", Json::object());
  dialogs_.answer(DialogOutcome(song_));

  const CommandReply opened = call("plugin:fs|open", Json{{"path", song_}, {"options", {{"read", true}}}});
  ASSERT_EQ(opened.kind, CommandReply::Kind::json) << opened.error;
  const Json rid = opened.value;
  const CommandReply first = call("plugin:fs|read", Json{{"rid", rid}, {"len", 8}});
  // 1048576 is the largest length accepted. Asking past the end returns the 4 remaining bytes, and
  // the next read returns empty bytes.
  const CommandReply rest = call("plugin:fs|read", Json{{"rid", rid}, {"len", 1'048'576}});
  const CommandReply end = call("plugin:fs|read", Json{{"rid", rid}, {"len", 1'048'576}});
  ASSERT_EQ(first.kind, CommandReply::Kind::bytes);
  EXPECT_EQ(std::string(first.bytes.begin(), first.bytes.end()), "RIFF1234");
  EXPECT_EQ(std::string(rest.bytes.begin(), rest.bytes.end()), "WAVE");
  EXPECT_EQ(end.kind, CommandReply::Kind::bytes);
  EXPECT_TRUE(end.bytes.empty());
  // Closing replies with null and leaves no file open.
  EXPECT_EQ(call("plugin:resources|close", Json{{"rid", rid}}).kind, CommandReply::Kind::null);
  EXPECT_EQ(operations_.open_files(), 0u);
}

TEST_F(ShellOperationsTest, FileOperationsRefuseWhatIsNotGranted) {
  scope_.admit_for_read(song_);
  struct Case {
    const char* name;
    CommandPayload args;
    std::string error;
  };
  // Reading requires the exact path to have been picked. Any write, truncate or create option is
  // refused for a read-only pick. Lengths of 0 or over 1048576 are refused, and a rid that was
  // never issued is unknown.
  const std::vector<Case> cases{
      {"plugin:fs|open", Json{{"path", folder_ + "/other.wav"}}, std::string(velkor::path_not_picked_text)},
      {"plugin:fs|open", Json{{"path", song_}, {"options", {{"read", true}, {"write", true}}}},
       std::string(velkor::read_only_text)},
      {"plugin:fs|open", Json{{"path", song_}, {"options", {{"truncate", true}}}}, std::string(velkor::read_only_text)},
      {"plugin:fs|open", Json{{"path", song_}, {"options", {{"create", true}}}}, std::string(velkor::read_only_text)},
      {"plugin:fs|open", Json::object(),
       "invalid args `path` for command `plugin:fs|open`: command plugin:fs|open missing required key path"},
      {"plugin:fs|read", Json{{"rid", 1}, {"len", 1'048'577}}, std::string(velkor::read_length_text)},
      {"plugin:fs|read", Json{{"rid", 1}, {"len", 0}}, std::string(velkor::read_length_text)},
      {"plugin:fs|read", Json{{"rid", 99}, {"len", 4}}, std::string(velkor::unknown_handle_text)},
      {"plugin:resources|close", Json{{"rid", 99}}, std::string(velkor::unknown_handle_text)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const CommandReply reply = call(c.name, c.args);
    ASSERT_EQ(reply.kind, CommandReply::Kind::error);
    EXPECT_EQ(reply.error, c.error);
  }
  EXPECT_EQ(call("plugin:fs|read", std::vector<std::uint8_t>{1}).kind, CommandReply::Kind::error);
  EXPECT_EQ(operations_.open_files(), 0u);
}

TEST_F(ShellOperationsTest, AReplacedPageLosesItsHandlesAndItsDialog) {
  scope_.admit_for_read(song_);
  const Json rid = call("plugin:fs|open", Json{{"path", song_}}).value;
  start_dialog("plugin:dialog|open", Json::object());

  // page_replaced closes the pending dialog, whose reply is null, and forgets every open handle.
  operations_.page_replaced();
  EXPECT_EQ(dialogs_.closed, 1);
  ASSERT_EQ(dialog_replies_.size(), 1u);
  EXPECT_TRUE(dialog_replies_[0].value.is_null());
  EXPECT_EQ(operations_.open_files(), 0u);
  EXPECT_EQ(call("plugin:fs|read", Json{{"rid", rid}, {"len", 4}}).error, velkor::unknown_handle_text);
  // The picked path itself stays picked for the run.
  EXPECT_EQ(call("plugin:fs|open", Json{{"path", song_}}).kind, CommandReply::Kind::json);
}

TEST_F(ShellOperationsTest, APickArrivingForAReplacedPageAdmitsNothing) {
  start_dialog("plugin:dialog|open", Json::object());
  // The callback is taken out of the fake so that close() cannot answer it. It is then called
  // after the page was replaced.
  auto late = dialogs_.pending;  // a dialog whose close does not stop its answer in time
  dialogs_.pending = nullptr;
  operations_.page_replaced();
  late(DialogOutcome(song_));
  ASSERT_EQ(dialog_replies_.size(), 1u);
  EXPECT_TRUE(dialog_replies_[0].value.is_null());
  EXPECT_FALSE(scope_.may_read(song_));
}

// A second dispatcher shares the same ShellOperations. Its three replies arrive without running
// any task. An unlisted plugin operation is refused, an ordinary command still answers, and a
// capitalised prefix is treated as an unknown command instead of a plugin operation.
TEST_F(ShellOperationsTest, TheDispatcherRefusesUngrantedOperationsAndKeepsCommands) {
  velkor::AppState state;
  velkor::CommandDispatcher dispatcher(state, runtime_, {}, shell_);
  dispatcher.attach_shell_operations(shell_operations_);
  std::vector<CommandReply> replies;
  auto keep = [&](CommandReply reply) { replies.push_back(std::move(reply)); };
  dispatcher.dispatch("plugin:dialog|message", Json::object(), keep);
  dispatcher.dispatch("content_name", Json{{"uri", "content://x"}}, keep);
  dispatcher.dispatch("Plugin:fs|open", Json::object(), keep);

  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[0].error, "plugin:dialog|message not allowed by the permission list");
  EXPECT_EQ(replies[1].kind, CommandReply::Kind::json);
  EXPECT_EQ(replies[2].error, "Command Plugin:fs|open not found");
}

}  // namespace
