#pragma once
// What a command answers: exactly one reply per call.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "velkor/result.h"

namespace velkor {

struct CommandReply {
  enum class Kind { null, json, bytes, error };

  Kind kind = Kind::null;
  nlohmann::json value;             // Kind::json
  std::vector<std::uint8_t> bytes;  // Kind::bytes, sent to the page as an ArrayBuffer
  std::string error;                // Kind::error, the page's promise rejects with this text

  static CommandReply null() { return {}; }
  static CommandReply json(nlohmann::json v) {
    CommandReply r;
    r.kind = Kind::json;
    r.value = std::move(v);
    return r;
  }
  static CommandReply raw(std::vector<std::uint8_t> b) {
    CommandReply r;
    r.kind = Kind::bytes;
    r.bytes = std::move(b);
    return r;
  }
  static CommandReply failure(std::string text) {
    CommandReply r;
    r.kind = Kind::error;
    r.error = std::move(text);
    return r;
  }
  static CommandReply failure(const Error& error) { return failure(error.text); }
};

// Null for a call that succeeded, otherwise its error.
inline CommandReply reply_of(const Result<void>& result) {
  return result ? CommandReply::null() : CommandReply::failure(result.error());
}

}  // namespace velkor
