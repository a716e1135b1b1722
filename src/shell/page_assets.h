#pragma once
// Finding and unpacking the page's embedded files.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "embedded_asset.h"

namespace velkor::shell {

// The file answering `path`: the path itself, then path + ".html", then path + "/index.html",
// and finally "/index.html".
const EmbeddedAsset* find_page_asset(std::span<const EmbeddedAsset> assets, std::string_view path);
std::optional<std::string> decompress_page_asset(const EmbeddedAsset& asset);
std::string page_content_type(std::string_view path, std::string_view body);

}  // namespace velkor::shell
