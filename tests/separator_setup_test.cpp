/*
 * Tests what Separator::create derives and refuses before any work is done. It covers bin width,
 * bin count, median half-widths, frame and step counts, the limits on rate, length and minimum
 * frequency with their error texts, the cleaning of non-finite samples, kick-only mode, band
 * weights and band bounds, and finite output for huge but finite input. Most checks read internals
 * through a SeparatorProbe built on a created separator.
 */
#include "velkor/separator/separator.h"
#include "velkor/separator/separator_probe.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace sep = velkor::separator;

namespace {

// Silent channels suffice here: only the lengths, rate, minimum frequency and kick-only flag
// matter to setup.
velkor::Result<sep::Separator> try_create(std::size_t left_len, std::size_t right_len, std::uint32_t rate, float min_hz,
                                          bool kick_only = false) {
  return sep::Separator::create(std::vector<float>(left_len, 0.0f), std::vector<float>(right_len, 0.0f), rate, min_hz,
                                kick_only);
}

// Maps a result to "accepted" or its refusal text, so that a table can check both outcomes with
// one EXPECT_EQ.
std::string refusal(const velkor::Result<sep::Separator>& made) { return made ? "accepted" : made.error().text; }

TEST(SeparatorSetup, DerivedSizesAtEachRate) {
  struct Case {
    std::uint32_t rate;
    float bin_hz;
    std::size_t bins, time_half, freq_half, scratch;
  };
  // bin_hz is rate/4096, for example 44100/4096 = 10.7666015625, and the bin counts each reach
  // about 600 Hz (56 × 10.77 ≈ 603). scratch is 2 × max(time_half, freq_half) + 1: 2 × 51 + 1 =
  // 103 at 8,000 Hz, and 2 × 13 + 1 = 27 at 96,000 Hz.
  const Case cases[] = {
      {8000, 1.953125f, 308, 1, 51, 103},   {32768, 8.0f, 76, 4, 13, 27},   {44100, 10.7666015625f, 56, 6, 9, 19},
      {48000, 11.71875f, 52, 7, 9, 19},     {96000, 23.4375f, 26, 13, 4, 27},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    auto made = try_create(1, 1, c.rate, 35.0f);
    auto& s = made.value();
    sep::SeparatorProbe probe(s);
    EXPECT_EQ(probe.bin_hz(), c.bin_hz);
    EXPECT_EQ(probe.bins(), c.bins);
    EXPECT_EQ(probe.time_half(), c.time_half);
    EXPECT_EQ(probe.freq_half(), c.freq_half);
    EXPECT_EQ(probe.median_scratch_length(), c.scratch);
    EXPECT_EQ(probe.weights().size(), c.bins);
    EXPECT_EQ(probe.frames(), 4u);  // one sample: four frames, eight steps
    EXPECT_EQ(probe.total_steps(), 8u);
    EXPECT_EQ(probe.spectrogram().size(), 4 * c.bins);
    EXPECT_EQ(probe.step(), 0u);
    EXPECT_EQ(s.mode(), sep::ChannelMode::Mid);
  }
}

TEST(SeparatorSetup, FrameCountCoversEverySampleFourTimes) {
  struct Case {
    std::size_t n;
    std::uint64_t frames;
  };
  // The expected counts match ceil(n/1024) + 3: 1025 samples give 2 + 3 = 5, and 100,000 give 98 +
  // 3 = 101.
  for (const Case& c : {Case{1, 4}, Case{1024, 4}, Case{1025, 5}, Case{2500, 6}, Case{100000, 101}}) {
    SCOPED_TRACE(c.n);
    auto made = try_create(c.n, c.n, 44100, 35.0f);
    EXPECT_EQ(sep::SeparatorProbe(made.value()).frames(), c.frames);
  }
}

TEST(SeparatorSetup, ThreeMinutesAt44100) {
  // 180 s at 44,100 Hz gives ceil(7,938,000/1024) + 3 = 7755 frames, with 7755 × 56 bins making
  // the spectrogram size and twice 7755 making the step count.
  auto made = try_create(7938000, 7938000, 44100, 35.0f);
  auto& s = made.value();
  sep::SeparatorProbe probe(s);
  EXPECT_EQ(probe.frames(), 7755u);
  EXPECT_EQ(probe.total_steps(), 15510u);  // 647 calls of 24 steps, the last one running 6
  EXPECT_EQ(probe.spectrogram().size(), 434280u);
}

TEST(SeparatorSetup, RefusesBadInputWithItsText) {
  const std::string pcm(sep::invalid_stereo_pcm);
  const std::string freq(sep::invalid_minimum_frequency);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    std::size_t left, right;
    std::uint32_t rate;
    float min_hz;
    std::string expected;
  };
  // Rates from 8,000 to 96,000 Hz inclusive pass. Channels must be non-empty and of equal length,
  // and min_hz must lie in [20, 65] and be finite. When both the channels and min_hz are bad, the
  // channel text is the one reported.
  const Case cases[] = {
      {"rate 7,999", 10, 10, 7999, 35.0f, pcm},
      {"rate 96,001", 10, 10, 96001, 35.0f, pcm},
      {"rate 0", 10, 10, 0, 35.0f, pcm},
      {"rate 8,000", 10, 10, 8000, 35.0f, "accepted"},
      {"rate 96,000", 10, 10, 96000, 35.0f, "accepted"},
      {"empty channels", 0, 0, 44100, 35.0f, pcm},
      {"right one longer", 10, 11, 44100, 35.0f, pcm},
      {"right one shorter", 10, 9, 44100, 35.0f, pcm},
      {"longest at 8,000 Hz", 5760400, 5760400, 8000, 35.0f, "accepted"},
      {"one past the longest at 8,000 Hz", 5760401, 5760401, 8000, 35.0f, pcm},
      {"min_hz 20", 10, 10, 44100, 20.0f, "accepted"},
      {"min_hz 65", 10, 10, 44100, 65.0f, "accepted"},
      {"min_hz 19.99", 10, 10, 44100, 19.99f, freq},
      {"min_hz 65.01", 10, 10, 44100, 65.01f, freq},
      {"min_hz NaN", 10, 10, 44100, nan, freq},
      {"min_hz +inf", 10, 10, 44100, inf, freq},
      {"min_hz -inf", 10, 10, 44100, -inf, freq},
      {"bad channels and bad min_hz", 10, 11, 44100, nan, pcm},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(refusal(try_create(c.left, c.right, c.rate, c.min_hz)), c.expected);
  }
}

// The limit is 720.05 s at any rate: 720.05 × 8,000 = 5,760,400, the longest length accepted at
// 8,000 Hz in the table above.
TEST(SeparatorSetup, LengthLimitIsTwelveMinutesAndFiftyMilliseconds) {
  // At 44,100 Hz the limit is 31,754,205 samples per channel; one more is refused before any
  // working buffer is made.
  EXPECT_EQ(refusal(try_create(31754206, 31754206, 44100, 35.0f)), sep::invalid_stereo_pcm);
}

// NaN and both infinities are replaced by +0, but denormals and -0.0 pass through unchanged.
TEST(SeparatorSetup, NonFiniteSamplesBecomePositiveZero) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float tiny = std::numeric_limits<float>::denorm_min();
  std::vector<float> left = {0.5f, nan, -inf, tiny, -0.0f, 0.25f};
  std::vector<float> right = {inf, -nan, 1.0f, -tiny, 3.0f, 0.0f};
  auto made = sep::Separator::create(left, right, 8000, 40.0f, true);
  auto& s = made.value();
  sep::SeparatorProbe probe(s);
  // advance returns progress in percent; asking for the largest step count runs to the end, so it
  // must return exactly 100.
  EXPECT_EQ(s.advance(std::numeric_limits<std::uint64_t>::max()), 100.0f);
  // With kick-only set there is no bass plane, so planes 1 and 2 are the cleaned input channels.
  const std::vector<float> cleaned_left = s.take(1);
  const std::vector<float> cleaned_right = s.take(2);
  const std::vector<float> expected_left = {0.5f, 0.0f, 0.0f, tiny, -0.0f, 0.25f};
  const std::vector<float> expected_right = {0.0f, 0.0f, 1.0f, -tiny, 3.0f, 0.0f};
  ASSERT_EQ(cleaned_left.size(), expected_left.size());
  for (std::size_t i = 0; i < expected_left.size(); ++i) {
    SCOPED_TRACE(i);  // compared as bits: +0 and -0 differ here
    EXPECT_EQ(std::bit_cast<std::uint32_t>(cleaned_left[i]), std::bit_cast<std::uint32_t>(expected_left[i]));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(cleaned_right[i]), std::bit_cast<std::uint32_t>(expected_right[i]));
  }
}

TEST(SeparatorSetup, KickOnlyMakesNoBassPlane) {
  // 3000 samples give ceil(3000/1024) + 3 = 6 frames and 12 steps, so advance(1000) finishes the
  // work.
  auto made = try_create(3000, 3000, 44100, 35.0f, true);
  auto& s = made.value();
  sep::SeparatorProbe probe(s);
  EXPECT_TRUE(probe.kick_only());
  s.advance(1000);
  EXPECT_TRUE(s.take(0).empty());
  EXPECT_EQ(s.take(3).size(), 3000u);
}

TEST(SeparatorSetup, BandWeightsAt44100WithMinimum35) {
  // With 0.75 × 35 = 26.25 Hz, bins 0-2 (up to 21.5 Hz) are zero and bin 3 (32.3 Hz) is partial.
  // Bins 4-16 (43-172 Hz) are full, and from bin 49 (528 Hz) on the weight is zero again.
  const auto w = sep::band_weights(10.7666015625f, 35.0f, 56);
  ASSERT_EQ(w.size(), 56u);
  for (std::size_t k : {0u, 1u, 2u}) EXPECT_EQ(w[k], 0.0f) << k;
  for (std::size_t k = 4; k <= 16; ++k) EXPECT_EQ(w[k], 1.0f) << k;
  for (std::size_t k = 49; k < 56; ++k) EXPECT_EQ(w[k], 0.0f) << k;
  struct Case {
    std::size_t bin;
    float weight;
  };
  for (const Case& c : {Case{3, 0.7829f}, Case{17, 0.9996f}, Case{30, 0.5119f}, Case{37, 0.3982f}, Case{40, 0.3373f},
                        Case{48, 0.0007f}}) {
    EXPECT_NEAR(w[c.bin], c.weight, 1e-4f) << c.bin;
  }
}

TEST(SeparatorSetup, BandWeightsVanishBelowThreeQuartersOfTheMinimum) {
  // Bin 0 sits at 0 Hz, below three quarters of any accepted minimum, so it is zero in every case.
  for (float min_hz : {20.0f, 35.0f, 65.0f}) {
    for (float bin_hz : {1.953125f, 10.7666015625f, 23.4375f}) {
      EXPECT_EQ(sep::band_weights(bin_hz, min_hz, 20)[0], 0.0f) << min_hz << " " << bin_hz;
    }
  }
  // 0.75 * 20 Hz = 15 Hz: bins 0-7 of 8,000 Hz (up to 13.7 Hz) are silent, bin 8 (15.6 Hz) is not.
  const auto w = sep::band_weights(1.953125f, 20.0f, 308);
  for (std::size_t k = 0; k <= 7; ++k) EXPECT_EQ(w[k], 0.0f) << k;
  EXPECT_GT(w[8], 0.0f);
}

TEST(SeparatorSetup, BandMembershipIncludesBothBounds) {
  struct Case {
    std::uint32_t rate;
    std::size_t energy_first, energy_last, kick_first, kick_last;
  };
  // The bounds are inclusive in the table, and the probe returns half-open pairs, hence the +1: at
  // 44,100 Hz the energy band is bins 4-13, about 43-140 Hz.
  const Case cases[] = {
      {8000, 21, 76, 21, 66}, {40960, 4, 15, 4, 13}, {44100, 4, 13, 4, 12}, {48000, 4, 12, 4, 11}, {96000, 2, 6, 2, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    auto made = try_create(1, 1, c.rate, 35.0f);
    auto& s = made.value();
    sep::SeparatorProbe probe(s);
    EXPECT_EQ(probe.energy_band(), std::make_pair(c.energy_first, c.energy_last + 1));
    EXPECT_EQ(probe.kick_band(), std::make_pair(c.kick_first, c.kick_last + 1));
  }
}

}  // namespace

// Finite samples far beyond full scale overflowed the spectrum to NaN, which the inverse transform
// refuses; such input must still separate, into finite planes.
TEST(SeparatorSetup, VeryLoudFiniteSamplesSeparateIntoFinitePlanes) {
  const float huge = std::numeric_limits<float>::max();
  struct Case {
    const char* name;
    std::vector<float> left;
    std::vector<float> right;
  };
  std::vector<Case> cases;
  std::vector<float> spike(8000, 0.0f);
  spike[4000] = 1e30f;
  cases.push_back({"one loud sample in silence", spike, std::vector<float>(8000, 0.0f)});
  cases.push_back({"constant +1e20 and -1e20", std::vector<float>(8000, 1e20f), std::vector<float>(8000, -1e20f)});
  std::vector<float> alternating(8000);
  // The largest floats with alternating sign overflow to infinity as soon as two neighbours are
  // added or subtracted.
  for (std::size_t i = 0; i < alternating.size(); ++i) alternating[i] = i % 2 == 0 ? huge : -huge;
  cases.push_back({"largest floats alternating", alternating, alternating});
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto made = sep::Separator::create(c.left, c.right, 8000, 40.0f, false);
    auto& s = made.value();
    ASSERT_NO_THROW(s.advance(std::numeric_limits<std::uint64_t>::max()));
    // The check covers all four planes, bass and kick included, and not only the cleaned channels.
    for (std::uint8_t plane = 0; plane < 4; ++plane) {
      const std::vector<float> samples = s.take(plane);
      ASSERT_EQ(samples.size(), c.left.size());
      std::size_t finite = 0;
      for (float x : samples) finite += std::isfinite(x) ? 1 : 0;
      EXPECT_EQ(finite, samples.size()) << "plane " << int(plane);
    }
  }
}
