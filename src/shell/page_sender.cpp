#include "shell/page_sender.h"

#include <memory>
#include <utility>

#include "bridge/bridge_message.h"
#include "shell/gobject_ptr.h"
#include "shell/main_thread.h"
#include "bridge/memory_file.h"
#include "shell/owned_bytes.h"

namespace velkor::shell {

PageSender::PageSender(WebKitWebView* view) { g_weak_ref_init(&view_, view); }

PageSender::~PageSender() { g_weak_ref_clear(&view_); }

void PageSender::send_reply(std::uint32_t call_id, CommandReply reply) {
  switch (reply.kind) {
    case CommandReply::Kind::null:
      send(call_id, bridge::reply_null, "", {});
      break;
    case CommandReply::Kind::json:
      send(call_id, bridge::reply_json, reply.value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), {});
      break;
    case CommandReply::Kind::bytes:
      if (reply.bytes.size() >= bridge::fd_payload_min_bytes && send_in_memory_file(call_id, reply.bytes)) break;
      send(call_id, bridge::reply_bytes, "", std::move(reply.bytes));
      break;
    case CommandReply::Kind::error:
      send(call_id, bridge::reply_error, reply.error, {});
      break;
  }
}

ChannelSink PageSender::channel_sink() {
  return [this, generation = page_generation_](std::uint32_t channel_id, nlohmann::json message) {
    auto text = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    post_to_main_thread([this, generation, channel_id, text = std::move(text)] {
      if (generation == page_generation_) send(channel_id, bridge::channel_message, text, {});
    });
  };
}

bool PageSender::send_in_memory_file(std::uint32_t id, const std::vector<std::uint8_t>& bytes) {
  GObjectPtr<WebKitWebView> view{static_cast<WebKitWebView*>(g_weak_ref_get(&view_))};
  if (!view) return true;  // the window is gone; nobody is waiting
  GObjectPtr<GUnixFDList> fds{files_.fill(bytes.data(), bytes.size())};
  if (!fds) return false;
  const std::string count = std::to_string(bytes.size());
  GVariant* params = g_variant_new("(uys@ay)", id, bridge::reply_bytes_fd, count.c_str(), byte_array_variant_taking({}));
  webkit_web_view_send_message_to_page(
      view.get(), webkit_user_message_new_with_fd_list(bridge::reply_message_name, params, fds.get()), nullptr,
      nullptr, nullptr);
  return true;
}

void PageSender::return_memory_file(GUnixFDList* fds) {
  GObjectPtr<WebKitWebView> view{static_cast<WebKitWebView*>(g_weak_ref_get(&view_))};
  GObjectPtr<GUnixFDList> file{bridge::first_file_of(fds)};
  if (!view || !file) return;
  webkit_web_view_send_message_to_page(
      view.get(), webkit_user_message_new_with_fd_list(bridge::recycle_message_name, nullptr, file.get()), nullptr,
      nullptr, nullptr);
}

void PageSender::send(std::uint32_t id, unsigned char kind, const std::string& text, std::vector<std::uint8_t> bytes) {
  GObjectPtr<WebKitWebView> view{static_cast<WebKitWebView*>(g_weak_ref_get(&view_))};
  if (!view) return;  // the window is gone; nobody is waiting
  GVariant* params = g_variant_new("(uys@ay)", id, kind, text.c_str(), byte_array_variant_taking(std::move(bytes)));
  webkit_web_view_send_message_to_page(view.get(), webkit_user_message_new(bridge::reply_message_name, params),
                                       nullptr, nullptr, nullptr);
}

}  // namespace velkor::shell
