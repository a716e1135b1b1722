#include "shell/command_bridge.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/bridge_message.h"
#include "bridge/memory_file.h"

namespace velkor::shell {

namespace {

// The key is written into our page (and no other) before any of its scripts run; every call
// carries it back.
void install_key_script(WebKitUserContentManager* content, const std::string& key, const std::string& origin) {
  const std::string source = "Object.defineProperty(window, '__velkorIpcKey', {value: '" + key + "'});";
  const std::string pattern = origin + "/*";
  const char* allow[] = {pattern.c_str(), nullptr};
  const std::unique_ptr<WebKitUserScript, decltype(&webkit_user_script_unref)> script{
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr),
      webkit_user_script_unref};
  webkit_user_content_manager_add_script(content, script.get());
}

// The bridge's refusal of any body, raw or JSON, over its limit.
Error body_too_large(std::string_view command) {
  return Error{ErrorCode::invalid_input, "Command " + std::string(command) + " refused: the request body exceeds " +
                                             std::to_string(bridge::max_call_body_bytes) + " bytes"};
}

// Whether a raw body of `size` bytes may be read, decided before it is: the command's own limit
// and its error when it has one, else the bridge's limit for every body.
Result<void> body_fits(const CommandDispatcher& dispatcher, std::string_view command, unsigned long long size) {
  if (const BodyLimit* limit = dispatcher.body_limit(command)) {
    if (size > limit->max_bytes) return Error{ErrorCode::invalid_input, limit->error};
  }
  if (size > bridge::max_call_body_bytes) return body_too_large(command);
  return {};
}

// The whole of a byte-string parameter, embedded NUL characters included.
std::string_view text_of(GVariant* bytes) {
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_variant_get_fixed_array(bytes, &size, 1));
  return {data, size};
}

}  // namespace

CommandBridge::CommandBridge(WebKitWebView* view, CommandDispatcher& dispatcher, PageSender& sender,
                             std::string page_origin)
    : view_(view),
      dispatcher_(dispatcher),
      sender_(sender),
      page_origin_(std::move(page_origin)),
      page_(std::make_shared<Page>(Page{sender})) {
  g_autofree char* key = g_uuid_string_random();
  key_ = key;
  install_key_script(webkit_web_view_get_user_content_manager(view), key_, page_origin_);
  handler_id_ = g_signal_connect(view_, "user-message-received", G_CALLBACK(on_message), this);
}

CommandBridge::~CommandBridge() {
  if (g_signal_handler_is_connected(view_, handler_id_)) g_signal_handler_disconnect(view_, handler_id_);
}

gboolean CommandBridge::on_message(WebKitWebView*, WebKitUserMessage* message, gpointer self) {
  auto* bridge = static_cast<CommandBridge*>(self);
  const char* name = webkit_user_message_get_name(message);
  if (g_strcmp0(name, bridge::recycle_message_name) == 0) {
    bridge->sender_.keep_memory_file(webkit_user_message_get_fd_list(message));
    return TRUE;
  }
  if (g_strcmp0(name, bridge::call_message_name) != 0) return FALSE;
  bridge->handle(message);
  return TRUE;
}

bool CommandBridge::from_our_page() const {
  const char* uri = webkit_web_view_get_uri(view_);
  return uri != nullptr && g_str_has_prefix(uri, (page_origin_ + "/").c_str());
}

void CommandBridge::handle(WebKitUserMessage* message) {
  GVariant* params = webkit_user_message_get_parameters(message);
  if (params == nullptr || !g_variant_is_of_type(params, G_VARIANT_TYPE(bridge::call_message_type))) return;
  g_autoptr(GVariant) key_bytes = nullptr;
  guint32 id = 0;
  g_autoptr(GVariant) command_bytes = nullptr;
  guchar body_kind = 0;
  const char* text = nullptr;
  g_autoptr(GVariant) bytes = nullptr;
  g_variant_get(params, "(@ayu@ayy&s@ay)", &key_bytes, &id, &command_bytes, &body_kind, &text, &bytes);
  if (id == 0) return;  // without an id there is nobody to answer

  // Compared whole: a key or name followed by a NUL and more must not pass for the one before it.
  const std::string_view key = text_of(key_bytes);
  const std::string_view command = text_of(command_bytes);
  if (!from_our_page() || key != key_) {
    sender_.send_reply(id, CommandReply::failure("Command refused: not from the studio page"));
    return;
  }
  if (command.find('\0') != std::string_view::npos) {
    sender_.send_reply(id, CommandReply::failure("Command refused: its name holds a NUL character"));
    return;
  }

  CommandPayload payload = nlohmann::json::object();
  if (body_kind == bridge::call_bytes) {
    gsize size = 0;
    const auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &size, 1));
    if (auto fits = body_fits(dispatcher_, command, size); !fits) {
      return sender_.send_reply(id, CommandReply::failure(fits.error()));
    }
    payload = std::vector<std::uint8_t>(data, data + size);
  } else if (body_kind == bridge::call_bytes_fd) {
    const unsigned long long size = std::strtoull(text, nullptr, 10);
    if (auto fits = body_fits(dispatcher_, command, size); !fits) {
      return sender_.send_reply(id, CommandReply::failure(fits.error()));
    }
    std::vector<std::uint8_t> body(size);
    GUnixFDList* file = webkit_user_message_get_fd_list(message);
    const ByteDestination whole[] = {{reinterpret_cast<std::byte*>(body.data()), body.size()}};
    if (!bridge::read_memory_file(file, whole, body.size(), staging_))
      return sender_.send_reply(id, CommandReply::failure("Request lost between processes"));
    sender_.return_memory_file(file);
    payload = std::move(body);
  } else {
    const std::string_view json = text_of(bytes);
    // Refused unread: parsing is what a huge body would cost.
    if (json.size() > bridge::max_call_body_bytes) {
      return sender_.send_reply(id, CommandReply::failure(body_too_large(command)));
    }
    // The JSON reader takes a NUL for the end of its input; JSON text never holds a raw one.
    auto parsed = json.find('\0') == std::string_view::npos ? nlohmann::json::parse(json, nullptr, false)
                                                            : nlohmann::json(nlohmann::json::value_t::discarded);
    if (!parsed.is_object()) {
      return sender_.send_reply(
          id, CommandReply::failure("Command " + std::string(command) + " refused: its arguments are not a JSON object"));
    }
    payload = std::move(parsed);
  }
  dispatcher_.dispatch(
      command, std::move(payload),
      [page = std::weak_ptr<Page>(page_), generation = page_->generation, id](CommandReply reply) {
        const auto current = page.lock();
        if (current && generation == current->generation) current->sender.send_reply(id, std::move(reply));
      },
      sender_.channel_sink());
}

}  // namespace velkor::shell
