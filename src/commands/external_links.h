#pragma once
// The product's own web and mail links, the only addresses `open_external` opens.
// frontend/model/external-links.json holds the same three values for the page's link handling; a
// test keeps the two equal.

#include <string_view>

namespace velkor::external_links {

// The site's HTTPS origin: no path, no trailing slash.
inline constexpr std::string_view site_origin = "https://vel-kor.app";
inline constexpr std::string_view contact_mailbox = "mailto:kontakt@vel-kor.app";
inline constexpr std::string_view support_mailbox = "mailto:support@vel-kor.app";

// Changing a value means changing frontend/model/external-links.json too.
static_assert(site_origin.size() == 19);
static_assert(contact_mailbox.size() == 26);
static_assert(support_mailbox.size() == 26);

}  // namespace velkor::external_links
