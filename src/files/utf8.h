#pragma once
// The one UTF-8 check of the native side, for file names and for text assets.

#include <cstdint>
#include <span>
#include <string_view>

namespace velkor {

// True for well-formed UTF-8 only: no overlong forms, no surrogates, nothing past U+10FFFF and no
// sequence cut off at the end.
bool is_valid_utf8(std::span<const std::uint8_t> bytes);
bool is_valid_utf8(std::string_view text);

}  // namespace velkor
