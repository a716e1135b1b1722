#include "command_bridge.h"

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "bridge_message.h"

namespace velkor::shell {

namespace {

constexpr const char* handler_name = "velkor";

std::string string_property(JSCValue* object, const char* name) {
  g_autoptr(JSCValue) value = jsc_value_object_get_property(object, name);
  if (!jsc_value_is_string(value)) return {};
  g_autofree char* text = jsc_value_to_string(value);
  return text;
}

// The call id the page chose, or nullopt-like 0 when it is missing (the page starts at 1).
std::uint32_t call_id(JSCValue* object) {
  g_autoptr(JSCValue) value = jsc_value_object_get_property(object, "id");
  if (!jsc_value_is_number(value)) return 0;
  const double id = jsc_value_to_double(value);
  if (!(id >= 1 && id <= 4294967295.0) || std::floor(id) != id) return 0;
  return static_cast<std::uint32_t>(id);
}

// The key is written into the page (our origin only) before any of its scripts run.
void install_key_script(WebKitUserContentManager* content, const std::string& key, const std::string& origin) {
  const std::string source = "Object.defineProperty(window, '__velkorIpcKey', {value: '" + key + "'});";
  const std::string pattern = origin + "/*";
  const char* allow[] = {pattern.c_str(), nullptr};
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

}  // namespace

CommandBridge::CommandBridge(WebKitWebView* view, CommandDispatcher& dispatcher, PageSender& sender,
                             std::string page_origin)
    : view_(view),
      content_(webkit_web_view_get_user_content_manager(view)),
      dispatcher_(dispatcher),
      sender_(sender),
      page_origin_(std::move(page_origin)) {
  g_autofree char* key = g_uuid_string_random();
  key_ = key;
  install_key_script(content_, key_, page_origin_);
  handler_id_ = g_signal_connect(content_, "script-message-received::velkor", G_CALLBACK(on_message), this);
  webkit_user_content_manager_register_script_message_handler(content_, handler_name);
}

CommandBridge::~CommandBridge() {
  g_signal_handler_disconnect(content_, handler_id_);
  webkit_user_content_manager_unregister_script_message_handler(content_, handler_name);
}

void CommandBridge::on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
  static_cast<CommandBridge*>(self)->handle(webkit_javascript_result_get_js_value(result));
}

bool CommandBridge::from_our_page() const {
  const char* uri = webkit_web_view_get_uri(view_);
  if (uri == nullptr) return false;
  const std::string prefix = page_origin_ + "/";
  return std::strncmp(uri, prefix.c_str(), prefix.size()) == 0;
}

void CommandBridge::handle(JSCValue* message) {
  if (!jsc_value_is_object(message)) return;
  const std::uint32_t id = call_id(message);
  if (id == 0) return;  // without an id there is nobody to answer
  if (!from_our_page() || string_property(message, "k") != key_) {
    sender_.send_reply(id, CommandReply::failure("Command refused: not from the studio page"));
    return;
  }
  const std::string name = string_property(message, "cmd");

  CommandPayload payload = nlohmann::json::object();
  g_autoptr(JSCValue) body = jsc_value_object_get_property(message, "body");
  if (jsc_value_is_array_buffer(body)) {
    gsize size = 0;
    const auto* data = static_cast<const std::uint8_t*>(jsc_value_array_buffer_get_data(body, &size));
    payload = std::vector<std::uint8_t>(data, data + size);
  } else {
    const std::string json = string_property(message, "json");
    if (!json.empty()) {
      auto parsed = nlohmann::json::parse(json, nullptr, false);
      payload = parsed.is_object() ? std::move(parsed) : nlohmann::json::object();
    }
  }
  dispatcher_.dispatch(name, std::move(payload),
                       [&sender = sender_, id](CommandReply reply) { sender.send_reply(id, std::move(reply)); });
}

}  // namespace velkor::shell
