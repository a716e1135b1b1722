#pragma once
// WAV files for the developer tools: reads mono or stereo PCM (8, 16, 24, 32-bit) or 32-bit float,
// writes 32-bit float.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "velkor/result.h"

namespace velkor::separator {

struct WavAudio {
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;  // in the file; a mono file fills both planes below
  std::vector<float> left;
  std::vector<float> right;
};

// Reads a whole file, converting straight into the two planes so an integer file is never held
// twice. Files with more than `max_frames` frames are refused before anything is read.
Result<WavAudio> read_wav(const std::filesystem::path& path, std::uint64_t max_frames);

// Writes the planes (1 or more, of equal length) as one interleaved 32-bit float WAV. The file
// is written under a temporary name beside `path` and renamed over it only when complete.
Result<void> write_float_wav(const std::filesystem::path& path, std::uint32_t sample_rate,
                                           std::span<const std::span<const float>> planes);

}  // namespace velkor::separator
