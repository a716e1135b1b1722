#pragma once
// What the studio's web view allows: navigation only within our own origin, the microphone
// (audio only) for our own page, nothing else.

#include <webkit2/webkit2.h>

namespace velkor::shell {

void apply_web_view_policy(WebKitWebView* view);

}  // namespace velkor::shell
