#pragma once
// Sends replies and channel messages to the page's web process (received by the web extension).
// Replies go out on the main thread; channel messages may be sent from any thread and are queued
// there, so a call's channel messages always arrive before its reply.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <webkit2/webkit2.h>

#include "bridge/gobject_ptr.h"
#include "bridge/memory_file.h"
#include "commands/command_reply.h"
#include "commands/command_runtime.h"

namespace velkor::shell {

class PageSender {
 public:
  explicit PageSender(WebKitWebView* view);
  // Owns the memory files it has lent out.
  PageSender(const PageSender&) = delete;
  PageSender& operator=(const PageSender&) = delete;

  // Main thread only.
  void send_reply(std::uint32_t call_id, CommandReply reply);
  // Main thread: the sink for the channels of a call the current page makes. The sink itself may
  // be called from any thread; its messages are dropped once that page has been replaced, since
  // the new page numbers its channels from 1 again and would take them for its own. Queued
  // messages hold the view weakly and never the sender itself.
  ChannelSink channel_sink();
  // Main thread: a new document replaced the page.
  void page_replaced() { ++target_->page_generation; }

  // Main thread: a memory file of ours that the page has read comes back for reuse.
  void keep_memory_file(GUnixFDList* fds) { files_.keep(fds); }
  // Main thread: sends a memory file of the page's, read here, back to it for reuse.
  void return_memory_file(GUnixFDList* fds);

 private:
  bool send_in_memory_file(std::uint32_t id, const std::vector<std::uint8_t>& bytes);

  // Where messages go, shared with the messages queued for the main thread.
  struct Target {
    explicit Target(WebKitWebView* view) : view(view) {}
    GObjectWeak<WebKitWebView> view;
    unsigned page_generation = 0;  // main thread only
  };

  std::shared_ptr<Target> target_;
  bridge::MemoryFilePool files_;
};

}  // namespace velkor::shell
