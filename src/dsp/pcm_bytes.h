#pragma once
// Little-endian 32-bit float samples as they cross the command bridge.

#include <cstdint>
#include <span>
#include <vector>

namespace velkor::dsp {

// Appends one float per 4 bytes of `bytes` (a multiple of 4) to `buffer`. NaN and the infinities
// arrive as +0.0 so they cannot spread through the separation's sums; every finite value,
// negative zero and subnormals included, arrives bit for bit.
void decode_pcm_f32le(std::vector<float>& buffer, std::span<const std::uint8_t> bytes);

// Appends the four little-endian bytes of each sample, in order.
void append_f32le_bytes(std::vector<std::uint8_t>& bytes, std::span<const float> samples);

}  // namespace velkor::dsp
