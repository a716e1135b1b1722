#include "commands/system_commands.h"

#include <string>

#include "commands/external_links.h"

namespace velkor {

bool is_allowed_external_url(std::string_view url) {
  using namespace external_links;
  if (url == site_origin) return true;
  // The "/" after the origin is required so that "https://vel-kor.app.evil.example" or
  // "https://vel-kor.app@evil.example" cannot pass as the site.
  if (url.size() > site_origin.size() && url.starts_with(site_origin) && url[site_origin.size()] == '/') {
    return true;
  }
  return url == contact_mailbox || url == support_mailbox;
}

Result<void> open_external(SystemShell& shell, std::string_view url) {
  if (!is_allowed_external_url(url)) return Error{ErrorCode::not_allowed, "Blocked external URL"};
  if (!shell.open_uri(std::string(url))) return Error{ErrorCode::io, "Could not open system browser"};
  return {};
}

nlohmann::json content_name(std::string_view) { return nullptr; }

}  // namespace velkor
