#pragma once
// The host's end of the command bridge: receives the calls our page sends through the web
// extension, checks the per-launch key and the sending page, and hands each call to the
// dispatcher. Replies go back through PageSender.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <webkit2/webkit2.h>

#include "commands/command_dispatcher.h"
#include "shell/page_sender.h"

namespace velkor::shell {

class CommandBridge {
 public:
  // `page_origin` is our scheme's origin ("velkor://app"); calls from any other page are refused.
  CommandBridge(WebKitWebView* view, CommandDispatcher& dispatcher, PageSender& sender, std::string page_origin);
  ~CommandBridge();
  // Registered as a signal handler at this address.
  CommandBridge(const CommandBridge&) = delete;
  CommandBridge& operator=(const CommandBridge&) = delete;

  // A new document replaced the page: answers and channel messages still due to the old one are
  // dropped, since the new page numbers its calls and channels from 1 again and would take them
  // for its own.
  void page_replaced() {
    ++page_->generation;
    sender_.page_replaced();
  }

 private:
  static gboolean on_message(WebKitWebView* view, WebKitUserMessage* message, gpointer self);
  void handle(WebKitUserMessage* message);
  bool from_our_page() const;

  WebKitWebView* view_;
  CommandDispatcher& dispatcher_;
  PageSender& sender_;
  std::string page_origin_;
  std::string key_;
  gulong handler_id_ = 0;
  // What a pending reply needs, held weakly by it: a reply due after the bridge is gone is dropped.
  struct Page {
    PageSender& sender;
    unsigned generation = 0;
  };
  std::shared_ptr<Page> page_;
  // Large bodies are read here first, then copied into their own vector (see scatter_file).
  std::vector<std::byte> staging_;
};

}  // namespace velkor::shell
