/*
 * Builds the page's Content-Security-Policy value from fixed directives, admitting the bridge
 * origin in connect-src after checking it is a single source.
 */
#include "assets/app_settings.h"

#include <stdexcept>

namespace velkor {

std::string content_security_policy(std::string_view bridge_origin) {
  for (char c : bridge_origin) {
    auto u = static_cast<unsigned char>(c);
    // A blank, control or non-ASCII byte, a separator or a quote rejects the origin, since each
    // could end the source or the directive.
    if (u <= 0x20 || u >= 0x7f || c == ';' || c == ',' || c == '\'' || c == '"') {
      throw std::invalid_argument("bridge origin is not a single CSP source: " + std::string(bridge_origin));
    }
  }
  std::string connect_src = "connect-src 'self'";
  // An empty origin leaves connect-src at 'self' alone.
  if (!bridge_origin.empty()) connect_src += " " + std::string(bridge_origin);

  const std::string_view directives[] = {
      "default-src 'self'",
      "script-src 'self' blob: 'wasm-unsafe-eval'",
      "style-src 'self' 'unsafe-inline'",
      "worker-src 'self' blob:",
      "media-src 'self' blob:",
      "img-src 'self' data:",
      connect_src,
      "object-src 'none'",
      "base-uri 'none'",
      "form-action 'self'",
  };
  std::string policy;
  for (std::string_view d : directives) {
    // Directives are joined with "; " and get no trailing separator.
    if (!policy.empty()) policy += "; ";
    policy += d;
  }
  return policy;
}

}  // namespace velkor
