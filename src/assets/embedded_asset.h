#pragma once
// One file of the page, stored brotli-compressed in the executable.

#include <cstddef>
#include <span>
#include <string_view>

namespace velkor {

struct EmbeddedAsset {
  std::string_view path;          // "/index.html", "/assets/index-XXXX.js", ...
  const unsigned char* brotli;    // compressed bytes
  std::size_t brotli_size;
  std::size_t size;               // size once decompressed
};

// The page's files, generated from the page build (defined in the executable only).
std::span<const EmbeddedAsset> embedded_assets();

}  // namespace velkor
