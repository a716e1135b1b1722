#pragma once
// The user messages of the command bridge between the host and the page's web process (see
// web_extension/bridge_extension.cpp): calls go up as "velkor-call", replies and channel messages
// come down as "velkor-reply".

namespace velkor::bridge {

inline constexpr const char* call_message_name = "velkor-call";
// Either side sends a memory file back with this message once it has read it (no parameters).
inline constexpr const char* recycle_message_name = "velkor-recycle";
// Parameters: (launch key, call id, command, body kind, byte count, bytes). The key and the command
// travel as byte strings, so a NUL inside them arrives as it was sent.
inline constexpr const char* call_message_type = "(ayuayysay)";

// The function the web extension gives our page for sending calls: window.__velkorPost(call),
// call = {k, id, cmd, json} or {k, id, cmd, body: ArrayBuffer | typed array}.
inline constexpr const char* page_post_function = "__velkorPost";

enum CallBody : unsigned char {
  call_json = 'j',      // the bytes are the JSON text of the arguments object
  call_bytes = 'b',     // the bytes are the raw body
  call_bytes_fd = 'f',  // the raw body is in the message's memory file; the count is its size
};

// The largest body a command accepts (a project chunk of 1 MiB, or JSON arguments); larger ones
// are refused before they are read.
inline constexpr unsigned long max_call_body_bytes = 1024 * 1024;

inline constexpr const char* reply_message_name = "velkor-reply";
// Parameters: (call or channel id, kind, text, bytes).
inline constexpr const char* reply_message_type = "(uysay)";

// The page-side object that receives them: window.__velkorBridge.deliver(id, kind, text, bytes).
inline constexpr const char* page_bridge_object = "__velkorBridge";
// window.__velkorBridge.destination(id): the typed arrays a call's raw reply may be copied into,
// in order, or undefined. Used only when their byte lengths add up to the reply's size exactly.
inline constexpr const char* page_destination_method = "destination";

// Bodies and replies of at least this many bytes travel in a memory file instead of the message:
// WebKit copies message bodies several times on their way, a file descriptor it only passes along.
inline constexpr unsigned long fd_payload_min_bytes = 64 * 1024;

enum ReplyKind : unsigned char {
  reply_null = 'n',
  reply_json = 'j',      // text is JSON
  reply_error = 'e',     // text is the error the call rejects with
  reply_bytes = 'b',     // bytes become a Uint8Array
  reply_bytes_fd = 'f',  // the same, the bytes read from the message's file descriptor; text is their count
  channel_message = 'c', // id is a channel id, text is JSON
  // Only from the web extension to the page: the raw reply was copied into the call's destination
  // arrays (no bytes ride along).
  reply_bytes_into = 'i',
};

}  // namespace velkor::bridge
