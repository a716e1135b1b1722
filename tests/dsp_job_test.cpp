/*
 * Exercises the Dsp job host one call at a time on the test thread: begin opens the single job
 * slot, upload appends stereo chunks, run closes the upload and fills the result, read copies
 * frames out of the four result planes, and cancel empties the slot. Most tests swap in the
 * scripted engine so plane contents are predictable, and they compare error texts because those
 * are what the page sees. A death test runs in a child process under an address-space cap to show
 * that failing to reserve input memory leaves the slot empty.
 */
#include "dsp/job_host.h"

#include <sys/resource.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dsp/pcm_bytes.h"
#include "dsp_test_support.h"

namespace velkor::dsp {
namespace {

using namespace testing_support;

// Collapses a result to "ok" or its error text so each case is one string comparison.
std::string text_of(const Result<void>& r) { return r ? "ok" : r.error().text; }
template <typename T>
std::string text_of(const Result<T>& r) {
  return r ? "ok" : r.error().text;
}

// Compares by bit pattern, which tells -0 from +0 and matches NaN, where float == would not.
std::uint32_t bits(float f) {
  std::uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

// A finished job with planes left + right, left, right, left - right over `frames` frames.
void finish_job(Dsp& dsp, std::uint32_t id, const std::vector<float>& left, const std::vector<float>& right) {
  ASSERT_TRUE(dsp.begin(id, 44100, left.size(), 35.0f));
  ASSERT_TRUE(upload_all(dsp, id, left, right));
  ASSERT_TRUE(dsp.run(id, [](std::uint8_t) {}));
}

TEST(DspBegin, ChecksConfigurationThenTwelveMinuteLimit) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Each accepted/refused pair sits at rate × 720.05 s, e.g. 44,100 × 720.05 = 31,754,205, so one
  // frame more is refused; rates outside 8,000 to 96,000 Hz, zero frames, and a minimum frequency
  // outside 20 to 65 Hz or NaN are configuration errors, and a length of uint64 max is reported as
  // too long rather than wrapping.
  struct Case {
    std::uint32_t rate;
    std::uint64_t frames;
    float min_hz;
    std::string expected;
  } cases[] = {
      {44100, 31754205, 35.0f, "ok"},
      {44100, 31754206, 35.0f, "Track exceeds 12 minute limit"},
      {8000, 5760400, 35.0f, "ok"},
      {8000, 5760401, 35.0f, "Track exceeds 12 minute limit"},
      {96000, 69124800, 35.0f, "ok"},
      {96000, 69124801, 35.0f, "Track exceeds 12 minute limit"},
      {7999, 100, 35.0f, "Invalid PCM configuration"},
      {96001, 100, 35.0f, "Invalid PCM configuration"},
      {44100, 0, 35.0f, "Invalid PCM configuration"},
      {44100, 100, 20.0f, "ok"},
      {44100, 100, 65.0f, "ok"},
      {44100, 100, 19.99f, "Invalid PCM configuration"},
      {44100, 100, 65.01f, "Invalid PCM configuration"},
      {44100, 100, nan, "Invalid PCM configuration"},
      // The configuration is checked first, so a bad rate wins over a length past any limit.
      {7999, std::numeric_limits<std::uint64_t>::max(), 35.0f, "Invalid PCM configuration"},
      {8000, std::numeric_limits<std::uint64_t>::max(), 35.0f, "Track exceeds 12 minute limit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.frames) + " frames, " + std::to_string(c.min_hz));
    Dsp dsp;
    EXPECT_EQ(text_of(dsp.begin(7, c.rate, c.frames, c.min_hz)), c.expected);
  }
}

TEST(DspBegin, ReplacesTheCurrentJobWhateverItsPhase) {
  Dsp dsp;
  finish_job(dsp, 1, ramp(10, 1.0f), ramp(10, 0.5f));
  // Opening job 2 discards finished job 1, so id 1 reports expired while job 2, not yet run, has
  // no result.
  ASSERT_TRUE(dsp.begin(2, 44100, 10, 35.0f));
  EXPECT_EQ(text_of(dsp.read(1, 0, 1)), "DSP job expired");
  EXPECT_EQ(text_of(dsp.read(2, 0, 1)), "DSP result unavailable");
  // The same id again is a new, empty job.
  ASSERT_TRUE(dsp.begin(2, 44100, 10, 35.0f));
  EXPECT_TRUE(dsp.upload(chunk(2, ramp(10, 1.0f), ramp(10, 1.0f))));
}

TEST(DspUpload, ChunkSizesAtTheEdges) {
  // A body is a 4-byte header then 8 bytes per frame, two 4-byte samples; the job declares 100,000
  // frames so only the per-chunk cap limits these sizes.
  struct Case {
    std::size_t bytes;
    std::string expected;
  } cases[] = {
      {3, "Invalid PCM header"},
      {4, "Invalid PCM chunk size"},                // no frames
      {16, "Invalid PCM chunk size"},               // 12 bytes of samples, not whole frames
      {12, "ok"},                                   // one frame
      {262148, "ok"},                               // 32,768 frames
      {262156, "Invalid PCM chunk size"},           // 32,769 frames
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bytes) + " bytes");
    Dsp dsp;
    ASSERT_TRUE(dsp.begin(5, 44100, 100000, 35.0f));
    EXPECT_EQ(text_of(dsp.upload(body_of_bytes(5, c.bytes))), c.expected);
  }
}

TEST(DspUpload, ChecksRunInOrderAndARefusedChunkChangesNothing) {
  Dsp dsp;
  // A short body is refused before the job is looked at.
  EXPECT_EQ(text_of(dsp.upload(body_of_bytes(5, 3))), "Invalid PCM header");
  // A well-formed one-frame body for an id with no open job is expired.
  EXPECT_EQ(text_of(dsp.upload(body_of_bytes(5, 12))), "DSP job expired");

  ASSERT_TRUE(dsp.begin(5, 44100, 5, 35.0f));
  // Another id, even with a malformed size, is expired and leaves the job alone.
  EXPECT_EQ(text_of(dsp.upload(body_of_bytes(6, 13))), "DSP job expired");
  // Three of the declared five frames go in; the next three would overrun, so they are refused and
  // the count stays at three, as the following run confirms.
  EXPECT_TRUE(dsp.upload(body_of_bytes(5, 4 + 8 * 3)));
  EXPECT_EQ(text_of(dsp.upload(body_of_bytes(5, 4 + 8 * 3))), "Invalid PCM chunk size");  // would pass 5
  EXPECT_EQ(text_of(dsp.run(5, [](std::uint8_t) {})), "Incomplete PCM upload");
  EXPECT_TRUE(dsp.upload(body_of_bytes(5, 4 + 8 * 2)));                                  // ends exactly at 5
  EXPECT_EQ(text_of(dsp.upload(body_of_bytes(5, 4 + 8 * 1))), "Invalid PCM chunk size");  // nothing left
  EXPECT_TRUE(dsp.run(5, [](std::uint8_t) {}));
  // Once run has started, uploads are refused by phase rather than by size.
  EXPECT_EQ(text_of(dsp.upload(body_of_bytes(5, 4 + 8 * 1))), "DSP upload already closed");
}

TEST(DspUpload, ChunksLandInOrderAsPlanarStereo) {
  const std::vector<float> left = ramp(70000, 0.8f);
  const std::vector<float> right = ramp(70000, -0.3f);
  Dsp scripted_dsp(scripted({}));
  finish_job(scripted_dsp, 9, left, right);
  // Planes 1 and 2 of the scripted engine are its input channels unchanged.
  for (std::uint64_t offset : {0ull, 32767ull, 65535ull, 69999ull}) {
    auto block = scripted_dsp.read(9, offset, 1);
    ASSERT_TRUE(block);
    // One frame reads as 16 bytes, one float from each plane in order, so index 1 is plane 1.
    float got[4];
    std::memcpy(got, block.value().data(), 16);
    EXPECT_EQ(got[1], left[offset]) << offset;
    EXPECT_EQ(got[2], right[offset]) << offset;
  }
}

TEST(PcmBytes, NonFiniteSamplesArriveAsPositiveZeroOthersBitForBit) {
  const float inf = std::numeric_limits<float>::infinity();
  const float samples[] = {std::numeric_limits<float>::quiet_NaN(), inf, -inf, -0.0f,
                           std::numeric_limits<float>::denorm_min(), -1.5e-40f, 0.25f, -3.0e38f};
  // NaN and both infinities decode as +0.0; -0.0, subnormals and ordinary values keep their bits.
  const float expected[] = {0.0f, 0.0f, 0.0f, -0.0f, std::numeric_limits<float>::denorm_min(), -1.5e-40f, 0.25f,
                            -3.0e38f};
  std::vector<std::uint8_t> bytes;
  append_f32le_bytes(bytes, samples);
  ASSERT_EQ(bytes.size(), sizeof samples);
  std::vector<float> decoded{42.0f};  // decoding appends
  decode_pcm_f32le(decoded, bytes);
  ASSERT_EQ(decoded.size(), 9u);
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    // The offset of one skips the 42 that was already in the vector.
    EXPECT_EQ(bits(decoded[i + 1]), bits(expected[i])) << i;
  }
}

TEST(DspRead, RangesAtTheEdges) {
  Dsp dsp(scripted({}));
  const std::size_t length = 40000;
  finish_job(dsp, 3, ramp(length, 1.0f), ramp(length, 0.25f));
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  // A range is accepted only when it lies wholly inside the 40,000 frames and holds 1 to 32,768
  // frames; the last three cases would wrap in 64-bit arithmetic, e.g. (max − 10) + 32,768, and
  // must still be refused.
  struct Case {
    std::uint64_t offset;
    std::uint64_t frames;
    std::string expected;
  } cases[] = {
      {length - 1, 1, "ok"},
      {0, 32768, "ok"},
      {length - 32768, 32768, "ok"},
      {length, 1, "Invalid result range"},
      {length - 1, 2, "Invalid result range"},
      {0, 0, "Invalid result range"},
      {0, 32769, "Invalid result range"},
      {max, 1, "Invalid result range"},
      {1, max, "Invalid result range"},
      {max - 10, 32768, "Invalid result range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + " + " + std::to_string(c.frames));
    auto block = dsp.read(3, c.offset, c.frames);
    EXPECT_EQ(text_of(block), c.expected);
    if (block) {
      EXPECT_EQ(block.value().size(), 16 * c.frames);
    }
  }
}

TEST(DspRead, BlockHoldsTheFourPlanesOneAfterAnother) {
  Dsp dsp(scripted({}));
  const std::vector<float> left = ramp(50000, 1.0f);
  const std::vector<float> right = ramp(50000, -0.7f);
  finish_job(dsp, 3, left, right);
  const std::uint64_t offset = 32000;
  const std::uint64_t frames = 1000;
  auto block = dsp.read(3, offset, frames);
  ASSERT_TRUE(block);
  ASSERT_EQ(block.value().size(), 16 * frames);
  for (std::uint8_t plane = 0; plane < 4; ++plane) {
    for (std::uint64_t i = 0; i < frames; i += 111) {
      float got;
      // Planes are stored one after another, so sample i of a plane is at byte 4 × (plane × frames
      // + i); plane 2, frame 111 is at 4 × 2,111 = 8,444.
      std::memcpy(&got, block.value().data() + 4 * (plane * frames + i), 4);
      const float want = ScriptedEngine::expected_sample(plane, left[offset + i], right[offset + i]);
      EXPECT_EQ(bits(got), bits(want)) << "plane " << int(plane) << " frame " << i;
    }
  }
  // Reading does not consume.
  EXPECT_EQ(dsp.read(3, offset, frames).value(), block.value());
}

TEST(DspRead, UnavailableUntilDoneWhateverTheRange) {
  Dsp dsp(scripted({}));
  ASSERT_TRUE(dsp.begin(4, 44100, 10, 35.0f));
  // Zero frames would be an invalid range, yet the phase is checked first and wins.
  EXPECT_EQ(text_of(dsp.read(4, 0, 0)), "DSP result unavailable");
  // Another id is expired even while a job is open.
  EXPECT_EQ(text_of(dsp.read(5, 0, 1)), "DSP job expired");
}

TEST(DspCancel, ReleasesOnlyItsOwnJob) {
  Dsp dsp(scripted({}));
  EXPECT_TRUE(dsp.cancel(8));  // no job at all
  finish_job(dsp, 8, ramp(10, 1.0f), ramp(10, 1.0f));
  // Cancelling a different id succeeds without touching job 8, which still reads.
  EXPECT_TRUE(dsp.cancel(9));
  EXPECT_TRUE(dsp.read(8, 0, 10));
  EXPECT_TRUE(dsp.cancel(8));
  EXPECT_EQ(text_of(dsp.read(8, 0, 10)), "DSP job expired");
  EXPECT_TRUE(dsp.cancel(8));
}

TEST(DspState, UnavailableForGoodOnceABodyThrewUnderTheLock) {
  Dsp dsp(scripted({}));
  finish_job(dsp, 1, ramp(10, 1.0f), ramp(10, 1.0f));
  // From here every call that reaches the lock answers "DSP state unavailable"; the read repeated
  // at the end shows it does not recover.
  EXPECT_THROW(DspTestAccess::throw_while_locked(dsp), std::runtime_error);

  // Checks that come before the lock still answer with their own texts.
  EXPECT_EQ(text_of(dsp.begin(1, 7999, 10, 35.0f)), "Invalid PCM configuration");
  EXPECT_EQ(text_of(dsp.upload(body_of_bytes(1, 2))), "Invalid PCM header");
  const std::string unavailable = "DSP state unavailable";
  EXPECT_EQ(text_of(dsp.begin(1, 44100, 10, 35.0f)), unavailable);
  EXPECT_EQ(text_of(dsp.upload(body_of_bytes(1, 12))), unavailable);
  EXPECT_EQ(text_of(dsp.run(1, [](std::uint8_t) {})), unavailable);
  EXPECT_EQ(text_of(dsp.read(1, 0, 1)), unavailable);
  EXPECT_EQ(text_of(dsp.cancel(1)), unavailable);
  EXPECT_EQ(text_of(dsp.read(1, 0, 1)), unavailable);
}

TEST(DspUpload, MonoAsTheSameSamplesInBothHalvesIsStereo) {
  Dsp dsp(scripted({}));
  const std::vector<float> mono = ramp(33000, 0.9f);
  finish_job(dsp, 2, mono, mono);
  // Frames 32,767 and 32,768 straddle the first chunk boundary; with two frames per plane, got[2]
  // and got[4] are frame 32,767 of planes 1 and 2, and got[7] is frame 32,768 of plane 3, zero
  // because both halves match.
  auto block = dsp.read(2, 32767, 2);
  ASSERT_TRUE(block);
  float got[8];
  std::memcpy(got, block.value().data(), 32);
  EXPECT_EQ(got[2], mono[32767]);  // plane 1
  EXPECT_EQ(got[4], mono[32767]);  // plane 2
  EXPECT_EQ(got[7], 0.0f);         // plane 3, left - right
}

// The address space this process uses now, in bytes.
std::uint64_t address_space_bytes() {
  // Reads the VmSize line of /proc/self/status, given in KiB; 0 means the line was not found.
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmSize:") {
      std::uint64_t kib = 0;
      status >> kib;
      return kib * 1024;
    }
  }
  return 0;
}

// Runs in a child process: caps the address space `headroom` bytes above what is used now, then
// opens a job of 69,124,800 frames (264 MiB per channel) over a finished one.
[[noreturn]] void open_a_huge_job_with_headroom(std::uint64_t headroom) {
  Dsp dsp(scripted({}));
  finish_job(dsp, 1, ramp(10, 1.0f), ramp(10, 1.0f));
  // The cap is set after the small job exists, so only the new job's input has to fit in the
  // headroom.
  const std::uint64_t cap = address_space_bytes() + headroom;
  const rlimit limit{cap, cap};
  // Exit code 3 marks a failed setrlimit so it cannot pass as the expected 0.
  if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
  // 69,124,800 frames is the longest track accepted at 96,000 Hz, so the configuration and length
  // checks pass and only reserving memory can fail.
  const bool refused = text_of(dsp.begin(2, 96000, 69124800, 35.0f)) == "Not enough memory for input";
  // The old job went in step 4 and no new one took its place.
  const bool slot_empty = text_of(dsp.read(1, 0, 1)) == "DSP job expired" &&
                          text_of(dsp.read(2, 0, 1)) == "DSP job expired";
  // _Exit skips destructors and test teardown in the child; 0 only when both conditions held.
  std::_Exit(refused && slot_empty ? 0 : 1);
}

TEST(DspBeginDeathTest, InputThatCannotBeReservedLeavesTheSlotEmpty) {
  // The threadsafe style re-runs the test binary for the child instead of forking the current
  // process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::uint64_t mib = 1024 * 1024;
  // Neither channel fits; then the left one fits and the right one does not.
  for (std::uint64_t headroom : {64 * mib, 320 * mib}) {
    SCOPED_TRACE(headroom / mib);
    // 64 MiB is below one 264 MiB channel, while 320 MiB holds one channel but not two.
    EXPECT_EXIT(open_a_huge_job_with_headroom(headroom), ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
}  // namespace velkor::dsp
