// velkor-separate IN.wav OUTDIR: separates a mono or stereo WAV and writes bass.wav (mono),
// no_bass.wav (stereo) and kick.wav (mono) as 32-bit float WAVs at the input's rate.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "velkor/separator/separator.h"
#include "velkor/separator/wav_file.h"

namespace sep = velkor::separator;

namespace {

// The lowest bass note a bass guitar plays is E1 at 41.2 Hz; 35 Hz keeps it whole.
constexpr float min_hz = 35.0f;

int fail(const std::string& text) {
  std::fprintf(stderr, "velkor-separate: %s\n", text.c_str());
  return 1;
}

int separate(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: velkor-separate IN.wav OUTDIR\n");
    return 2;
  }
  const std::filesystem::path input = argv[1];
  const std::filesystem::path out_dir = argv[2];

  // Large enough for twelve minutes at the highest accepted rate; the separator checks the rest.
  constexpr std::uint64_t longest_frames = 720ull * 96000 + 96000 / 20;
  auto read = sep::read_wav(input, longest_frames);
  if (!read) return fail(read.error().text);
  sep::WavAudio audio = std::move(read).value();
  const std::uint32_t rate = audio.sample_rate;

  auto made = sep::Separator::create(std::move(audio.left), std::move(audio.right), rate, min_hz, false,
                                     sep::default_separation_threads());
  if (!made) return fail(made.error().text);
  auto& separator = made.value();
  while (separator.advance(24) < 100.0f) {
  }
  const char* mode_names[] = {"mid", "left", "right"};
  std::fprintf(stderr, "velkor-separate: bass taken from the %s signal\n",
               mode_names[static_cast<int>(separator.mode())]);

  std::vector<float> bass = separator.take(static_cast<std::uint8_t>(sep::StemKind::bass_mono));
  std::vector<float> left = separator.take(static_cast<std::uint8_t>(sep::StemKind::no_bass_left));
  std::vector<float> right = separator.take(static_cast<std::uint8_t>(sep::StemKind::no_bass_right));
  std::vector<float> kick = separator.take(static_cast<std::uint8_t>(sep::StemKind::kick_mono));

  std::error_code ec;
  std::filesystem::create_directories(out_dir, ec);
  if (ec) return fail("Cannot create " + out_dir.string() + ": " + ec.message());

  const std::span<const float> bass_planes[] = {bass};
  const std::span<const float> no_bass_planes[] = {left, right};
  const std::span<const float> kick_planes[] = {kick};
  if (auto written = sep::write_float_wav(out_dir / "bass.wav", rate, bass_planes); !written) {
    return fail(written.error().text);
  }
  if (auto written = sep::write_float_wav(out_dir / "no_bass.wav", rate, no_bass_planes); !written) {
    return fail(written.error().text);
  }
  if (auto written = sep::write_float_wav(out_dir / "kick.wav", rate, kick_planes); !written) {
    return fail(written.error().text);
  }
  return 0;
}

}  // namespace

// A failure deep in the separator (out of memory, a broken invariant) ends the tool with its text
// and status 1, never an abort.
int main(int argc, char** argv) {
  try {
    return separate(argc, argv);
  } catch (const std::exception& e) {
    return fail(std::string("separation failed: ") + e.what());
  }
}
