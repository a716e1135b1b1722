#pragma once
// The user message that carries replies and channel messages from the host to the page's web
// process (see web_extension/bridge_extension.cpp).

namespace velkor::bridge {

inline constexpr const char* reply_message_name = "velkor-reply";
// Parameters: (call or channel id, kind, text, bytes).
inline constexpr const char* reply_message_type = "(uysay)";

// The page-side object that receives them: window.__velkorBridge.deliver(id, kind, text, bytes).
inline constexpr const char* page_bridge_object = "__velkorBridge";

// Replies of at least this many bytes travel in a memory file instead of the message: WebKit copies
// message bodies several times on their way, a file descriptor it only passes along.
inline constexpr unsigned long fd_reply_min_bytes = 64 * 1024;

enum ReplyKind : unsigned char {
  reply_null = 'n',
  reply_json = 'j',      // text is JSON
  reply_error = 'e',     // text is the error the call rejects with
  reply_bytes = 'b',     // bytes become a Uint8Array
  reply_bytes_fd = 'f',  // the same, the bytes read from the message's file descriptor; text is their count
  channel_message = 'c', // id is a channel id, text is JSON
};

}  // namespace velkor::bridge
