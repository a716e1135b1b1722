#pragma once
// The settings compiled into the host: product, the one window and the page's security policy.

#include <string>
#include <string_view>

namespace velkor {

struct WindowSettings {
  std::string_view label;
  std::string_view title;  // the page changes only its document title; the window keeps this
  std::string_view page;   // served from the embedded assets
  int width;               // inner size, logical pixels
  int height;
  int min_width;
  int min_height;
  bool resizable;
  std::string_view ground;  // the page's ground colour, painted before the page has painted
};

struct AppSettings {
  std::string_view product_name;
  std::string_view version;
  std::string_view application_id;  // GApplication id, .desktop file name and data folder
  WindowSettings main_window;
};

inline constexpr AppSettings app_settings{
    .product_name = "VEL-KOR",
    .version = "1.0.0",
    .application_id = "app.velkor.studio",
    .main_window =
        {
            .label = "main",
            .title = "VEL-KOR",
            .page = "index.html",
            .width = 1280,
            .height = 840,
            .min_width = 360,
            .min_height = 420,
            .resizable = true,
            .ground = "#0e0706",
        },
};

// The policy sent with every HTML response of the page. `bridge_origin` is the origin of the
// shell's command bridge (for example "velkor-ipc://bridge"), admitted by connect-src besides
// 'self'; pass an empty view when the bridge needs no entry. The page has no inline scripts and
// the shell injects none, so script-src carries no digests. Throws std::invalid_argument for an
// origin that could smuggle in further sources or directives (blanks, ';', ',', quotes).
std::string content_security_policy(std::string_view bridge_origin);

}  // namespace velkor
