#pragma once
// The user message that carries replies and channel messages from the host to the page's web
// process (see web_extension/bridge_extension.cpp).

namespace velkor::bridge {

inline constexpr const char* reply_message_name = "velkor-reply";
// Parameters: (call or channel id, kind, text, bytes).
inline constexpr const char* reply_message_type = "(uysay)";

// The page-side object that receives them: window.__velkorBridge.deliver(id, kind, text, bytes).
inline constexpr const char* page_bridge_object = "__velkorBridge";

enum ReplyKind : unsigned char {
  reply_null = 'n',
  reply_json = 'j',      // text is JSON
  reply_error = 'e',     // text is the error the call rejects with
  reply_bytes = 'b',     // bytes become a Uint8Array
  channel_message = 'c', // id is a channel id, text is JSON
};

}  // namespace velkor::bridge
