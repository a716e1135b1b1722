// velkor-separate-bench SECONDS [--profile] [--threads N]: separates a synthetic stereo 44.1 kHz
// song of that length the way the job host does (24 steps per call, on N threads, 1 by default)
// and prints `key: value` lines.
// With --profile it also says where the time goes: the transforms (timed on their own and
// scaled to the run's count), the masks (every frame's medians, timed on their own after the
// analysis pass) and the rest.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "velkor/separator/separator.h"
#include "velkor/separator/separator_probe.h"
#include "velkor/separator/synthetic_song.h"

namespace sep = velkor::separator;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double peak_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB on Linux
}

// Seconds per forward and per inverse transform, including the windowing around them.
std::pair<double, double> transform_seconds() {
  constexpr int runs = 2000;
  std::vector<float> x(8 * sep::Wola::frame_length);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>((i * 7919) % 1000) * 0.001f - 0.5f;
  std::vector<float> out(x.size(), 0.0f);
  sep::Wola wola;
  auto start = Clock::now();
  for (int r = 0; r < runs; ++r) wola.analysis(x, 4 + r % 4);
  const double forward = seconds_since(start) / runs;
  // Zero the two bins a real signal cannot carry, as the separator's spectra never do.
  auto spectrum = wola.spectrum();
  spectrum.front() = {spectrum.front().real(), 0.0f};
  spectrum.back() = {spectrum.back().real(), 0.0f};
  start = Clock::now();
  for (int r = 0; r < runs; ++r) wola.synthesis(out, 4 + r % 4);
  const double inverse = seconds_since(start) / runs;
  return {forward, inverse};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: velkor-separate-bench SECONDS [--profile]\n");
    return 2;
  }
  const double song_seconds = std::atof(argv[1]);
  bool profile = false;
  unsigned threads = 1;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--profile") profile = true;
    if (arg == "--threads" && i + 1 < argc) threads = static_cast<unsigned>(std::atoi(argv[++i]));
  }

  sep::SongRecipe recipe;
  recipe.sample_rate = 44100;
  recipe.seconds = song_seconds;
  recipe.bass_line = true;
  sep::SyntheticSong song = sep::make_synthetic_song(recipe);

  const auto start = Clock::now();
  auto made =
      sep::Separator::create(std::move(song.left), std::move(song.right), recipe.sample_rate, 35.0f, false, threads);
  if (!made) {
    std::fprintf(stderr, "%s\n", made.error().text.c_str());
    return 1;
  }
  auto& separator = made.value();
  sep::SeparatorProbe probe(separator);
  const double setup = seconds_since(start);

  double analysis_pass = 0.0, masks = 0.0;
  auto pass_start = Clock::now();
  float percent = 0.0f;
  while (percent < 100.0f) {
    percent = separator.advance(24);
    if (profile && analysis_pass == 0.0 && probe.step() >= probe.frames()) {
      analysis_pass = seconds_since(pass_start);
      // Medians alone, outside the timed run; the mask buffers are rewritten by the next step.
      const auto mask_start = Clock::now();
      std::vector<float> mask(probe.bins());
      for (std::uint64_t frame = 0; frame < probe.frames(); ++frame) probe.mask_into(frame, mask);
      masks = seconds_since(mask_start);
      pass_start = Clock::now();
    }
  }
  const double separation = profile ? analysis_pass + seconds_since(pass_start) : seconds_since(start) - setup;

  std::vector<std::vector<float>> planes;
  for (std::uint8_t which = 0; which < 4; ++which) planes.push_back(separator.take(which));
  const double total = setup + separation;
  const auto samples = static_cast<double>(planes[0].size());

  std::printf("seconds: %.3f\n", total);
  std::printf("threads: %u\n", probe.threads());
  std::printf("rtf: %.5f\n", total / (samples / recipe.sample_rate));
  std::printf("peak_mb: %.1f\n", peak_mb());
  std::printf("frames: %llu\n", static_cast<unsigned long long>(probe.frames()));
  std::printf("setup_seconds: %.3f\n", setup);
  if (profile) {
    const auto [forward, inverse] = transform_seconds();
    const double frames = static_cast<double>(probe.frames());
    const double transforms = 2.0 * frames * (forward + inverse);
    std::printf("analysis_pass_seconds: %.3f\n", analysis_pass);
    std::printf("synthesis_pass_seconds: %.3f\n", separation - analysis_pass);
    std::printf("transforms_seconds: %.3f  (%.1f us forward, %.1f us inverse, 2 of each per frame)\n", transforms,
                forward * 1e6, inverse * 1e6);
    std::printf("masks_seconds: %.3f\n", masks);
    std::printf("rest_seconds: %.3f\n", total - transforms - masks);
  }
  return 0;
}
