/*
 * Drives a Separator through advance() calls of chosen sizes and reads its internal state through
 * a SeparatorProbe. The tests check the exact progress percentages, where the work splits into an
 * analysis pass and a second pass of equal length, and the channel-mode decision. They also
 * compare the mask bit for bit with a median reference, check that take() hands out each plane
 * once, and check the kick-only path. Results must be byte-identical for any thread count and any
 * steps per call. On glibc, stepping must allocate nothing until the last step releases the
 * spectrogram.
 */
#include "velkor/separator/separator.h"
#include "velkor/separator/separator_probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "velkor/separator/synthetic_song.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace sep = velkor::separator;

namespace {

// Passing the largest uint64 as a step count runs every remaining step in one call. Later tests
// show that further calls after completion change nothing.
constexpr std::uint64_t all_steps = std::numeric_limits<std::uint64_t>::max();

// The fourth argument is fixed at 35.0f for every separator built here. A failed create is
// recorded with ADD_FAILURE, so the test shows the error text.
sep::Separator create(std::vector<float> left, std::vector<float> right, std::uint32_t rate = 44100,
                      bool kick_only = false) {
  auto made = sep::Separator::create(std::move(left), std::move(right), rate, 35.0f, kick_only);
  if (!made) ADD_FAILURE() << made.error().text;
  return std::move(made).value();
}

// Computes amplitude * sin(2*pi*hz*i/rate) in double and narrows each value to float. At 55 Hz and
// 44100 Hz, one period is about 801.8 samples.
std::vector<float> sine(std::size_t n, double hz, double amplitude = 0.3, std::uint32_t rate = 44100) {
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i) {
    x[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
  }
  return x;
}

// Floats are compared through their bit patterns because == treats -0 and +0 as equal and a NaN as
// unequal to itself. Bit comparison makes both cases exact.
std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }

// 10000 samples give 13 frames, and the run takes 26 steps: 13 for the analysis pass and 13 for
// the second pass. The percentage is step*100/total, computed in float.
TEST(SeparatorSteps, AdvanceReportsExactPercentages) {
  auto s = create(sine(10000, 55.0), sine(10000, 55.0));
  sep::SeparatorProbe probe(s);
  ASSERT_EQ(probe.frames(), 13u);
  EXPECT_EQ(s.advance(0), 0.0f);
  EXPECT_EQ(probe.step(), 0u);
  // Five of 26 steps give 500/26, about 19.23. The expected value is computed in the same float
  // order, so EXPECT_EQ can match it exactly.
  EXPECT_EQ(s.advance(5), (5.0f * 100.0f) / 26.0f);
  EXPECT_EQ(s.advance(8), 50.0f);  // the analysis pass is done
  // A call of zero steps leaves the step count at 13 and returns the same percentage.
  EXPECT_EQ(s.advance(0), 50.0f);
  EXPECT_EQ(probe.step(), 13u);
  // Twelve more steps reach 25 of 26, which is still below 100. The spectrogram is therefore still
  // held.
  EXPECT_LT(s.advance(12), 100.0f);
  EXPECT_FALSE(probe.spectrogram().empty());
  EXPECT_EQ(s.advance(1), 100.0f);
  EXPECT_TRUE(probe.spectrogram().empty());  // released by the call that ran the last step
}

// The total step count is twice the frame count. 1 sample gives 4 frames and 8 steps, so one call
// of 24 finishes. 20480 samples give 23 frames and 46 steps, so 24 + 22 takes two calls. 100000
// samples give 101 frames and 202 steps, so eight calls of 24 make 192 and a ninth call runs the
// last 10.
TEST(SeparatorSteps, CallsOfTwentyFourStepsEndExactlyAtOneHundred) {
  struct Case {
    std::size_t n;
    std::uint64_t calls;
  };
  // 1 sample: 8 steps; 20,480 samples: 46 steps; 100,000 samples: 202 steps.
  for (const Case& c : {Case{1, 1}, Case{20480, 2}, Case{100000, 9}}) {
    SCOPED_TRACE(c.n);
    auto s = create(std::vector<float>(c.n, 0.1f), std::vector<float>(c.n, 0.1f));
    sep::SeparatorProbe probe(s);
    std::uint64_t calls = 0;
    float percent = 0.0f;
    float previous = 0.0f;
    do {
      previous = percent;
      percent = s.advance(24);
      ++calls;
      // Every call must raise the percentage strictly, including the last, partly used call.
      EXPECT_GT(percent, previous);
    } while (percent < 100.0f);
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(percent, 100.0f);
    // The last call stops exactly at total_steps and does not overshoot it.
    EXPECT_EQ(probe.step(), probe.total_steps());
  }
}

// One separator finishes in a single call. The other gets extra calls after it reaches 100, and
// its planes must still match the first one's.
TEST(SeparatorSteps, HugeStepCountFinishesInOneCallAndLaterCallsChangeNothing) {
  sep::SongRecipe recipe;
  recipe.seconds = 1.0;
  sep::SyntheticSong song = sep::make_synthetic_song(recipe);
  auto once = create(song.left, song.right);
  auto again = create(song.left, song.right);
  EXPECT_EQ(once.advance(all_steps), 100.0f);
  EXPECT_EQ(again.advance(all_steps), 100.0f);
  EXPECT_EQ(again.advance(all_steps), 100.0f);
  EXPECT_EQ(again.advance(24), 100.0f);
  for (std::uint8_t which = 0; which < 4; ++which) {
    SCOPED_TRACE(static_cast<int>(which));
    EXPECT_EQ(once.take(which), again.take(which));  // the bass was subtracted exactly once
  }
}

// The cases show Mid for in-phase channels, even when one is quieter. When exactly one channel is
// silent, the other channel is chosen. Equal silence picks Left, and anti-phase pairs pick Left
// when the left channel is at least as loud.
TEST(SeparatorSteps, ChannelModeDecision) {
  const std::size_t n = 20000;
  const std::vector<float> bass = sine(n, 55.0);
  const std::vector<float> silence(n, 0.0f);
  std::vector<float> inverted = bass;
  for (float& v : inverted) v = -v;
  std::vector<float> quieter = bass;
  for (float& v : quieter) v *= 0.5f;
  struct Case {
    const char* name;
    const std::vector<float>& left;
    const std::vector<float>& right;
    sep::ChannelMode mode;
  };
  const Case cases[] = {
      {"equal channels", bass, bass, sep::ChannelMode::Mid},
      {"same signal, one quieter", bass, quieter, sep::ChannelMode::Mid},
      {"two silent channels (a tie goes left)", silence, silence, sep::ChannelMode::Left},
      {"silent left", silence, bass, sep::ChannelMode::Right},
      {"silent right", bass, silence, sep::ChannelMode::Left},
      {"right is minus left", bass, inverted, sep::ChannelMode::Left},
      {"minus left louder than right", inverted, quieter, sep::ChannelMode::Left},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = create(c.left, c.right);
    sep::SeparatorProbe probe(s);
    // Running exactly frames() steps completes the analysis pass, which is enough for mode() to be
    // decided.
    s.advance(probe.frames());
    EXPECT_EQ(s.mode(), c.mode);
  }
}

// With identical channels, left energy, right energy and the cross term are equal. Each mid
// magnitude then has to equal the plain left magnitude, within a relative 1e-5. The 1e-30 term
// lets zero cells pass.
TEST(SeparatorSteps, EqualChannelsMakeTheMidSignalThePlainChannel) {
  const std::vector<float> x = sine(20000, 55.0);
  auto s = create(x, x);
  sep::SeparatorProbe probe(s);
  s.advance(probe.frames());
  ASSERT_EQ(s.mode(), sep::ChannelMode::Mid);
  EXPECT_EQ(probe.energy_left(), probe.energy_right());
  EXPECT_EQ(probe.energy_left(), probe.cross());
  for (const sep::StereoBin& cell : probe.spectrogram()) {
    const float plain = std::hypot(cell.left.real(), cell.left.imag());
    ASSERT_NEAR(cell.magnitude, plain, 1e-5f * plain + 1e-30f);
  }
}

// Silent channels tie, so Left is chosen. Every mask value is zero because zero medians give 0/(0
// + 1e-12).
TEST(SeparatorSteps, SilenceGivesSilentPlanes) {
  auto s = create(std::vector<float>(5000, 0.0f), std::vector<float>(5000, 0.0f));
  sep::SeparatorProbe probe(s);
  s.advance(probe.frames());
  EXPECT_EQ(s.mode(), sep::ChannelMode::Left);
  for (float m : probe.mask(2)) EXPECT_EQ(m, 0.0f);
  s.advance(all_steps);
  for (std::uint8_t which = 0; which < 4; ++which) {
    const auto plane = s.take(which);
    ASSERT_EQ(plane.size(), 5000u);
    EXPECT_TRUE(std::all_of(plane.begin(), plane.end(), [](float v) { return v == 0.0f; })) << int(which);
  }
}

// The mask written straight from the definition: sorted windows, cut at the ends.
float reference_mask(sep::Separator& s, std::uint64_t frame, std::size_t bin) {
  sep::SeparatorProbe probe(s);
  const auto cells = probe.spectrogram();
  const std::size_t bins = probe.bins();
  auto median = [](std::vector<float> v) {
    std::sort(v.begin(), v.end(), [](float a, float b) { return a < b; });  // magnitudes: no NaN here
    // Index size/2 takes the upper middle for even counts. For example, four sorted values give
    // index 2.
    return v[v.size() / 2];
  };
  std::vector<float> along_time, along_freq;
  // Checking before subtracting keeps frames near the start from wrapping below zero as unsigned
  // values. The window there is just shorter.
  const std::uint64_t lo = frame >= probe.time_half() ? frame - probe.time_half() : 0;
  for (std::uint64_t t = lo; t < std::min<std::uint64_t>(probe.frames(), frame + probe.time_half() + 1); ++t) {
    along_time.push_back(cells[t * bins + bin].magnitude);
  }
  const std::size_t flo = bin >= probe.freq_half() ? bin - probe.freq_half() : 0;
  for (std::size_t k = flo; k < std::min(bins, bin + probe.freq_half() + 1); ++k) {
    along_freq.push_back(cells[frame * bins + k].magnitude);
  }
  const float t = median(along_time);
  const float f = median(along_freq);
  // The small constant keeps a cell whose two medians are both zero at 0 instead of NaN.
  return (t * t) / ((f * f + t * t) + 1e-12f);
}

// The separator's mask must equal the reference bit for bit and stay within [0, 1].
TEST(SeparatorSteps, MaskIsTheHarmonicShareOfCutMedianWindows) {
  sep::SongRecipe recipe;
  recipe.seconds = 1.5;
  recipe.bass_line = true;
  sep::SyntheticSong song = sep::make_synthetic_song(recipe);
  auto s = create(std::move(song.left), std::move(song.right));
  sep::SeparatorProbe probe(s);
  s.advance(probe.frames());
  const std::uint64_t last = probe.frames() - 1;
  // Frames 0, 1, last - 1 and last have windows cut by the spectrogram's edges. Frames 6 and 40
  // lie further in.
  for (std::uint64_t frame : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{6}, std::uint64_t{40}, last - 1, last}) {
    SCOPED_TRACE(frame);
    const std::vector<float> mask = probe.mask(frame);
    for (std::size_t bin = 0; bin < probe.bins(); ++bin) {
      ASSERT_EQ(bits(mask[bin]), bits(reference_mask(s, frame, bin))) << bin;
      ASSERT_GE(mask[bin], 0.0f);
      ASSERT_LE(mask[bin], 1.0f);
    }
  }
}

// Values are sorted in IEEE total order: -NaN, -inf, negatives, -0, +0, positives, +inf, +NaN.
// Then the upper middle is taken. {0, -0} sorts to [-0, +0], and index 1 gives +0. {0, -0, -0}
// sorts to [-0, -0, +0], and index 1 gives -0. {1, NaN} gives NaN at index 1.
TEST(SeparatorSteps, MedianUsesTheUpperMiddleAndTheTotalOrder) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    std::vector<float> values;
    float expected;
  };
  const Case cases[] = {
      {"one value", {5.0f}, 5.0f},
      {"odd count", {3.0f, 1.0f, 2.0f}, 2.0f},
      {"even count takes the upper middle", {4.0f, 1.0f, 3.0f, 2.0f}, 3.0f},
      {"-0 sorts below +0", {0.0f, -0.0f}, 0.0f},
      {"two -0 and one +0", {0.0f, -0.0f, -0.0f}, -0.0f},
      {"+NaN above +infinity", {nan, inf, 1.0f}, inf},
      {"-NaN below -infinity", {-nan, -inf, 5.0f}, -inf},
      {"NaN can be the median", {1.0f, nan}, nan},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bits(sep::total_order_median(c.values)), bits(c.expected));
  }
}

// take() throws logic_error with a fixed message while steps remain. Indexes 4 and up return empty
// vectors. Each of planes 0 to 3 is returned once, and a second take of the same plane is empty.
TEST(SeparatorSteps, TakeHandsOutEachPlaneOnce) {
  auto s = create(sine(3000, 55.0), sine(3000, 60.0));
  s.advance(3);
  try {
    s.take(0);
    ADD_FAILURE() << "take before completion returned";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Separation is still running");
  }
  s.advance(all_steps);
  EXPECT_TRUE(s.take(4).empty());
  EXPECT_TRUE(s.take(255).empty());
  // The second take(0) comes back empty, which shows that bass_mono is plane 0 and was handed out
  // by this call.
  EXPECT_EQ(s.take(static_cast<std::uint8_t>(sep::StemKind::bass_mono)).size(), 3000u);
  EXPECT_TRUE(s.take(0).empty());
  for (std::uint8_t which = 1; which < 4; ++which) EXPECT_EQ(s.take(which).size(), 3000u);
}

// In kick-only mode, plane 0 stays empty and planes 1 and 2 equal the input channels unchanged.
// Plane 3 has the input's length and holds at least one nonzero sample.
TEST(SeparatorSteps, KickOnlyLeavesTheChannelsAsTheyCame) {
  sep::SongRecipe recipe;
  recipe.seconds = 1.0;
  sep::SyntheticSong song = sep::make_synthetic_song(recipe);
  auto s = create(song.left, song.right, 44100, true);
  sep::SeparatorProbe probe(s);
  EXPECT_EQ(s.advance(all_steps), 100.0f);
  EXPECT_TRUE(s.take(0).empty());
  EXPECT_EQ(s.take(1), song.left);
  EXPECT_EQ(s.take(2), song.right);
  const auto kick = s.take(3);
  ASSERT_EQ(kick.size(), song.left.size());
  EXPECT_TRUE(std::any_of(kick.begin(), kick.end(), [](float v) { return v != 0.0f; }));
}

// A NaN in the left channel and an infinity in the right become zero before separation. The
// no-bass planes therefore hold exactly 0 - bass at those samples, and the bass stays finite
// everywhere.
TEST(SeparatorSteps, CleanedSampleLeavesZeroMinusTheBass) {
  std::vector<float> left = sine(20000, 55.0);
  std::vector<float> right = left;
  left[7000] = std::numeric_limits<float>::quiet_NaN();
  right[9000] = std::numeric_limits<float>::infinity();
  auto s = create(left, right);
  sep::SeparatorProbe probe(s);
  s.advance(all_steps);
  ASSERT_EQ(s.mode(), sep::ChannelMode::Mid);
  const auto bass = s.take(0);
  const auto no_bass_left = s.take(1);
  const auto no_bass_right = s.take(2);
  EXPECT_EQ(bits(no_bass_left[7000]), bits(0.0f - bass[7000]));
  EXPECT_EQ(bits(no_bass_right[9000]), bits(0.0f - bass[9000]));
  for (std::size_t i = 0; i < bass.size(); ++i) ASSERT_TRUE(std::isfinite(bass[i])) << i;
}

// Every run must reproduce the single-thread, 24-step reference. This covers the energies, the
// cross term and every sample of all four planes, compared by bits.
TEST(SeparatorSteps, SameBytesWhateverTheThreadsAndTheStepsPerCall) {
  sep::SongRecipe recipe;
  recipe.seconds = 3.0;
  recipe.bass_line = true;
  recipe.bass_pan = 0.4f;
  const sep::SyntheticSong song = sep::make_synthetic_song(recipe);
  struct Run {
    unsigned threads;
    std::uint64_t steps_per_call;
    bool kick_only;
  };
  auto separate = [&](const Run& run) {
    // The sixth argument sets the separator's thread count, which the probe reports back.
    auto made = sep::Separator::create(song.left, song.right, recipe.sample_rate, 35.0f, run.kick_only, run.threads);
    auto& s = made.value();
    sep::SeparatorProbe probe(s);
    EXPECT_EQ(probe.threads(), run.threads);
    // The empty loop body keeps calling advance() until it reports 100.
    while (s.advance(run.steps_per_call) < 100.0f) {
    }
    std::vector<std::vector<float>> planes;
    for (std::uint8_t which = 0; which < 4; ++which) planes.push_back(s.take(which));
    return std::make_pair(planes, std::make_tuple(probe.energy_left(), probe.energy_right(), probe.cross()));
  };
  for (bool kick_only : {false, true}) {
    SCOPED_TRACE(kick_only ? "kick only" : "bass and kick");
    // The reference run uses one thread and 24 steps per call.
    const auto reference = separate({1, 24, kick_only});
    // Odd call sizes split batches and straddle the end of the analysis pass.
    for (const Run& run : {Run{2, 24, kick_only}, Run{4, 7, kick_only}, Run{3, 1, kick_only},
                           Run{4, all_steps, kick_only}, Run{1, 100, kick_only}}) {
      SCOPED_TRACE(testing::Message() << run.threads << " threads, " << run.steps_per_call << " steps per call");
      const auto result = separate(run);
      EXPECT_EQ(result.second, reference.second);
      for (std::size_t k = 0; k < 4; ++k) {
        ASSERT_EQ(result.first[k].size(), reference.first[k].size()) << k;
        for (std::size_t i = 0; i < result.first[k].size(); ++i) {
          ASSERT_EQ(bits(result.first[k][i]), bits(reference.first[k][i])) << "plane " << k << " sample " << i;
        }
      }
    }
  }
}

#ifdef __GLIBC__
// mallinfo2 is glibc's heap statistics call, which is why this test is built only under __GLIBC__.
TEST(SeparatorSteps, SteppingAllocatesNothing) {
  sep::SongRecipe recipe;
  recipe.seconds = 2.0;
  // The threads of a separator share the work of its steps without allocating either.
  for (unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    sep::SyntheticSong song = sep::make_synthetic_song(recipe);
    auto made = sep::Separator::create(std::move(song.left), std::move(song.right), 44100, 35.0f, false, threads);
    auto& s = made.value();
    sep::SeparatorProbe probe(s);
    const auto before = mallinfo2();
    // Everything up to the last step: both passes, the mode decision and the magnitude pass.
    s.advance(probe.total_steps() - 1);
    const auto after = mallinfo2();
    EXPECT_EQ(after.uordblks, before.uordblks);  // bytes in use on the heap
    EXPECT_EQ(after.hblkhd, before.hblkhd);      // bytes in large mapped blocks
    EXPECT_EQ(after.hblks, before.hblks);
    s.advance(1);
    const auto done = mallinfo2();
    // The last step frees the spectrogram, so heap and mapped bytes end below their starting
    // level.
    EXPECT_LT(done.uordblks + done.hblkhd, before.uordblks + before.hblkhd);  // the spectrogram went back
  }
}
#endif

}  // namespace
