// Separation quality on a synthetic mix whose parts are known: a 55 Hz bass sine, pitch-swept
// kicks every 0.5 s and high-passed noise hats.

#include "velkor/separator/separator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "velkor/separator/synthetic_song.h"
#include "velkor/separator/wav_file.h"

namespace sep = velkor::separator;

namespace {

constexpr std::uint32_t rate = 44100;

struct Planes {
  sep::ChannelMode mode;
  std::vector<float> bass, left, right, kick;
};

Planes separate(const sep::SyntheticSong& song) {
  auto made = sep::Separator::create(song.left, song.right, rate, 35.0f, false);
  if (!made) ADD_FAILURE() << made.error().text;
  auto& s = made.value();
  while (s.advance(24) < 100.0f) {
  }
  Planes planes{s.mode(), s.take(0), s.take(1), s.take(2), s.take(3)};
  return planes;
}

// Power of the hz component of x over [from_s, to_s): the squared amplitude of its projection.
double tone_power(const std::vector<float>& x, double hz, double from_s, double to_s) {
  const auto first = static_cast<std::size_t>(from_s * rate);
  const auto end = static_cast<std::size_t>(to_s * rate);
  double re = 0.0, im = 0.0;
  for (std::size_t i = first; i < end; ++i) {
    const double phase = 2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate;
    re += x[i] * std::cos(phase);
    im += x[i] * std::sin(phase);
  }
  const double scale = 2.0 / static_cast<double>(end - first);
  return (re * scale) * (re * scale) + (im * scale) * (im * scale);
}

// Energy of the second difference: what the hats put in, next to nothing from the low band.
double high_band_energy(const std::vector<float>& x) {
  double sum = 0.0;
  for (std::size_t i = 2; i < x.size(); ++i) {
    const double d = static_cast<double>(x[i]) - 2.0 * x[i - 1] + x[i - 2];
    sum += d * d;
  }
  return sum;
}

double mean_power(const std::vector<float>& x, double from_s, double to_s) {
  const auto first = static_cast<std::size_t>(from_s * rate);
  const auto end = std::min(x.size(), static_cast<std::size_t>(to_s * rate));
  double sum = 0.0;
  for (std::size_t i = first; i < end; ++i) sum += static_cast<double>(x[i]) * x[i];
  return sum / static_cast<double>(end - first);
}

double decibels(double ratio) { return 10.0 * std::log10(ratio); }

struct SeparatedMix {
  sep::SyntheticSong song;
  sep::SyntheticSong bass_alone;  // the same bass without kicks and hats: the reference tone
  Planes planes;
};

// Separated once for all the tests that look at it.
const SeparatedMix& mix() {
  static const SeparatedMix separated = [] {
    sep::SongRecipe recipe;
    recipe.seconds = 6.0;
    SeparatedMix result{sep::make_synthetic_song(recipe), {}, {}};
    result.planes = separate(result.song);
    recipe.kicks = false;
    recipe.hats = false;
    result.bass_alone = sep::make_synthetic_song(recipe);
    return result;
  }();
  return separated;
}

// Measured away from the first and last second, where the medians' windows are cut.
constexpr double from_s = 1.0;
constexpr double to_s = 5.0;

TEST(SeparatorQuality, BassPlusNoBassIsTheInput) {
  ASSERT_EQ(mix().planes.mode, sep::ChannelMode::Mid);
  double worst = 0.0;
  for (std::size_t i = 0; i < mix().song.left.size(); ++i) {
    worst = std::max(worst, std::abs(static_cast<double>(mix().planes.bass[i] + mix().planes.left[i]) - mix().song.left[i]));
    worst = std::max(worst, std::abs(static_cast<double>(mix().planes.bass[i] + mix().planes.right[i]) - mix().song.right[i]));
  }
  EXPECT_LE(worst, 1e-6);
}

TEST(SeparatorQuality, BassPlaneKeepsTheBassTone) {
  const double reference = tone_power(mix().bass_alone.left, 55.0, from_s, to_s);
  const double kept = tone_power(mix().planes.bass, 55.0, from_s, to_s);
  EXPECT_GE(kept / reference, 0.9) << decibels(kept / reference) << " dB";
}

TEST(SeparatorQuality, NoBassPlanesAreTwentyDecibelsDownAtTheBassTone) {
  const double reference = tone_power(mix().bass_alone.left, 55.0, from_s, to_s);
  EXPECT_LE(decibels(tone_power(mix().planes.left, 55.0, from_s, to_s) / reference), -20.0);
  EXPECT_LE(decibels(tone_power(mix().planes.right, 55.0, from_s, to_s) / reference), -20.0);
}

TEST(SeparatorQuality, HatsStayInTheNoBassPlanes) {
  const double hats = high_band_energy(mix().song.left);
  EXPECT_NEAR(high_band_energy(mix().planes.left) / hats, 1.0, 0.01);
  EXPECT_LE(high_band_energy(mix().planes.bass) / hats, 1e-3);
  EXPECT_LE(high_band_energy(mix().planes.kick) / hats, 1e-3);
}

TEST(SeparatorQuality, KickPlaneCarriesTheKickOnsets) {
  double at_onsets = 0.0, between = 0.0;
  int counted = 0;
  for (double onset : mix().song.kick_onsets) {
    if (onset < from_s || onset + 0.5 > to_s) continue;
    at_onsets += mean_power(mix().planes.kick, onset, onset + 0.08);
    between += mean_power(mix().planes.kick, onset + 0.3, onset + 0.45);
    ++counted;
  }
  ASSERT_GE(counted, 6);
  EXPECT_GE(decibels(at_onsets / between), 20.0);
}

TEST(SeparatorMend, HardLeftBassLeavesTheRightChannelAlone) {
  sep::SongRecipe recipe;
  recipe.seconds = 4.0;
  recipe.bass_pan = -1.0f;
  const sep::SyntheticSong song = sep::make_synthetic_song(recipe);
  const Planes planes = separate(song);
  ASSERT_EQ(planes.mode, sep::ChannelMode::Left);
  // The bass came from the left channel only, so nothing is taken out of the right one.
  std::size_t changed = 0;
  for (std::size_t i = 0; i < song.right.size(); ++i) changed += planes.right[i] != song.right[i] ? 1 : 0;
  EXPECT_EQ(changed, 0u);
  const double left_before = tone_power(song.left, 55.0, 1.0, 3.0);
  EXPECT_LE(decibels(tone_power(planes.left, 55.0, 1.0, 3.0) / left_before), -20.0);
  EXPECT_LE(tone_power(planes.right, 55.0, 1.0, 3.0), 1e-6 * left_before);
  double worst = 0.0;
  for (std::size_t i = 0; i < song.left.size(); ++i) {
    worst = std::max(worst, std::abs(static_cast<double>(planes.bass[i] + planes.left[i]) - song.left[i]));
  }
  EXPECT_LE(worst, 1e-6);
}

// Signal-to-distortion ratio of `estimate` against `truth`, in dB.
double sdr_db(const std::vector<float>& truth, const std::vector<float>& estimate) {
  double signal = 0.0, error = 0.0;
  for (std::size_t i = 0; i < truth.size(); ++i) {
    const double d = static_cast<double>(truth[i]) - estimate[i];
    signal += static_cast<double>(truth[i]) * truth[i];
    error += d * d;
  }
  return 10.0 * std::log10(signal / error);
}

// On rendered songs the no-bass planes must come closer to the song without its bass than the
// mix itself does in the channel(s) the bass was taken from, and never move away from it in
// the other one: subtracting a one-sided bass from both channels failed this on two songs.
TEST(SeparatorQuality, SongsLoseTheirBassWithoutHarmToTheOtherChannel) {
  const std::filesystem::path songs = std::filesystem::path(VELKOR_FIXTURES_DIR) / "songs";
  if (!std::filesystem::exists(songs)) GTEST_SKIP() << "no fixtures at " << songs;
  for (const char* id : {"modern_motion", "slow_and_easy", "run_for_your_life"}) {
    SCOPED_TRACE(id);
    auto mix_read = sep::read_wav(songs / id / "mix.wav", 1u << 30);
    auto bass_read = sep::read_wav(songs / id / "bass.wav", 1u << 30);
    ASSERT_TRUE(mix_read.ok());
    ASSERT_TRUE(bass_read.ok());
    const auto& mix = mix_read.value();
    const auto& bass = bass_read.value();
    std::vector<float> truth_left(mix.left.size()), truth_right(mix.right.size());
    for (std::size_t i = 0; i < truth_left.size(); ++i) {
      truth_left[i] = mix.left[i] - bass.left[i];
      truth_right[i] = mix.right[i] - bass.right[i];
    }
    auto made = sep::Separator::create(mix.left, mix.right, mix.sample_rate, 35.0f, false);
    auto& s = made.value();
    s.advance(std::numeric_limits<std::uint64_t>::max());
    const auto no_bass_left = s.take(1);
    const auto no_bass_right = s.take(2);
    const double gain_left = sdr_db(truth_left, no_bass_left) - sdr_db(truth_left, mix.left);
    const double gain_right = sdr_db(truth_right, no_bass_right) - sdr_db(truth_right, mix.right);
    const bool from_left = s.mode() != sep::ChannelMode::Right;
    const bool from_right = s.mode() != sep::ChannelMode::Left;
    EXPECT_GE(gain_left, from_left ? 0.5 : 0.0);
    EXPECT_GE(gain_right, from_right ? 0.5 : 0.0);
  }
}

}  // namespace
