#pragma once
// A small synthetic stereo mix with known parts, for tests, the repeatability check and the
// benchmark: a bass sine (or a walking bass line), pitch-swept kicks and high-passed noise hats.

#include <cstdint>
#include <vector>

namespace velkor::separator {

struct SongRecipe {
  std::uint32_t sample_rate = 44100;
  double seconds = 4.0;
  float bass_hz = 55.0f;       // steady bass sine; 0 for none
  bool bass_line = false;      // instead of the steady sine, a new note from E1 to G2 every 0.5 s
  float bass_pan = 0.0f;       // -1 hard left, 0 centre, 1 hard right
  bool kicks = true;           // one every kick_seconds, first at kick_seconds / 2
  bool hats = true;            // every quarter of kick_seconds, noise above about 5 kHz
  double kick_seconds = 0.5;
  std::uint32_t seed = 1;
};

struct SyntheticSong {
  std::vector<float> left;
  std::vector<float> right;
  std::vector<double> kick_onsets;  // seconds
};

SyntheticSong make_synthetic_song(const SongRecipe& recipe);

}  // namespace velkor::separator
