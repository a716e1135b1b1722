#pragma once
// The fade shape the page's player uses for every cut in the middle of a signal: a 33-point
// raised-cosine ramp from 0 to 1, handed to the page as raw little-endian floats.

#include <cstdint>
#include <vector>

namespace velkor {

// Number of points of the fade table: both ends included, so 32 steps.
inline constexpr std::size_t fade_table_points = 33;

// The fade table: value i = (1 - cos(i * pi / 32)) / 2, every step in single precision so that
// the page receives the same bits on every build.
std::vector<float> playback_fade();

// The reply body of `dsp_fade`: each value's four IEEE-754 bytes, little-endian, in index order.
std::vector<std::uint8_t> fade_table_to_bytes(const std::vector<float>& table);

}  // namespace velkor
