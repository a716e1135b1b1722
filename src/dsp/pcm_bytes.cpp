/*
 * Moves samples between byte spans and float vectors with memcpy in native order, which the static
 * assertion ties to little-endian.
 */
#include "dsp/pcm_bytes.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace velkor::dsp {

static_assert(std::endian::native == std::endian::little, "samples are copied in place as little-endian");

void decode_pcm_f32le(std::vector<float>& buffer, std::span<const std::uint8_t> bytes) {
  // Trailing bytes past a multiple of four are ignored: 10 bytes append 2 floats.
  const std::size_t count = bytes.size() / 4;
  const std::size_t start = buffer.size();
  buffer.resize(start + count);
  float* out = buffer.data() + start;
  std::memcpy(out, bytes.data(), count * 4);
  // Non-finite values are cleared after the bulk copy, so the copy itself stays a single memcpy.
  for (std::size_t i = 0; i < count; ++i) {
    if (!std::isfinite(out[i])) out[i] = 0.0f;
  }
}

void append_f32le_bytes(std::vector<std::uint8_t>& bytes, std::span<const float> samples) {
  const std::size_t start = bytes.size();
  bytes.resize(start + samples.size() * 4);
  std::memcpy(bytes.data() + start, samples.data(), samples.size() * 4);
}

}  // namespace velkor::dsp
