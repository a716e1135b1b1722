#pragma once
// The host's fixed settings: product, window and the page's content security policy.

#include <string>

namespace velkor::shell {

inline constexpr const char* product_name = "VEL-KOR";
inline constexpr const char* main_window_label = "main";
inline constexpr const char* window_title = "VEL-KOR";
inline constexpr int window_width = 1280;
inline constexpr int window_height = 840;
inline constexpr int window_min_width = 360;
inline constexpr int window_min_height = 420;
inline constexpr const char* window_icon_asset = "/vel-kor-emblem-192.png";

std::string page_content_security_policy();

}  // namespace velkor::shell
