/*
 * Serves the embedded assets to WebKit under the page scheme. register_page_scheme hands a
 * SchemeState, holding the asset list and the CSP text, over to GLib. GLib passes that state to
 * serve on each request and frees it through the handoff's destroy function. serve looks the path
 * up with serve_asset and streams the body from memory, with its content type, no-cache and, for
 * HTML only, the CSP. A failed lookup finishes the request as an error instead.
 */
#include "shell/page_scheme.h"

#include <utility>

#include "assets/asset_server.h"
#include "bridge/gobject_ptr.h"
#include "shell/glib_closure.h"
#include "shell/owned_bytes.h"

namespace velkor::shell {

namespace {

// Owned by GLib once handed over; `assets` is only a view, so the embedded data must outlive the
// scheme's registration.
struct SchemeState {
  std::span<const EmbeddedAsset> assets;
  std::string csp;
};

// Every failure is reported as G_IO_ERROR_NOT_FOUND, whatever its cause, with serve_asset's text
// as the message.
void fail(WebKitURISchemeRequest* request, const char* text) {
  g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, text);
  webkit_uri_scheme_request_finish_error(request, error);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto& state = handed<SchemeState>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto served = serve_asset(state.assets, path != nullptr ? path : "/");
  if (!served) return fail(request, served.error().text.c_str());
  // Copied before the body is moved out of `served`.
  const std::string type = served->content_type;
  const GBytesPtr bytes = bytes_taking(std::move(served->body));
  const GObjectPtr<GInputStream> stream{g_memory_input_stream_new_from_bytes(bytes.get())};
  // The declared length is the byte count of the same GBytes the stream reads.
  const GObjectPtr<WebKitURISchemeResponse> response{
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get())))};
  webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
  // The response takes the headers over.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // A prefix test, so "text/html; charset=utf-8" also gets the policy; every other type goes
  // without it.
  if (type.starts_with("text/html")) soup_message_headers_append(headers, "Content-Security-Policy", state.csp.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void register_page_scheme(WebKitWebContext* context, std::span<const EmbeddedAsset> assets, std::string csp) {
  const GlibHandoff state = hand_to_glib(SchemeState{assets, std::move(csp)});
  // WebKit calls state.destroy when it drops the handler, which frees the SchemeState.
  webkit_web_context_register_uri_scheme(context, page_scheme, serve, state.data, state.destroy);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, page_scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, page_scheme);
}

}  // namespace velkor::shell
