/*
 * Tests the Wola frame machinery: 4096-sample frames moved by 1024-sample hops, where frame t
 * starts three hops before sample (t-3)*1024. The tests check the periodic square-root Hann window
 * and frame_range's clipping at both ends of the signal. Analysis windows only the in-range
 * samples, and synthesis overlap-adds only into its frame's range. Running analysis then synthesis
 * over every frame reproduces the input. Splitting synthesis into synthesis_frame and overlap_add
 * must give the same bytes.
 */
#include "velkor/separator/wola.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace sep = velkor::separator;

namespace {

// ceil(len/1024) + 3 frames, so that every sample lies in four frames. len 1 gives 4 frames, and
// len 2500 gives 3 + 3 = 6.
std::uint64_t frame_count(std::size_t len) { return (len + 1023) / 1024 + 3; }

TEST(Wola, WindowIsPeriodicSquareRootHann) {
  sep::Wola wola;
  const auto w = wola.window();
  ASSERT_EQ(w.size(), 4096u);
  EXPECT_EQ(w[0], 0.0f);
  EXPECT_EQ(w[2048], 1.0f);
  // A quarter of the way in, the window equals sqrt(0.5).
  EXPECT_NEAR(w[1024], 0.70711f, 1e-5f);
  EXPECT_NEAR(w[3072], 0.70711f, 1e-5f);
  // The squared window of the four frames that hold a sample sums to 2.
  for (std::size_t j = 0; j < 1024; j += 37) {
    const float sum = w[j] * w[j] + w[j + 1024] * w[j + 1024] + w[j + 2048] * w[j + 2048] + w[j + 3072] * w[j + 3072];
    EXPECT_NEAR(sum, 2.0f, 2e-6f) << j;
  }
}

TEST(Wola, FrameGeometry) {
  struct Case {
    std::uint64_t t;
    std::size_t len, start, offset, count;
  };
  // t=4 with len 5000 starts at sample 1024 and holds 5000 - 1024 = 3976 samples. t=5 with len
  // 2500 starts at 2048 and holds 452. t=6 starts at 3072, past the end, so it holds none.
  const Case cases[] = {
      {0, 5000, 0, 3072, 1024}, {1, 5000, 0, 2048, 2048}, {3, 5000, 0, 0, 4096},   {4, 5000, 1024, 0, 3976},
      {0, 1, 0, 3072, 1},       {3, 1, 0, 0, 1},          {5, 2500, 2048, 0, 452}, {6, 2500, 3072, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "t=" << c.t << " len=" << c.len);
    const auto r = sep::Wola::frame_range(c.t, c.len);
    EXPECT_EQ(r.start, c.start);
    EXPECT_EQ(r.offset, c.offset);
    EXPECT_EQ(r.count, c.count);
  }
}

TEST(Wola, AnalysisWindowsOnlyTheInRangePart) {
  std::vector<float> x(5000);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = 1.0f + static_cast<float>(i % 97) * 0.01f;
  sep::Wola wola;
  wola.analysis(x, 0);
  const auto frame = wola.time_buffer();
  // Frame 0 lies three hops before the signal, so its first 3072 positions stay zero.
  for (std::size_t j = 0; j < 3072; ++j) ASSERT_EQ(frame[j], 0.0f) << j;
  for (std::size_t j = 3072; j < 4096; ++j) ASSERT_EQ(frame[j], x[j - 3072] * wola.window()[j]) << j;
}

TEST(Wola, OneSampleLiesInFourFrames) {
  const std::vector<float> x = {1.0f};
  sep::Wola wola;
  // The single sample sits at position 3072 - 1024*t in frame t.
  const std::size_t positions[] = {3072, 2048, 1024, 0};
  float squared_sum = 0.0f;
  for (std::uint64_t t = 0; t < 4; ++t) {
    wola.analysis(x, t);
    const auto frame = wola.time_buffer();
    for (std::size_t j = 0; j < 4096; ++j) {
      if (j == positions[t]) {
        EXPECT_EQ(frame[j], wola.window()[j]);
      } else {
        ASSERT_EQ(frame[j], 0.0f) << t << " " << j;
      }
    }
    squared_sum += frame[positions[t]] * frame[positions[t]];
  }
  EXPECT_NEAR(squared_sum, 2.0f, 1e-6f);
  EXPECT_EQ(frame_count(1), 4u);
}

TEST(Wola, UnchangedSpectraReproduceTheInput) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
  sep::Wola wola;
  // The lengths cover a single sample, just under and exactly one hop, a cut final hop and a long
  // signal.
  for (std::size_t len : {1u, 2u, 1023u, 1024u, 2500u, 100000u}) {
    SCOPED_TRACE(len);
    std::vector<float> x(len), out(len, 0.0f);
    for (float& v : x) v = uniform(random);
    for (std::uint64_t t = 0; t < frame_count(len); ++t) {
      wola.analysis(x, t);
      wola.synthesis(out, t);
    }
    float worst = 0.0f;
    for (std::size_t i = 0; i < len; ++i) worst = std::max(worst, std::abs(out[i] - x[i]));
    EXPECT_LE(worst, 1e-6f);
  }
}

TEST(Wola, SynthesisAddsIntoTheFrameRangeOnly) {
  std::vector<float> x(10000);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = std::sin(0.01f * static_cast<float>(i));
  sep::Wola wola;
  std::vector<float> from_zero(x.size(), 0.0f), from_ones(x.size(), 1.0f);
  wola.analysis(x, 5);
  wola.synthesis(from_zero, 5);
  wola.analysis(x, 5);  // a transform run may change its input, so analyse again
  wola.synthesis(from_ones, 5);
  const auto r = sep::Wola::frame_range(5, x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (i < r.start || i >= r.start + r.count) {
      ASSERT_EQ(from_ones[i], 1.0f) << i;
      ASSERT_EQ(from_zero[i], 0.0f) << i;
    } else {
      // Synthesis adds into whatever the output already holds, so starting from ones shifts each
      // in-range sample by exactly 1.
      ASSERT_EQ(from_ones[i], 1.0f + from_zero[i]) << i;
    }
  }
}

TEST(Wola, SynthesisInTwoHalvesGivesTheSameBytes) {
  std::vector<float> x(10000);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = std::sin(0.013f * static_cast<float>(i)) * 0.7f;
  // Frames cut by the start, whole, and cut by the end (the last one holding a single hop).
  for (std::uint64_t t : {std::uint64_t{0}, std::uint64_t{2}, std::uint64_t{5}, std::uint64_t{12}}) {
    SCOPED_TRACE(t);
    sep::Wola whole, halves;
    std::vector<float> one_call(x.size(), 0.25f), two_calls(x.size(), 0.25f);
    std::vector<float> frame(sep::Wola::frame_length);
    whole.analysis(x, t);
    whole.synthesis(one_call, t);
    halves.analysis(x, t);
    halves.synthesis_frame(frame);
    // synthesis_frame fills the caller's buffer and overlap_add adds it in. Together they must
    // match one synthesis call bit for bit on an output that starts at 0.25.
    sep::Wola::overlap_add(two_calls, t, frame);
    for (std::size_t i = 0; i < x.size(); ++i) {
      ASSERT_EQ(std::bit_cast<std::uint32_t>(two_calls[i]), std::bit_cast<std::uint32_t>(one_call[i])) << i;
    }
  }
}

}  // namespace
