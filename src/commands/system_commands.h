#pragma once
// The two commands that reach the operating system: opening the product's own links and the
// display name of a content URI (which this platform never hands out).

#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/command_runtime.h"
#include "velkor/result.h"

namespace velkor {

// True only for the site origin, the origin followed by "/" and anything, or one of the two
// mailboxes, compared byte for byte: no trimming, decoding or case folding.
bool is_allowed_external_url(std::string_view url);

// Opens an allowed URL with the desktop's default handler. Errors: "Blocked external URL" (not on
// the allow list, nothing is opened) and "Could not open system browser" (the desktop refused).
Result<void> open_external(SystemShell& shell, std::string_view url);

// Always null: content URIs with display names do not exist on this platform.
nlohmann::json content_name(std::string_view uri);

}  // namespace velkor
