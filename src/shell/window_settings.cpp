/*
 * Returns the fixed CSP text for the page; connect-src stays at 'self' only, with no bridge
 * origin.
 */
#include "window_settings.h"

namespace velkor::shell {

std::string page_content_security_policy() {
  return "default-src 'self'; script-src 'self' blob: 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; "
         "worker-src 'self' blob:; media-src 'self' blob:; img-src 'self' data:; connect-src 'self'; "
         "object-src 'none'; base-uri 'none'; form-action 'self'";
}

}  // namespace velkor::shell
