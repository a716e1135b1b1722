/*
 * Resolves a request path to one of the embedded assets, unpacks its brotli bytes and names a
 * content type for them. find_asset tries a fixed order of candidate paths, ending at the fallback
 * page. decompress_asset checks the unpacked length against the recorded size. asset_content_type
 * prefers the file extension and sniffs the bytes only when the extension is missing or unlisted.
 * serve_asset runs the three in that order and passes on either error.
 */
#include "assets/asset_server.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include <brotli/decode.h>

#include "files/utf8.h"

namespace velkor {

namespace {

// The last candidate of find_asset: a path that matches nothing gets this page instead of not
// found, as long as it is embedded.
constexpr std::string_view fallback_page = "/index.html";

struct ExtensionType {
  std::string_view extension;
  std::string_view type;
};

// Compared against the lowercased text after the last dot of the file name; the array size must
// match the entry count.
constexpr std::array<ExtensionType, 15> extension_types{{
    {"html", "text/html; charset=utf-8"},
    {"js", "text/javascript; charset=utf-8"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},
    {"json", "application/json"},
    {"webmanifest", "application/manifest+json"},
    {"wasm", "application/wasm"},
    {"woff2", "font/woff2"},
    {"woff", "font/woff"},
    {"png", "image/png"},
    {"svg", "image/svg+xml"},
    {"txt", "text/plain; charset=utf-8"},
    {"ico", "image/x-icon"},
    {"wav", "audio/wav"},
    {"mid", "audio/midi"},
}};

// Linear search where the first equal path wins, so a duplicate path later in the list is never
// served.
const EmbeddedAsset* exact(std::span<const EmbeddedAsset> assets, std::string_view path) {
  auto it = std::find_if(assets.begin(), assets.end(), [&](const EmbeddedAsset& a) { return a.path == path; });
  return it == assets.end() ? nullptr : &*it;
}

std::string lower(std::string_view text) {
  std::string out(text);
  // Each byte passes through unsigned char, so values above 0x7f reach tolower as valid arguments.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// The size check keeps the comparison inside content; `at` lets a signature be tested further into
// the bytes, as the WAVE check does at 8.
bool starts_with(std::span<const std::uint8_t> content, std::string_view magic, std::size_t at = 0) {
  if (content.size() < at + magic.size()) return false;
  return std::equal(magic.begin(), magic.end(), content.begin() + static_cast<std::ptrdiff_t>(at),
                    [](char m, std::uint8_t c) { return static_cast<std::uint8_t>(m) == c; });
}

// Text without control characters (other than blanks and line ends) and with valid UTF-8.
bool looks_like_text(std::span<const std::uint8_t> content) {
  for (std::uint8_t c : content) {
    // Tab, line feed, carriage return and form feed are the only control bytes allowed; 0x7f
    // always fails.
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') || c == 0x7f) return false;
  }
  return is_valid_utf8(content);
}

std::string sniff(std::span<const std::uint8_t> content) {
  // Binary signatures are tested first, so a file carrying one is never taken for text.
  if (starts_with(content, "\x89PNG\r\n\x1a\n")) return "image/png";
  if (starts_with(content, std::string_view("\0asm", 4))) return "application/wasm";
  if (starts_with(content, "wOF2")) return "font/woff2";
  if (starts_with(content, "wOFF")) return "font/woff";
  if (starts_with(content, "RIFF") && starts_with(content, "WAVE", 8)) return "audio/wav";
  if (starts_with(content, "MThd")) return "audio/midi";
  if (starts_with(content, std::string_view("\0\0\1\0", 4))) return "image/x-icon";
  if (looks_like_text(content)) {
    // Only the first 256 bytes are lowercased and searched for markup, so a marker later in the
    // file is not seen.
    auto head = lower(std::string_view(reinterpret_cast<const char*>(content.data()),
                                       std::min<std::size_t>(content.size(), 256)));
    auto first = head.find_first_not_of(" \t\r\n\f");
    std::string_view start = first == std::string::npos ? std::string_view() : std::string_view(head).substr(first);
    if (start.starts_with("<!doctype html") || start.starts_with("<html")) return "text/html; charset=utf-8";
    // An XML prolog counts as SVG only when "<svg" appears within those 256 bytes; otherwise the
    // text is plain.
    if (start.starts_with("<svg") || (start.starts_with("<?xml") && head.find("<svg") != std::string::npos)) {
      return "image/svg+xml";
    }
    return "text/plain; charset=utf-8";
  }
  return "application/octet-stream";
}

}  // namespace

const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> assets, std::string_view request_path) {
  // Cuts at the first '?' or '#', so "/app?x=1#y" becomes "/app"; a missing leading slash is added
  // next.
  std::string path(request_path.substr(0, request_path.find_first_of("?#")));
  if (!path.starts_with('/')) path.insert(path.begin(), '/');

  if (const EmbeddedAsset* a = exact(assets, path)) return a;
  // The root is never tried as "/.html".
  if (path != "/") {
    if (const EmbeddedAsset* a = exact(assets, path + ".html")) return a;
  }
  // A folder request with or without its trailing slash: "/docs/" and "/docs" both try "/docs/index.html".
  std::string folder = path;
  while (folder.ends_with('/')) folder.pop_back();
  // For "/" every slash is stripped and this tries "/index.html", the same asset as the fallback.
  if (const EmbeddedAsset* a = exact(assets, folder + "/index.html")) return a;
  return exact(assets, fallback_page);
}

std::string asset_content_type(std::string_view path, std::span<const std::uint8_t> content) {
  auto slash = path.find_last_of('/');
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // Only the last path segment is searched, so a dot in a folder name does not count:
  // "/v1.2/readme" has no extension and is sniffed. Matching ignores case, so "LOGO.PNG" gives
  // image/png.
  if (auto dot = name.find_last_of('.'); dot != std::string_view::npos) {
    auto extension = lower(name.substr(dot + 1));
    for (const auto& [ext, type] : extension_types) {
      if (ext == extension) return std::string(type);
    }
  }
  return sniff(content);
}

Result<std::vector<std::uint8_t>> decompress_asset(const EmbeddedAsset& asset) {
  // One spare byte: a stream longer than recorded then shows up as a size mismatch instead of
  // being cut off silently, and an empty asset still has a buffer to point at.
  std::vector<std::uint8_t> out(asset.size + 1);
  std::size_t decoded = out.size();
  auto status = BrotliDecoderDecompress(asset.brotli_size, asset.brotli, &decoded, out.data());
  // After the call, decoded holds the written length; a stream that is too short, or one that runs
  // into the spare byte, fails the size test.
  if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.size) {
    return Error{ErrorCode::io, "Embedded asset " + std::string(asset.path) + " is damaged"};
  }
  // Drops the spare byte.
  out.resize(decoded);
  return out;
}

Result<AssetResponse> serve_asset(std::span<const EmbeddedAsset> assets, std::string_view request_path) {
  const EmbeddedAsset* asset = find_asset(assets, request_path);
  if (!asset) return Error{ErrorCode::not_found, "No page to serve for " + std::string(request_path)};
  auto body = decompress_asset(*asset);
  if (!body) return body.error();
  AssetResponse response;
  response.path = std::string(asset->path);
  // The type follows the asset actually served, not the request, so a fallback to the index page
  // is labelled as HTML.
  response.content_type = asset_content_type(asset->path, body.value());
  response.body = std::move(body).value();
  return response;
}

}  // namespace velkor
