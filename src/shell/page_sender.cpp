/*
 * Turns command replies and channel messages into "(uys@ay)" user messages for the page's web
 * view. A shared Target holds the view weakly along with the page generation. Channel sinks
 * capture that Target and the generation current when they were made, post to the main thread, and
 * drop messages once page_replaced has moved the generation on. Byte replies of at least
 * fd_payload_min_bytes travel in a memory file from files_, with their size as text.
 * return_memory_file and keep_memory_file pass used files back across the boundary for reuse.
 */
#include "shell/page_sender.h"

#include <utility>

#include "bridge/bridge_message.h"
#include "shell/main_thread.h"
#include "shell/owned_bytes.h"

namespace velkor::shell {

namespace {

// One "velkor-reply" message to the view, if it still exists; nobody waits on a closed window.
void send(const GObjectWeak<WebKitWebView>& weak_view, std::uint32_t id, unsigned char kind, const std::string& text,
          std::vector<std::uint8_t> bytes) {
  // lock yields null once the view has been destroyed.
  const GObjectPtr<WebKitWebView> view = weak_view.lock();
  if (!view) return;
  // The GVariant is floating and is taken over by the new user message.
  GVariant* params = g_variant_new("(uys@ay)", id, kind, text.c_str(), byte_array_variant_taking(std::move(bytes)));
  webkit_web_view_send_message_to_page(view.get(), webkit_user_message_new(bridge::reply_message_name, params),
                                       nullptr, nullptr, nullptr);
}

std::string json_text(const nlohmann::json& value) {
  // Compact output with no indentation; non-ASCII stays as UTF-8, and invalid UTF-8 becomes U+FFFD
  // instead of throwing.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

PageSender::PageSender(WebKitWebView* view) : target_(std::make_shared<Target>(view)) {}

void PageSender::send_reply(std::uint32_t call_id, CommandReply reply) {
  switch (reply.kind) {
    case CommandReply::Kind::null:
      send(target_->view, call_id, bridge::reply_null, "", {});
      break;
    case CommandReply::Kind::json:
      send(target_->view, call_id, bridge::reply_json, json_text(reply.value), {});
      break;
    case CommandReply::Kind::bytes:
      // Inline bytes are the fallback: they are sent when the reply is small, or when
      // send_in_memory_file returns false because no file could be filled.
      if (reply.bytes.size() >= bridge::fd_payload_min_bytes && send_in_memory_file(call_id, reply.bytes)) break;
      send(target_->view, call_id, bridge::reply_bytes, "", std::move(reply.bytes));
      break;
    case CommandReply::Kind::error:
      send(target_->view, call_id, bridge::reply_error, reply.error, {});
      break;
  }
}

ChannelSink PageSender::channel_sink() {
  // Example: a sink made at generation 3 keeps sending until page_replaced raises the count to 4,
  // after which its messages are dropped.
  return [target = target_, generation = target_->page_generation](std::uint32_t channel_id, nlohmann::json message) {
    // The JSON is serialised on the calling thread, while the generation is compared on the main
    // thread, the only thread that changes it.
    post_to_main_thread([target, generation, channel_id, text = json_text(message)] {
      if (generation == target->page_generation) send(target->view, channel_id, bridge::channel_message, text, {});
    });
  };
}

bool PageSender::send_in_memory_file(std::uint32_t id, const std::vector<std::uint8_t>& bytes) {
  const GObjectPtr<WebKitWebView> view = target_->view.lock();
  // Returning true keeps the caller from falling back to the inline send as well.
  if (!view) return true;  // the window is gone; nobody is waiting
  const GObjectPtr<GUnixFDList> fds = files_.fill(bytes.data(), bytes.size());
  if (!fds) return false;
  // The size travels as decimal text, e.g. "5000000", and the byte array stays empty.
  const std::string count = std::to_string(bytes.size());
  GVariant* params = g_variant_new("(uys@ay)", id, bridge::reply_bytes_fd, count.c_str(), byte_array_variant_taking({}));
  webkit_web_view_send_message_to_page(
      view.get(), webkit_user_message_new_with_fd_list(bridge::reply_message_name, params, fds.get()), nullptr,
      nullptr, nullptr);
  return true;
}

void PageSender::return_memory_file(GUnixFDList* fds) {
  const GObjectPtr<WebKitWebView> view = target_->view.lock();
  const GObjectPtr<GUnixFDList> file = bridge::first_file_of(fds);
  // Nothing is returned when the view is gone or the list carries no file.
  if (!view || !file) return;
  webkit_web_view_send_message_to_page(
      view.get(), webkit_user_message_new_with_fd_list(bridge::recycle_message_name, nullptr, file.get()), nullptr,
      nullptr, nullptr);
}

}  // namespace velkor::shell
