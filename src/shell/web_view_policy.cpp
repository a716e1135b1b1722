/*
 * Installs the web view's navigation and permission handlers. Both handlers admit only URIs under
 * page_origin followed by "/". Navigation in the same view may go to our page or to about:blank.
 * New-window actions are always ignored, and other decision types are left to WebKit by returning
 * FALSE. For our page, audio-only media and device-info permissions are allowed, and every other
 * request is denied.
 */
#include "shell/web_view_policy.h"

#include <cstring>

#include "shell/page_scheme.h"

namespace velkor::shell {

namespace {

bool is_our_page(const char* uri) {
  if (uri == nullptr) return false;
  const std::string prefix = std::string(page_origin) + "/";
  return std::strncmp(uri, prefix.c_str(), prefix.size()) == 0;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  // Returning FALSE leaves response decisions to WebKit's default handling.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // New windows are never opened; the page opens the product's own links through open_external.
  const bool blank = uri != nullptr && std::strcmp(uri, "about:blank") == 0;
  // A new-window action is ignored even when it points at our own page.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && (is_our_page(uri) || blank)) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
  bool allow = false;
  // The view's current URI is tested, not the origin of whatever made the request.
  if (is_our_page(webkit_web_view_get_uri(view))) {
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
      auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
      // A request for microphone and camera together is denied as a whole.
      allow = webkit_user_media_permission_is_for_audio_device(media) &&
              !webkit_user_media_permission_is_for_video_device(media) &&
              !webkit_user_media_permission_is_for_display_device(media);
    } else if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) {
      allow = true;  // the audio input's device list
    }
  }
  if (allow) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

}  // namespace

void apply_web_view_policy(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
}

}  // namespace velkor::shell
