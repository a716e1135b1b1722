/*
 * Walks the bytes one sequence at a time, and decodes each multi-byte sequence to check its value.
 */
#include "files/utf8.h"

#include <array>

namespace velkor {

bool is_valid_utf8(std::span<const std::uint8_t> bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::uint8_t c = bytes[i];
    std::size_t extra = 0;
    char32_t code = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      extra = 1, code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2, code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3, code = c & 0x07;
    } else {
      return false;
    }
    // The sequence's last byte must lie inside the input, so E2 82 at the very end fails here.
    if (i + extra >= bytes.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const std::uint8_t next = bytes[i + k];
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // Lead bytes C0 and C1 are excluded because they only start overlong forms. E0 80 80 decodes
    // to 0, below 0x800, and ED A0 80 decodes to the surrogate 0xD800; both are refused.
    constexpr std::array<char32_t, 4> smallest{0, 0x80, 0x800, 0x10000};
    if (code < smallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

bool is_valid_utf8(std::string_view text) {
  return is_valid_utf8({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

}  // namespace velkor
