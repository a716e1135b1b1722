// Separates a few fixed synthetic inputs and writes every plane's bytes to one file, so that two
// builds of the separator can be compared byte for byte. Each build runs with its own number of
// threads (VELKOR_REPRO_THREADS), which must not change a byte either.

#include <cstdio>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "velkor/separator/separator.h"
#include "velkor/separator/separator_probe.h"
#include "velkor/separator/synthetic_song.h"

namespace sep = velkor::separator;

namespace {

// Raw native bytes with no framing, so the byte comparison covers every bit, NaN payloads
// included.
void write_floats(std::ofstream& out, std::span<const float> values) {
  out.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size_bytes()));
}

// Per input the file gets the weights, one mode byte, then planes 0 to 3 in that order.
bool separate_into(std::ofstream& out, const sep::SongRecipe& recipe, float min_hz, bool kick_only, bool poison) {
  sep::SyntheticSong song = sep::make_synthetic_song(recipe);
  // A NaN, a negative infinity and the smallest denormal go into the input; the length check keeps
  // all three indices in range.
  if (poison && song.left.size() > 1000) {
    song.left[500] = std::numeric_limits<float>::quiet_NaN();
    song.right[999] = -std::numeric_limits<float>::infinity();
    song.left[700] = std::numeric_limits<float>::denorm_min();
  }
  auto made = sep::Separator::create(std::move(song.left), std::move(song.right), recipe.sample_rate, min_hz,
                                     kick_only, VELKOR_REPRO_THREADS);
  if (!made) {
    std::fprintf(stderr, "%s\n", made.error().text.c_str());
    return false;
  }
  auto* separator = &made.value();
  // The weights are written before the first step.
  write_floats(out, sep::SeparatorProbe(*separator).weights());
  // 24 steps per call, as the job host uses.
  while (separator->advance(24) < 100.0f) {
  }
  const auto mode = static_cast<char>(separator->mode());
  out.write(&mode, 1);
  for (std::uint8_t which = 0; which < 4; ++which) write_floats(out, separator->take(which));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT_FILE\n", argv[0]);
    return 2;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  sep::Wola wola;
  // The analysis window comes first, ahead of every input's output.
  write_floats(out, wola.window());

  // The last input reuses this recipe with kick_only set and poisoned samples.
  sep::SongRecipe centred;
  centred.seconds = 3.0;
  centred.bass_line = true;
  sep::SongRecipe left_bass;
  left_bass.sample_rate = 48000;
  left_bass.seconds = 2.0;
  left_bass.bass_pan = -1.0f;
  sep::SongRecipe low_rate;
  low_rate.sample_rate = 8000;
  low_rate.seconds = 2.5;
  low_rate.bass_hz = 41.2f;

  // && stops at the first failed input, so the file then ends after the inputs that succeeded and
  // the status is 1.
  const bool ok = separate_into(out, centred, 35.0f, false, false) &&
                  separate_into(out, left_bass, 20.0f, false, false) &&
                  separate_into(out, low_rate, 65.0f, false, true) &&
                  separate_into(out, centred, 35.0f, true, true);
  out.flush();
  // The stream state covers every write made to the file.
  return ok && out ? 0 : 1;
}
