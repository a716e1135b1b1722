#pragma once
// Answers the page's requests from the embedded assets.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assets/embedded_asset.h"
#include "velkor/result.h"

namespace velkor {

struct AssetResponse {
  std::string path;                // the asset that answered, e.g. "/index.html"
  std::string content_type;        // e.g. "text/javascript; charset=utf-8", "font/woff2"
  std::vector<std::uint8_t> body;  // decompressed
};

// The asset for a request path (query and fragment ignored): the exact path, then path + ".html",
// then path + "/index.html", then "/index.html". Null only when even "/index.html" is missing.
const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> assets, std::string_view request_path);

// The content type by the path's extension; for an extension not listed, sniffed from the
// content. Text types name UTF-8, the encoding the page build writes.
std::string asset_content_type(std::string_view path, std::span<const std::uint8_t> content);

// The asset's bytes, decompressed and checked against its recorded size.
Result<std::vector<std::uint8_t>> decompress_asset(const EmbeddedAsset& asset);

// find_asset, decompress_asset and asset_content_type in one step.
Result<AssetResponse> serve_asset(std::span<const EmbeddedAsset> assets, std::string_view request_path);

}  // namespace velkor
