/*
 * Tests how Dsp::run drives the separation engine: progress reporting, the result planes, the
 * one-start rule, and what cancel, a new begin, cancel_all or a failing engine do to a run in
 * progress. Concurrent cases start the run on a BackgroundRun thread and hold the scripted engine
 * at a gate, so the test thread can act while the worker is known to be inside an engine call,
 * then release it and join. The last test calls run_separation directly with a cancel flag to
 * check error codes as well as texts.
 */
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dsp/job_host.h"
#include "dsp_test_support.h"
#include "velkor/separator/separator.h"

namespace velkor::dsp {
namespace {

using namespace testing_support;

std::string text_of(const Result<void>& r) { return r ? "ok" : r.error().text; }
template <typename T>
std::string text_of(const Result<T>& r) {
  return r ? "ok" : r.error().text;
}

// Progress as the page would see it; sent from the worker thread.
struct ProgressLog {
  std::mutex mutex;
  std::vector<int> values;
  // The callback locks because it runs on whichever thread runs the job; tests that run on the
  // test thread read `values` directly once run has returned.
  ProgressFn fn() {
    return [this](std::uint8_t p) {
      std::lock_guard<std::mutex> lock(mutex);
      values.push_back(p);
    };
  }
  std::size_t size() {
    std::lock_guard<std::mutex> lock(mutex);
    return values.size();
  }
};

void open_and_upload(Dsp& dsp, std::uint32_t id, std::size_t frames) {
  ASSERT_TRUE(dsp.begin(id, 44100, frames, 35.0f));
  ASSERT_TRUE(upload_all(dsp, id, ramp(frames, 1.0f), ramp(frames, -0.5f)));
}

// Runs `id` on a thread of its own, as the runtime's pool would.
class BackgroundRun {
 public:
  // result_ is declared before thread_, so it exists before the thread writes it; result() must be
  // called before destruction, since a still-joinable std::thread terminates the program when
  // destroyed.
  BackgroundRun(Dsp& dsp, std::uint32_t id, ProgressLog& log)
      : thread_([this, &dsp, id, &log] { result_ = text_of(dsp.run(id, log.fn())); }) {}
  std::string result() {
    thread_.join();
    return result_;
  }

 private:
  std::string result_;
  std::thread thread_;
};

TEST(DspRun, ProgressIsStrictlyIncreasingWholePercentsEndingAt100) {
  struct Case {
    std::uint64_t steps;
    std::size_t at_most;
  } cases[] = {{8, 1}, {50, 3}, {62026, 100}, {135016, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.steps) + " steps");
    EngineScript script;
    script.total_steps = c.steps;
    Dsp dsp(scripted(script));
    open_and_upload(dsp, 1, 100);
    ProgressLog log;
    ASSERT_EQ(text_of(dsp.run(1, log.fn())), "ok");
    ASSERT_FALSE(log.values.empty());
    EXPECT_EQ(log.values.back(), 100);
    EXPECT_LE(log.values.size(), c.at_most);
    for (std::size_t i = 1; i < log.values.size(); ++i) EXPECT_LT(log.values[i - 1], log.values[i]);
  }
}

TEST(DspRun, OneFrameTrackSendsOnly100AndReadsBack) {
  Dsp dsp;  // the real separator: one frame is eight steps, done in the first advance
  open_and_upload(dsp, 1, 1);
  ProgressLog log;
  ASSERT_EQ(text_of(dsp.run(1, log.fn())), "ok");
  EXPECT_EQ(log.values, std::vector<int>{100});
  auto block = dsp.read(1, 0, 1);
  ASSERT_TRUE(block);
  EXPECT_EQ(block.value().size(), 16u);
}

TEST(DspRun, PlanesAreTheSeparatorsOwnBitForBit) {
  const std::size_t frames = 40000;
  std::vector<float> left(frames), right(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    const float t = static_cast<float>(i) / 44100.0f;
    left[i] = 0.5f * std::sin(2.0f * 3.14159265f * 55.0f * t) + 0.1f * std::sin(2.0f * 3.14159265f * 1000.0f * t);
    right[i] = 0.4f * std::sin(2.0f * 3.14159265f * 55.0f * t) - 0.2f * std::sin(2.0f * 3.14159265f * 700.0f * t);
  }
  // The reference planes come from the separator itself, advanced in 1,000-step calls until it
  // reports 100.
  auto made = separator::Separator::create(left, right, 44100, 35.0f, false);
  auto& direct = made.value();
  while (direct.advance(1000) < 100.0f) {
  }

  Dsp dsp;
  ASSERT_TRUE(dsp.begin(1, 44100, frames, 35.0f));
  ASSERT_TRUE(upload_all(dsp, 1, left, right));
  ASSERT_EQ(text_of(dsp.run(1, [](std::uint8_t) {})), "ok");
  for (std::uint8_t plane = 0; plane < 4; ++plane) {
    const std::vector<float> want = direct.take(plane);
    std::vector<float> got(frames);
    // Each block holds n frames of plane 0, then plane 1 and so on, so plane p starts at byte 4 ×
    // n × p.
    for (std::size_t offset = 0; offset < frames; offset += max_chunk_frames) {
      const std::size_t n = std::min<std::size_t>(max_chunk_frames, frames - offset);
      auto block = dsp.read(1, offset, n);
      ASSERT_TRUE(block);
      std::memcpy(got.data() + offset, block.value().data() + 4 * n * plane, 4 * n);
    }
    // memcmp compares bits, so -0 against +0 or differing NaN payloads would count as mismatches.
    EXPECT_EQ(0, std::memcmp(got.data(), want.data(), 4 * frames)) << "plane " << int(plane);
  }
}

TEST(DspRun, NeedsEveryDeclaredFrameAndStartsOnce) {
  Dsp dsp(scripted({}));
  ASSERT_TRUE(dsp.begin(1, 44100, 11, 35.0f));
  const std::vector<float> one{0.25f};
  // 11 declared frames sent as one-frame chunks; after ten the run is refused, and the eleventh
  // completes the upload.
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(dsp.upload(chunk(1, one, one)));
  EXPECT_EQ(text_of(dsp.run(1, [](std::uint8_t) {})), "Incomplete PCM upload");
  ASSERT_TRUE(dsp.upload(chunk(1, one, one)));
  EXPECT_EQ(text_of(dsp.run(2, [](std::uint8_t) {})), "DSP job expired");
  EXPECT_EQ(text_of(dsp.run(1, [](std::uint8_t) {})), "ok");
  // A finished job cannot run again, but its result stays readable.
  EXPECT_EQ(text_of(dsp.run(1, [](std::uint8_t) {})), "DSP has already started");
  EXPECT_TRUE(dsp.read(1, 0, 11));
}

TEST(DspRun, SecondRunWhileRunningIsRefusedAndLeavesTheFirstAlone) {
  EngineScript script;
  script.hold_in_call = 1;
  Dsp dsp(scripted(script));
  open_and_upload(dsp, 1, 100);
  ProgressLog log;
  BackgroundRun first(dsp, 1, log);
  // Waits until the worker is inside the held engine call, so the three calls below meet a job
  // that is certainly running.
  script.gate->wait_until_entered();
  EXPECT_EQ(text_of(dsp.run(1, [](std::uint8_t) {})), "DSP has already started");
  EXPECT_EQ(text_of(dsp.read(1, 0, 1)), "DSP result unavailable");
  EXPECT_EQ(text_of(dsp.upload(body_of_bytes(1, 12))), "DSP upload already closed");
  script.gate->release();
  EXPECT_EQ(first.result(), "ok");
  EXPECT_TRUE(dsp.read(1, 0, 100));
}

TEST(DspRun, CancelDuringTheRunStopsItAndEmptiesTheSlot) {
  EngineScript script;
  script.total_steps = 24 * 10;
  script.hold_in_call = 3;
  Dsp dsp(scripted(script));
  open_and_upload(dsp, 1, 100);
  ProgressLog log;
  BackgroundRun run(dsp, 1, log);
  script.gate->wait_until_entered();
  // Taken while the worker is held, so any progress sent after the cancel is counted against it.
  const std::size_t before_cancel = log.size();
  EXPECT_TRUE(dsp.cancel(1));  // never waits for the worker
  script.gate->release();
  EXPECT_EQ(run.result(), "Separation cancelled");
  // Only the advance that was under way may still report.
  EXPECT_LE(log.size(), before_cancel + 1);
  EXPECT_EQ(text_of(dsp.read(1, 0, 1)), "DSP job expired");
}

TEST(DspRun, NewJobDuringTheRunIsUntouchedByTheOldWorker) {
  EngineScript script;
  script.total_steps = 24 * 10;
  script.hold_in_call = 2;
  Dsp dsp(scripted(script));
  open_and_upload(dsp, 1, 100);
  ProgressLog log;
  BackgroundRun run(dsp, 1, log);
  script.gate->wait_until_entered();
  // Opening job 2 while job 1 runs cancels the old run; the new job must come out with no result
  // and still accept its whole 50-frame upload of 4 + 8 × 50 bytes.
  ASSERT_TRUE(dsp.begin(2, 44100, 50, 35.0f));
  script.gate->release();
  EXPECT_EQ(run.result(), "Separation cancelled");
  EXPECT_EQ(text_of(dsp.read(2, 0, 1)), "DSP result unavailable");
  EXPECT_TRUE(dsp.upload(body_of_bytes(2, 4 + 8 * 50)));
}

// The page's ids restart at 1 when it reloads: a run that ends after its job was replaced by a
// new job with the same id must not hand its planes to the new job.
TEST(DspRun, LateRunNeverStoresIntoANewJobWithTheSameId) {
  EngineScript script;
  script.total_steps = 24;
  script.hold_in_call = 1;  // the last advance: the worker has passed every cancel check
  Dsp dsp(scripted(script));
  open_and_upload(dsp, 1, 100);
  ProgressLog log;
  BackgroundRun run(dsp, 1, log);
  script.gate->wait_until_entered();
  // Reopening id 1 while the worker is held means the run finishes against a job that is not its
  // own, so it must report expired.
  ASSERT_TRUE(dsp.begin(1, 44100, 100, 35.0f));
  script.gate->release();
  EXPECT_EQ(run.result(), "DSP job expired");
  EXPECT_EQ(text_of(dsp.read(1, 0, 1)), "DSP result unavailable");
  // The new job still takes a full upload, so the late run neither stored planes into it nor
  // closed it.
  EXPECT_TRUE(upload_all(dsp, 1, ramp(100, 1.0f), ramp(100, 1.0f)));
}

TEST(DspRun, CancelAfterTheLastCheckEndsExpired) {
  EngineScript script;
  script.total_steps = 24;
  script.hold_in_call = 1;
  Dsp dsp(scripted(script));
  open_and_upload(dsp, 1, 100);
  ProgressLog log;
  BackgroundRun run(dsp, 1, log);
  script.gate->wait_until_entered();
  // A cancel here leaves the run nothing to store into, so it ends expired rather than cancelled,
  // and its only progress message is still 100.
  ASSERT_TRUE(dsp.cancel(1));
  script.gate->release();
  EXPECT_EQ(run.result(), "DSP job expired");
  EXPECT_EQ(log.values, std::vector<int>{100});
}

TEST(DspRun, BrokenWorkerFailsItsJobOnly) {
  struct Case {
    std::string name;
    SeparatorFactory factory;
  };
  EngineScript throws;
  throws.total_steps = 100;
  throws.throw_in_call = 2;
  EngineScript short_plane;
  short_plane.short_plane = true;
  // A throw from the engine, a plane shorter than the track, and bad_alloc while building the
  // engine all come back as the same generic text.
  const Case cases[] = {
      {"engine throws", scripted(throws)},
      {"plane too short", scripted(short_plane)},
      {"out of memory building the engine",
       [](std::vector<float>, std::vector<float>, std::uint32_t, float) -> EngineResult { throw std::bad_alloc(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dsp dsp(c.factory);
    open_and_upload(dsp, 1, 100);
    EXPECT_EQ(text_of(dsp.run(1, [](std::uint8_t) {})), "DSP worker failed");
    // The job stays Running until the page lets it go; the state stays usable.
    EXPECT_EQ(text_of(dsp.run(1, [](std::uint8_t) {})), "DSP has already started");
    EXPECT_EQ(text_of(dsp.read(1, 0, 1)), "DSP result unavailable");
    EXPECT_EQ(text_of(dsp.upload(body_of_bytes(1, 12))), "DSP upload already closed");
    // Only cancel releases the failed job; the begin afterwards shows the host still works.
    EXPECT_TRUE(dsp.cancel(1));
    EXPECT_TRUE(dsp.begin(2, 44100, 10, 35.0f));
  }
}

TEST(DspRun, RefusalOfTheSeparatorIsTheRunsText) {
  // A separator that returns an error rather than throwing has its own text passed through, and no
  // result is stored.
  Dsp dsp([](std::vector<float>, std::vector<float>, std::uint32_t, float) -> EngineResult {
    return Error{ErrorCode::invalid_input, "Invalid stereo PCM"};
  });
  open_and_upload(dsp, 1, 10);
  EXPECT_EQ(text_of(dsp.run(1, [](std::uint8_t) {})), "Invalid stereo PCM");
  EXPECT_EQ(text_of(dsp.read(1, 0, 1)), "DSP result unavailable");
}

TEST(DspRun, ClosingCancelsTheRunningJob) {
  EngineScript script;
  script.total_steps = 24 * 10;
  script.hold_in_call = 2;
  Dsp dsp(scripted(script));
  open_and_upload(dsp, 1, 100);
  ProgressLog log;
  BackgroundRun run(dsp, 1, log);
  script.gate->wait_until_entered();
  // cancel_all stops the running job as cancel(1) would, and empties the slot.
  dsp.cancel_all();
  script.gate->release();
  EXPECT_EQ(run.result(), "Separation cancelled");
  EXPECT_EQ(text_of(dsp.read(1, 0, 1)), "DSP job expired");
}

// The run's failures carry the code callers react to besides the text the page sees.
TEST(DspRun, FailuresOfTheRunCarryTheirCode) {
  struct Case {
    const char* name;
    bool cancelled;
    SeparatorFactory factory;
    ErrorCode code;
    std::string text;
  };
  const Case cases[] = {
      {"cancelled before the start", true, scripted({}), ErrorCode::cancelled, "Separation cancelled"},
      {"refused by the separator", false,
       [](std::vector<float>, std::vector<float>, std::uint32_t, float) -> EngineResult {
         return Error{ErrorCode::invalid_input, "Invalid stereo PCM"};
       },
       ErrorCode::invalid_input, "Invalid stereo PCM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cancel flag is shared with the run; set to true beforehand, it stops the run before any
    // work.
    auto flag = std::make_shared<std::atomic<bool>>(c.cancelled);
    RunInput input{std::vector<float>(100, 0.1f), std::vector<float>(100, 0.1f), 44100, 35.0f};
    // Calls run_separation with no Dsp or job slot involved, so the error checked is the run's
    // own.
    const auto run = run_separation(std::move(input), flag, c.factory, [](std::uint8_t) {});
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error().code, c.code);
    EXPECT_EQ(run.error().text, c.text);
  }
}

}  // namespace
}  // namespace velkor::dsp
