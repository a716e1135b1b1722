/*
 * Looks up embedded page files by path with fallbacks, unpacks their Brotli data into a buffer of
 * the recorded size, and maps extensions to Content-Type values.
 */
#include "page_assets.h"

#include <string>

#include <brotli/decode.h>

namespace velkor::shell {

const EmbeddedAsset* find_page_asset(std::span<const EmbeddedAsset> assets, std::string_view path) {
  auto find = [&](std::string_view wanted) -> const EmbeddedAsset* {
    for (const auto& asset : assets)
      if (asset.path == wanted) return &asset;
    return nullptr;
  };
  const std::string p(path);
  // "/practice" tries "/practice", "/practice.html", "/practice/index.html", then "/index.html",
  // so an unknown path gets the entry page.
  for (const std::string& candidate : {p, p + ".html", p + "/index.html", std::string("/index.html")})
    if (const auto* asset = find(candidate)) return asset;
  return nullptr;
}

std::optional<std::string> decompress_page_asset(const EmbeddedAsset& asset) {
  // Sized from asset.size; a failed decode, or one of any other length, gives nullopt.
  std::string out(asset.size, '\0');
  size_t out_size = out.size();
  if (BrotliDecoderDecompress(asset.brotli_size, asset.brotli, &out_size,
                              reinterpret_cast<uint8_t*>(out.data())) != BROTLI_DECODER_RESULT_SUCCESS ||
      out_size != asset.size)
    return std::nullopt;
  return out;
}

std::string page_content_type(std::string_view path, std::string_view) {
  const auto dot = path.rfind('.');
  // Only the text after the last dot counts, so "app.min.js" is js, and a path without a dot falls
  // back to octet-stream.
  const std::string_view ext = dot == std::string_view::npos ? "" : path.substr(dot + 1);
  if (ext == "html") return "text/html; charset=utf-8";
  if (ext == "js" || ext == "mjs") return "text/javascript; charset=utf-8";
  if (ext == "css") return "text/css; charset=utf-8";
  if (ext == "json") return "application/json";
  if (ext == "webmanifest") return "application/manifest+json";
  if (ext == "wasm") return "application/wasm";
  if (ext == "woff2") return "font/woff2";
  if (ext == "png") return "image/png";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "txt") return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

}  // namespace velkor::shell
