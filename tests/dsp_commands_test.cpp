/*
 * Drives the DSP commands through CommandDispatcher the way the page would, with a runtime that
 * queues spawned tasks and main-thread posts until the test drains them. Each call dispatches one
 * command, drains both queues, and appends the reply to `events` after any channel messages the
 * dispatcher pushed on the way, so tests can check the order of progress against the reply. A sink
 * that can be made to throw stands in for a page that has gone away, and NoShell refuses every
 * URI.
 */
#include <cstring>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/command_dispatcher.h"
#include "dsp_test_support.h"

namespace velkor {
namespace {

using nlohmann::json;
using namespace dsp::testing_support;

// Runs worker tasks and main-thread work only when the test says so.
class ManualRuntime : public TaskRuntime {
 public:
  void spawn(std::function<void()> task) override { tasks.push_back(std::move(task)); }
  void post_to_main(std::function<void()> work) override { main.push_back(std::move(work)); }
  void run_all() {
    // Loops until both queues are empty because a worker task can post main-thread work and main
    // work can spawn more; each round runs every queued worker task before any main-thread work.
    while (!tasks.empty() || !main.empty()) {
      while (!tasks.empty()) {
        auto t = std::move(tasks.front());
        tasks.pop_front();
        t();
      }
      while (!main.empty()) {
        auto w = std::move(main.front());
        main.pop_front();
        w();
      }
    }
  }
  std::deque<std::function<void()>> tasks;
  std::deque<std::function<void()>> main;
};

class NoShell : public SystemShell {
 public:
  bool open_uri(const std::string&) override { return false; }
};

// Error replies become their bare text, so tests compare straight against the message a command
// failed with.
std::string describe(const CommandReply& r) {
  switch (r.kind) {
    case CommandReply::Kind::null: return "null";
    case CommandReply::Kind::json: return "json " + r.value.dump();
    case CommandReply::Kind::bytes: return "bytes " + std::to_string(r.bytes.size());
    case CommandReply::Kind::error: return r.error;
  }
  return "?";
}

class DspCommandsTest : public ::testing::Test {
 protected:
  // What reached the page, in order: channel messages as "channel ID: MESSAGE", replies as they describe.
  std::vector<std::string> events;
  bool sink_throws = false;
  AppState state;
  ManualRuntime runtime;
  NoShell shell;
  CommandDispatcher dispatcher{state, runtime,
                               [this](std::uint32_t channel, json message) {
                                 if (sink_throws) throw std::runtime_error("page gone");
                                 events.push_back("channel " + std::to_string(channel) + ": " + message.dump());
                               },
                               shell};

  // Dispatches and drains the runtime synchronously, so by return every progress message and the
  // reply are in `events`; a command that replied zero or several times fails the expectation, and
  // with no reply the caller still gets a failure reply rather than reading an empty vector.
  CommandReply call(std::string_view name, CommandPayload payload) {
    std::vector<CommandReply> replies;
    dispatcher.dispatch(name, std::move(payload), [&](CommandReply r) {
      events.push_back(describe(r));
      replies.push_back(std::move(r));
    });
    runtime.run_all();
    EXPECT_EQ(replies.size(), 1u) << name;
    return replies.empty() ? CommandReply::failure("no reply") : std::move(replies.front());
  }

  void open_and_upload(std::uint32_t id, std::size_t frames) {
    ASSERT_EQ(describe(call("dsp_begin", json{{"id", id}, {"rate", 44100}, {"frames", frames}, {"minHz", 35}})),
              "null");
    const auto left = ramp(frames, 0.5f);
    const auto right = ramp(frames, 0.25f);
    // Splits the upload into chunks of at most dsp::max_chunk_frames, the last taking the rest;
    // with the 32,768-frame cap checked in the upload tests, 40,000 frames go as 32,768 then
    // 7,232.
    for (std::size_t start = 0; start < frames; start += dsp::max_chunk_frames) {
      const std::size_t n = std::min<std::size_t>(dsp::max_chunk_frames, frames - start);
      ASSERT_EQ(describe(call("dsp_upload", chunk(id, left.data() + start, right.data() + start, n))), "null");
    }
  }
};

TEST_F(DspCommandsTest, WholeJobThroughTheCommands) {
  open_and_upload(3, 40000);
  events.clear();
  EXPECT_EQ(describe(call("dsp_run", json{{"id", 3}, {"progress", "__CHANNEL__:12"}})), "null");
  // Every progress message comes before the reply, strictly increasing, the last one 100.
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.back(), "null");
  EXPECT_EQ(events[events.size() - 2], "channel 12: 100");
  int last = 0;
  for (std::size_t i = 0; i + 1 < events.size(); ++i) {
    ASSERT_EQ(events[i].rfind("channel 12: ", 0), 0u) << events[i];
    // Progress goes to channel 12, the number after the colon in the request; the prefix "channel
    // 12: " is 12 characters, so what follows is the percent.
    const int p = std::stoi(events[i].substr(12));
    EXPECT_GT(p, last);
    last = p;
  }
  // Frames 32,768 to 40,000 are the tail of the track: 7,232 frames × 4 planes × 4 bytes gives
  // 115,712 bytes.
  EXPECT_EQ(describe(call("dsp_read", json{{"id", 3}, {"offset", 32768}, {"frames", 7232}})), "bytes 115712");
  EXPECT_EQ(describe(call("dsp_cancel", json{{"id", 3}})), "null");
  EXPECT_EQ(describe(call("dsp_read", json{{"id", 3}, {"offset", 0}, {"frames", 1}})), "DSP job expired");
}

TEST_F(DspCommandsTest, UploadWantsARawBody) {
  open_and_upload(3, 10);
  EXPECT_EQ(describe(call("dsp_upload", json{{"id", 3}})), "Expected binary PCM");
  EXPECT_EQ(describe(call("dsp_upload", std::vector<std::uint8_t>{1, 2})), "Invalid PCM header");
}

TEST_F(DspCommandsTest, ArgumentErrorsLeaveTheJobAlone) {
  open_and_upload(3, 10);
  ASSERT_EQ(describe(call("dsp_run", json{{"id", 3}, {"progress", "__CHANNEL__:1"}})), "null");
  // Both bad calls are refused while their arguments are parsed, so the final read still sees the
  // finished job: 10 frames × 16 bytes = 160.
  EXPECT_EQ(describe(call("dsp_read", json{{"id", 3}, {"frames", 1}})),
            "invalid args `offset` for command `dsp_read`: command dsp_read missing required key offset");
  EXPECT_EQ(describe(call("dsp_cancel", std::vector<std::uint8_t>{3, 0, 0, 0})),
            "invalid args `id` for command `dsp_cancel`: command dsp_cancel expected a value for key id but the IPC "
            "call used a bytes payload");
  EXPECT_EQ(describe(call("dsp_read", json{{"id", 3}, {"offset", 0}, {"frames", 10}})), "bytes 160");
}

TEST_F(DspCommandsTest, ARunGoesOnWhenThePageStopsListening) {
  open_and_upload(3, 5000);
  sink_throws = true;
  // The sink throws on every progress message, yet the run still replies and all 5,000 frames read
  // back as 80,000 bytes.
  EXPECT_EQ(describe(call("dsp_run", json{{"id", 3}, {"progress", "__CHANNEL__:4"}})), "null");
  EXPECT_EQ(describe(call("dsp_read", json{{"id", 3}, {"offset", 0}, {"frames", 5000}})), "bytes 80000");
}

TEST_F(DspCommandsTest, UploadBodiesHaveALimitTheBridgeChecksBeforeCopying) {
  const BodyLimit* limit = dispatcher.body_limit("dsp_upload");
  ASSERT_NE(limit, nullptr);
  // 262,148 is a 4-byte header plus 32,768 frames of two 4-byte samples; lookup is by exact
  // command name, so other commands and other casing get no limit.
  EXPECT_EQ(limit->max_bytes, 262148u);
  EXPECT_EQ(limit->error, "Invalid PCM chunk size");
  EXPECT_EQ(dispatcher.body_limit("dsp_begin"), nullptr);
  EXPECT_EQ(dispatcher.body_limit("DSP_UPLOAD"), nullptr);
}

}  // namespace
}  // namespace velkor
