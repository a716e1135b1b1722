// Runs inside WebKit's web process and carries the command bridge between our page and the host.
// Calls: the page hands its call object to window.__velkorPost, which sends it to the host as a
// user message (raw bodies as bytes, large ones in a memory file). Replies and channel messages
// come back as user messages and are handed to the page's window.__velkorBridge.deliver; raw bytes
// become a Uint8Array filled by one copy, or are copied straight into the typed arrays the page
// named for that call (window.__velkorBridge.destination) when they fit them exactly.
// While the page calls the host, its web workers are kept below the page's own thread.

#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include <webkit2/webkit-web-extension.h>

#include "bridge/byte_scatter.h"
#include "bridge/bridge_message.h"
#include "bridge/gobject_ptr.h"
#include "bridge/memory_file.h"
#include "bridge/worker_priority.h"

namespace {

using namespace velkor::bridge;

constexpr const char* page_context_key = "velkor-js-context";
constexpr const char* well_formed_key = "velkor-well-formed";
constexpr const char* our_page_prefix = "velkor://app/";

// Memory files for large call bodies; the host sends each back once it has read it.
MemoryFilePool& call_files() {
  static MemoryFilePool pool;
  return pool;
}

// Where large replies are read before they are copied into the page's arrays; kept for the next.
std::vector<std::byte>& reply_staging() {
  static std::vector<std::byte> staging;
  return staging;
}

// Sends a memory file of the host's, read here, back to it for reuse.
void return_memory_file(WebKitWebPage* page, GUnixFDList* fds) {
  const velkor::GObjectPtr<GUnixFDList> file = first_file_of(fds);
  if (!file) return;
  webkit_web_page_send_message_to_view(page,
                                       webkit_user_message_new_with_fd_list(recycle_message_name, nullptr, file.get()),
                                       nullptr, nullptr, nullptr);
}

// A script error of the page must not linger into our next call. The context owns the exception
// it hands out, so it is cleared, never unreferenced here.
void clear_exception(JSCContext* context) {
  if (jsc_context_get_exception(context) != nullptr) jsc_context_clear_exception(context);
}

// The whole text of a string property, NUL characters included (the host compares whole strings);
// empty for anything but a string. The engine's UTF-8 of a text ends at an unpaired surrogate, so
// "dsp_fade" followed by one would arrive as dsp_fade: each becomes U+FFFD first (`well_formed`,
// String.prototype.toWellFormed as the page found it), and such a text matches no name or key.
std::string string_property(JSCValue* object, const char* name, JSCValue* well_formed) {
  g_autoptr(JSCValue) value = jsc_value_object_get_property(object, name);
  if (!jsc_value_is_string(value) || well_formed == nullptr) return {};
  g_autoptr(JSCValue) whole = jsc_value_function_call(well_formed, JSC_TYPE_VALUE, value, G_TYPE_NONE);
  clear_exception(jsc_value_get_context(object));
  if (whole == nullptr || !jsc_value_is_string(whole)) return {};
  g_autoptr(GBytes) bytes = jsc_value_to_string_as_bytes(whole);
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  return size == 0 ? std::string() : std::string(data, size);
}

GVariant* bytes_of(const std::string& text) {
  return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, text.data(), text.size(), 1);
}

guint32 id_property(JSCValue* object) {
  g_autoptr(JSCValue) value = jsc_value_object_get_property(object, "id");
  if (!jsc_value_is_number(value)) return 0;
  const double id = jsc_value_to_double(value);
  return id >= 1 && id <= 4294967295.0 && id == static_cast<double>(static_cast<guint32>(id)) ? static_cast<guint32>(id)
                                                                                                 : 0;
}

// The bytes of an ArrayBuffer or a typed array (its viewed range); false for anything else.
bool raw_body(JSCValue* body, const void** data, gsize* size) {
  if (jsc_value_is_array_buffer(body)) {
    *data = jsc_value_array_buffer_get_data(body, size);
    return true;
  }
  if (jsc_value_is_typed_array(body)) {
    gsize length = 0;
    *data = jsc_value_typed_array_get_data(body, &length);
    *size = jsc_value_typed_array_get_size(body);
    return true;
  }
  return false;
}

GVariant* empty_bytes() { return g_variant_new_from_data(G_VARIANT_TYPE_BYTESTRING, "", 0, TRUE, nullptr, nullptr); }

// The page's workers (the transcription and its pitch helpers, the byte workers) are started by
// the page at any time, and every long job of theirs begins with a call to the host: a file read,
// a separation. At most once a second a call has workers not yet below the page's thread looked
// for, away from the page's thread.
void keep_workers_below_page() {
  constexpr gint64 look_every_us = G_USEC_PER_SEC;
  static gint64 last_look = -look_every_us;
  const gint64 now = g_get_monotonic_time();
  if (now - last_look < look_every_us) return;
  last_look = now;
  velkor::lower_web_workers_soon();
}

// window.__velkorPost(call): sends one call to the host. Answers come through deliver().
void post_call(JSCValue* call, gpointer page) {
  if (!jsc_value_is_object(call)) return;
  keep_workers_below_page();
  auto* well_formed = static_cast<JSCValue*>(g_object_get_data(G_OBJECT(page), well_formed_key));
  const std::string key = string_property(call, "k", well_formed);
  const guint32 id = id_property(call);
  const std::string command = string_property(call, "cmd", well_formed);

  g_autoptr(JSCValue) body = jsc_value_object_get_property(call, "body");
  const void* data = nullptr;
  gsize size = 0;
  GVariant* params = nullptr;
  velkor::GObjectPtr<GUnixFDList> fds;
  if (raw_body(body, &data, &size)) {
    if (size >= fd_payload_min_bytes) fds = call_files().fill(data, size);
    if (fds != nullptr) {
      const std::string count = std::to_string(size);
      params = g_variant_new("(@ayu@ayys@ay)", bytes_of(key), id, bytes_of(command), call_bytes_fd, count.c_str(),
                             empty_bytes());
    } else {
      GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, data, size, 1);
      params = g_variant_new("(@ayu@ayys@ay)", bytes_of(key), id, bytes_of(command), call_bytes, "", bytes);
    }
  } else {
    const std::string json = string_property(call, "json", well_formed);
    params = g_variant_new("(@ayu@ayys@ay)", bytes_of(key), id, bytes_of(command), call_json, "", bytes_of(json));
  }
  WebKitUserMessage* message = fds ? webkit_user_message_new_with_fd_list(call_message_name, params, fds.get())
                                   : webkit_user_message_new(call_message_name, params);
  webkit_web_page_send_message_to_view(WEBKIT_WEB_PAGE(page), message, nullptr, nullptr, nullptr);
}

// A Uint8Array of `size` bytes and the address of its storage.
JSCValue* new_byte_array(JSCContext* context, gsize size, void** data) {
  JSCValue* array = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, size);
  gsize length = 0;
  *data = jsc_value_typed_array_get_data(array, &length);
  return array;
}

// The typed arrays the page named for the raw reply of call `id`, empty when it named none or
// anything but a short array of typed arrays. Page script may run while the list is read (an
// element getter, say), so only the values are gathered here; their storage is looked up after.
using JsValues = std::vector<velkor::GObjectPtr<JSCValue>>;

JsValues destination_values(JSCContext* context, JSCValue* bridge, guint32 id) {
  constexpr guint max_destinations = 16;
  JsValues values;
  g_autoptr(JSCValue) list = jsc_value_object_invoke_method(bridge, page_destination_method, G_TYPE_UINT, id,
                                                            G_TYPE_NONE);
  clear_exception(context);
  if (list == nullptr || !jsc_value_is_array(list)) return values;
  g_autoptr(JSCValue) length_value = jsc_value_object_get_property(list, "length");
  const double length = jsc_value_is_number(length_value) ? jsc_value_to_double(length_value) : -1;
  if (!(length >= 1 && length <= max_destinations)) return values;
  for (guint i = 0; i < static_cast<guint>(length); ++i) {
    velkor::GObjectPtr<JSCValue> value{jsc_value_object_get_property_at_index(list, i)};
    if (!value) break;
    const bool typed = jsc_value_is_typed_array(value.get());
    values.push_back(std::move(value));
    if (!typed) break;
  }
  clear_exception(context);
  if (values.size() != static_cast<std::size_t>(length) || !jsc_value_is_typed_array(values.back().get())) {
    values.clear();
  }
  return values;
}

// Where the arrays' storage is right now. No script runs from here until the copy is done, so a
// page can neither detach nor shrink an array under it.
std::vector<velkor::ByteDestination> destination_storage(const JsValues& values) {
  std::vector<velkor::ByteDestination> storage;
  for (const auto& value : values) {
    const gsize size = jsc_value_typed_array_get_size(value.get());
    gsize length = 0;
    storage.push_back({static_cast<std::byte*>(jsc_value_typed_array_get_data(value.get(), &length)), size});
  }
  return storage;
}

// Copies a raw reply of `size` bytes into the page's destinations for call `id` (from `data`, or
// from the message's memory file when `data` is null). False when the page named none or they do
// not fit exactly; the reply then goes the usual way. `lost` reports a memory file that broke off.
bool copy_into_destinations(JSCContext* context, JSCValue* bridge, guint32 id, const void* data, gsize size,
                            GUnixFDList* file, bool* lost) {
  const JsValues values = destination_values(context, bridge, id);
  if (values.empty()) return false;
  const std::vector<velkor::ByteDestination> storage = destination_storage(values);
  bool copied = false;
  if (velkor::fits_exactly(storage, size)) {
    copied = true;
    if (data != nullptr) {
      velkor::scatter_bytes({static_cast<const std::byte*>(data), size}, storage);
    } else {
      *lost = !read_memory_file(file, storage, size, reply_staging());
    }
  }
  return copied;
}

gboolean on_user_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  const char* name = webkit_user_message_get_name(message);
  if (g_strcmp0(name, recycle_message_name) == 0) {
    call_files().keep(webkit_user_message_get_fd_list(message));
    return TRUE;
  }
  if (g_strcmp0(name, reply_message_name) != 0) return FALSE;
  GVariant* params = webkit_user_message_get_parameters(message);
  if (params == nullptr || !g_variant_is_of_type(params, G_VARIANT_TYPE(reply_message_type))) return TRUE;

  guint32 id = 0;
  guchar kind = 0;
  const char* text = nullptr;
  g_autoptr(GVariant) bytes = nullptr;
  g_variant_get(params, "(uy&s@ay)", &id, &kind, &text, &bytes);
  if (kind == reply_bytes_into) {  // ours to say, never the host's: no bytes were copied anywhere
    kind = reply_error;
    text = "Reply lost between processes";
  }

  auto* context = static_cast<JSCContext*>(g_object_get_data(G_OBJECT(page), page_context_key));
  if (context == nullptr) return TRUE;  // not our page, or no document yet
  g_autoptr(JSCValue) global = jsc_context_get_global_object(context);
  g_autoptr(JSCValue) bridge = jsc_value_object_get_property(global, page_bridge_object);
  if (!jsc_value_is_object(bridge)) return TRUE;  // the page has not started its bridge

  velkor::GObjectPtr<JSCValue> payload;
  void* target = nullptr;
  if (kind == reply_bytes) {
    gsize size = 0;
    const void* data = g_variant_get_fixed_array(bytes, &size, 1);
    bool lost = false;
    if (copy_into_destinations(context, bridge, id, size > 0 ? data : "", size, nullptr, &lost)) {
      kind = reply_bytes_into;
    } else {
      payload.reset(new_byte_array(context, size, &target));
      if (size > 0) std::memcpy(target, data, size);
    }
  } else if (kind == reply_bytes_fd) {
    const gsize size = std::strtoull(text, nullptr, 10);
    GUnixFDList* file = webkit_user_message_get_fd_list(message);
    bool lost = false;
    if (copy_into_destinations(context, bridge, id, nullptr, size, file, &lost)) {
      kind = reply_bytes_into;
    } else {
      payload.reset(new_byte_array(context, size, &target));
      const velkor::ByteDestination whole[] = {{static_cast<std::byte*>(target), size}};
      lost = !read_memory_file(file, whole, size, reply_staging());
      if (!lost) kind = reply_bytes;
    }
    if (lost) {
      kind = reply_error;
      text = "Reply lost between processes";
    } else {
      return_memory_file(page, file);
    }
  }
  if (!payload || kind == reply_error) payload.reset(jsc_value_new_null(context));
  const char kind_text[2] = {static_cast<char>(kind), '\0'};
  g_autoptr(JSCValue) result = jsc_value_object_invoke_method(
      bridge, "deliver", G_TYPE_UINT, id, G_TYPE_STRING, kind_text, G_TYPE_STRING, text, JSC_TYPE_VALUE,
      payload.get(), G_TYPE_NONE);
  clear_exception(context);
  return TRUE;
}

// Each new document of the main frame: only our own page gets the bridge.
void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  const char* uri = webkit_frame_get_uri(frame);
  if (uri == nullptr || !g_str_has_prefix(uri, our_page_prefix)) {
    g_object_set_data(G_OBJECT(page), page_context_key, nullptr);
    g_object_set_data(G_OBJECT(page), well_formed_key, nullptr);
    return;
  }
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  g_object_set_data_full(G_OBJECT(page), page_context_key, context, g_object_unref);
  // Taken before any script of the page runs, so that the page cannot change what it does.
  JSCValue* well_formed = jsc_context_evaluate(
      context,
      "(() => { const apply = Reflect.apply, toWellFormed = String.prototype.toWellFormed;"
      " return (text) => apply(toWellFormed, text, []); })()",
      -1);
  clear_exception(context);
  if (well_formed != nullptr && !jsc_value_is_function(well_formed)) g_clear_object(&well_formed);
  // Without it every text of a call arrives empty, and the host refuses the call.
  if (well_formed == nullptr) {
    g_object_set_data(G_OBJECT(page), well_formed_key, nullptr);
  } else {
    g_object_set_data_full(G_OBJECT(page), well_formed_key, well_formed, g_object_unref);
  }
  g_autoptr(JSCValue) post = jsc_value_new_function(context, page_post_function, G_CALLBACK(post_call), page,
                                                    nullptr, G_TYPE_NONE, 1, JSC_TYPE_VALUE);
  g_autoptr(JSCValue) global = jsc_context_get_global_object(context);
  jsc_value_object_define_property_data(global, page_post_function, JSC_VALUE_PROPERTY_CONFIGURABLE, post);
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
