// Runs inside WebKit's web process. Replies and channel messages of the command bridge arrive here
// as user messages from the host and are handed to the page's bridge object. Raw bytes become a
// Uint8Array filled by one copy: this path moves large replies several times faster than a
// custom-scheme response or a base64 string.

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <gio/gunixfdlist.h>
#include <webkit2/webkit-web-extension.h>

#include "shell/bridge_message.h"

namespace {

using namespace velkor::bridge;

constexpr const char* page_context_key = "velkor-js-context";

// Fills `target` from the start of the message's memory file; false if it could not be read whole.
bool read_memory_file(WebKitUserMessage* message, void* target, gsize size) {
  GUnixFDList* fds = webkit_user_message_get_fd_list(message);
  if (fds == nullptr || g_unix_fd_list_get_length(fds) < 1) return false;
  const int fd = g_unix_fd_list_get(fds, 0, nullptr);
  if (fd < 0) return false;
  gsize done = 0;
  while (done < size) {
    const ssize_t n = pread(fd, static_cast<char*>(target) + done, size - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<gsize>(n);
  }
  close(fd);
  return done == size;
}

// A Uint8Array of `size` bytes and the address of its storage.
JSCValue* new_byte_array(JSCContext* context, gsize size, void** data) {
  JSCValue* array = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, size);
  gsize length = 0;
  *data = jsc_value_typed_array_get_data(array, &length);
  return array;
}

gboolean on_user_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), reply_message_name) != 0) return FALSE;
  GVariant* params = webkit_user_message_get_parameters(message);
  if (params == nullptr || !g_variant_is_of_type(params, G_VARIANT_TYPE(reply_message_type))) return TRUE;

  guint32 id = 0;
  guchar kind = 0;
  const char* text = nullptr;
  g_autoptr(GVariant) bytes = nullptr;
  g_variant_get(params, "(uy&s@ay)", &id, &kind, &text, &bytes);

  auto* context = static_cast<JSCContext*>(g_object_get_data(G_OBJECT(page), page_context_key));
  if (context == nullptr) return TRUE;  // no document yet
  g_autoptr(JSCValue) global = jsc_context_get_global_object(context);
  g_autoptr(JSCValue) bridge = jsc_value_object_get_property(global, page_bridge_object);
  if (!jsc_value_is_object(bridge)) return TRUE;  // the page has not started its bridge

  g_autoptr(JSCValue) payload = nullptr;
  void* target = nullptr;
  if (kind == reply_bytes) {
    gsize size = 0;
    const void* data = g_variant_get_fixed_array(bytes, &size, 1);
    payload = new_byte_array(context, size, &target);
    if (size > 0) std::memcpy(target, data, size);
  } else if (kind == reply_bytes_fd) {
    const gsize size = std::strtoull(text, nullptr, 10);
    payload = new_byte_array(context, size, &target);
    if (read_memory_file(message, target, size)) {
      kind = reply_bytes;
    } else {
      kind = reply_error;
      text = "Reply lost between processes";
    }
  }
  if (payload == nullptr || kind == reply_error) {
    g_clear_object(&payload);
    payload = jsc_value_new_null(context);
  }
  const char kind_text[2] = {static_cast<char>(kind), '\0'};
  g_autoptr(JSCValue) result = jsc_value_object_invoke_method(
      bridge, "deliver", G_TYPE_UINT, id, G_TYPE_STRING, kind_text, G_TYPE_STRING, text, JSC_TYPE_VALUE,
      payload, G_TYPE_NONE);
  if (g_autoptr(JSCException) error = jsc_context_get_exception(context)) jsc_context_clear_exception(context);
  return TRUE;
}

// The main frame's script context, refreshed whenever a document replaces the previous one.
void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  g_object_set_data_full(G_OBJECT(page), page_context_key, webkit_frame_get_js_context_for_script_world(frame, world),
                         g_object_unref);
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_user_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                   nullptr);
}
