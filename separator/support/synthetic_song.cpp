/*
 * Builds the mix sample by sample as a bass tone plus a decaying pitch-swept kick plus enveloped
 * differenced noise, with the bass scaled per channel by its pan and the hats at 0.8 level on the
 * right. Kick onsets are listed up front on the kick synthesis's own schedule, for checking
 * detections against them.
 */
#include "velkor/separator/synthetic_song.h"

#include <cmath>
#include <numbers>

namespace velkor::separator {
namespace {

constexpr double bass_level = 0.3;
constexpr double kick_level = 0.5;
constexpr double hat_level = 0.08;
// The kick's pitch falls from 150 Hz to 45 Hz with this time constant, its level with the other.
constexpr double kick_sweep_seconds = 0.03;
constexpr double kick_decay_seconds = 0.12;
constexpr double hat_decay_seconds = 0.02;

// Deterministic noise in [-1, 1): the same song on every machine and build.
class Noise {
 public:
  explicit Noise(std::uint32_t seed) : state_(seed * 2654435761u + 1u) {}
  double next() {
    state_ = state_ * 1664525u + 1013904223u;
    // The top 24 bits over 2^23 lie in [0, 2); for example, state >> 8 of 0 gives -1 and of 2^23
    // gives 0.
    return static_cast<double>(state_ >> 8) / 8388608.0 - 1.0;
  }

 private:
  std::uint32_t state_;
};

}  // namespace

SyntheticSong make_synthetic_song(const SongRecipe& recipe) {
  const double rate = recipe.sample_rate;
  const auto n = static_cast<std::size_t>(std::llround(recipe.seconds * rate));
  SyntheticSong song;
  song.left.assign(n, 0.0f);
  song.right.assign(n, 0.0f);

  const double two_pi = 2.0 * std::numbers::pi;
  // Pan only attenuates the far side: -1 gives gains 1 and 0, 0.5 gives 0.5 and 1, and 0 keeps
  // both at 1.
  const double left_gain = recipe.bass_pan <= 0.0f ? 1.0 : 1.0 - recipe.bass_pan;
  const double right_gain = recipe.bass_pan >= 0.0f ? 1.0 : 1.0 + recipe.bass_pan;
  const double kick_period = recipe.kick_seconds;
  const double hat_period = recipe.kick_seconds / 4.0;
  if (recipe.kicks) {
    for (double t = kick_period / 2.0; t < recipe.seconds; t += kick_period) song.kick_onsets.push_back(t);
  }

  static constexpr int walk[] = {28, 31, 33, 36, 38, 40, 43, 35};  // MIDI notes E1 ... G2
  Noise noise(recipe.seed);
  double bass_phase = 0.0;
  double kick_phase = 0.0;
  double previous_noise = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / rate;
    double bass = 0.0;
    if (recipe.bass_line) {
      // The note changes every 0.5 s and the walk repeats every 4 s; note 28 gives 440 *
      // 2^(-41/12), about 41.2 Hz, and accumulating the phase avoids jumps at note changes.
      const auto note = walk[static_cast<std::size_t>(t / 0.5) % std::size(walk)];
      const double hz = 440.0 * std::pow(2.0, (note - 69) / 12.0);
      bass_phase += two_pi * hz / rate;
      bass = bass_level * std::sin(bass_phase);
    } else if (recipe.bass_hz > 0.0f) {
      bass = bass_level * std::sin(two_pi * recipe.bass_hz * t);
    }

    double kick = 0.0;
    if (recipe.kicks && t >= kick_period / 2.0) {
      const double since = std::fmod(t - kick_period / 2.0, kick_period);
      // The first sample of each kick restarts its phase; the pitch then starts at 150 Hz and is
      // near 83.6 Hz after 0.03 s.
      if (since < 1.0 / rate) kick_phase = 0.0;
      const double hz = 45.0 + 105.0 * std::exp(-since / kick_sweep_seconds);
      kick_phase += two_pi * hz / rate;
      kick = kick_level * std::exp(-since / kick_decay_seconds) * std::sin(kick_phase);
    }

    // A first difference of white noise leaves almost nothing below a few kilohertz.
    const double white = noise.next();
    const double high = white - previous_noise;
    previous_noise = white;
    double hat = 0.0;
    if (recipe.hats) {
      const double since = std::fmod(t, hat_period);
      hat = hat_level * std::exp(-since / hat_decay_seconds) * high;
    }

    song.left[i] = static_cast<float>(bass * left_gain + kick + hat);
    song.right[i] = static_cast<float>(bass * right_gain + kick + 0.8 * hat);
  }
  return song;
}

}  // namespace velkor::separator
