/*
 * Checks the fixed values in app_settings and the policy text from content_security_policy.
 * content_security_policy appends an optional bridge origin to connect-src. It throws
 * std::invalid_argument for origins that would add sources or directives.
 */
#include "assets/app_settings.h"

#include <stdexcept>

#include <gtest/gtest.h>

namespace velkor {
namespace {

TEST(AppSettings, ProductAndMainWindow) {
  EXPECT_EQ(app_settings.product_name, "VEL-KOR");
  EXPECT_EQ(app_settings.version, "1.0.0");
  EXPECT_EQ(app_settings.application_id, "app.velkor.studio");
  const auto& w = app_settings.main_window;
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "VEL-KOR");
  EXPECT_EQ(w.page, "index.html");
  EXPECT_EQ(w.width, 1280);
  EXPECT_EQ(w.height, 840);
  EXPECT_EQ(w.min_width, 360);
  EXPECT_EQ(w.min_height, 420);
  EXPECT_TRUE(w.resizable);
}

TEST(AppSettings, ContentSecurityPolicyAdmitsTheBridgeAndNothingElse) {
  // The origin follows 'self' inside connect-src, separated by a single space.
  EXPECT_EQ(content_security_policy("velkor-ipc://bridge"),
            "default-src 'self'; script-src 'self' blob: 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; "
            "worker-src 'self' blob:; media-src 'self' blob:; img-src 'self' data:; "
            "connect-src 'self' velkor-ipc://bridge; object-src 'none'; base-uri 'none'; form-action 'self'");
  // A bridge that needs no network origin (a web-process extension) leaves connect-src at 'self'.
  EXPECT_EQ(content_security_policy(""),
            "default-src 'self'; script-src 'self' blob: 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; "
            "worker-src 'self' blob:; media-src 'self' blob:; img-src 'self' data:; connect-src 'self'; "
            "object-src 'none'; base-uri 'none'; form-action 'self'");
}

TEST(AppSettings, BridgeOriginCannotAddSourcesOrDirectives) {
  // Each input sneaks in extra policy: a space adds a second source, "; " opens a directive, and a
  // comma, a quoted keyword or a newline does the same.
  for (std::string_view bad : {"http://127.0.0.1:1 *", "x; script-src *", "a,b", "'unsafe-eval'", "a\nb"}) {
    SCOPED_TRACE(std::string(bad));
    EXPECT_THROW(content_security_policy(bad), std::invalid_argument);
  }
  // An origin with a port passes, so its colons and digits are allowed.
  EXPECT_NO_THROW(content_security_policy("http://127.0.0.1:41234"));
}

}  // namespace
}  // namespace velkor
