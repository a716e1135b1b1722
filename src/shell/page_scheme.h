#pragma once
// Serves the page from the embedded files through our own URI scheme, "velkor://app/...".

#include <span>
#include <string>

#include <webkit2/webkit2.h>

#include "assets/embedded_asset.h"

namespace velkor::shell {

inline constexpr const char* page_scheme = "velkor";
inline constexpr const char* page_origin = "velkor://app";
inline constexpr const char* page_start_uri = "velkor://app/index.html";

// Registers the scheme on `context` (secure, CORS-enabled) serving `assets` with `csp` on HTML.
void register_page_scheme(WebKitWebContext* context, std::span<const EmbeddedAsset> assets, std::string csp);

}  // namespace velkor::shell
