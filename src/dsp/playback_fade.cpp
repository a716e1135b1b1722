#include "dsp/playback_fade.h"

#include <bit>
#include <cmath>

namespace velkor {

namespace {

// The constants are single-precision literals on purpose: the table is defined by float
// arithmetic, and a double pi would change the last bits of some points.
constexpr float pi_f = 3.1415927f;
constexpr float step_f = 0.03125f;  // 1/32

}  // namespace

std::vector<float> playback_fade() {
  std::vector<float> table;
  table.reserve(fade_table_points);
  for (std::size_t i = 0; i < fade_table_points; ++i) {
    const float x = static_cast<float>(i) * pi_f * step_f;
    table.push_back((1.0f - std::cos(x)) * 0.5f);
  }
  return table;
}

std::vector<std::uint8_t> fade_table_to_bytes(const std::vector<float>& table) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(table.size() * 4);
  for (const float value : table) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) {
      bytes.push_back(static_cast<std::uint8_t>((bits >> shift) & 0xffu));
    }
  }
  return bytes;
}

}  // namespace velkor
