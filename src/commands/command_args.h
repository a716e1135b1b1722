#pragma once
// Reads a command's arguments from the page's payload, key by key, in the command's order.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/command_runtime.h"
#include "velkor/result.h"

namespace velkor {

// A JSON object of arguments (an empty object when the page passed nothing), or a raw body.
using CommandPayload = std::variant<nlohmann::json, std::vector<std::uint8_t>>;

enum class ArgKind {
  none,      // ends an argument list
  u32,       // a whole JSON number 0 ..= 4,294,967,295
  u64,       // a whole JSON number 0 ..= 18,446,744,073,709,551,615
  f32,       // any JSON number, rounded to the nearest float
  boolean,   // JSON true or false
  string,    // a JSON string, unchanged
  channel,   // "__CHANNEL__:" followed by the decimal id of a page channel
  raw_body,  // the whole payload; the body itself checks that it is raw
};

struct ArgSpec {
  ArgKind kind = ArgKind::none;
  std::string_view key;
};

// A page channel: messages sent here reach the page's Channel object in order, before the reply
// of the call that carried it.
class Channel {
 public:
  Channel(std::uint32_t id, ChannelSink sink) : id_(id), sink_(std::move(sink)) {}

  std::uint32_t id() const { return id_; }
  void send(nlohmann::json message) const;

 private:
  std::uint32_t id_;
  ChannelSink sink_;
};

// The arguments of one call, read and checked; bodies take them by key.
class CommandArgs {
 public:
  // Each accessor names a key that the command's table entry reads with that kind; asking for
  // anything else is a fault of the table and throws std::logic_error.
  std::uint32_t u32(std::string_view key) const;
  std::uint64_t u64(std::string_view key) const;
  float f32(std::string_view key) const;
  bool boolean(std::string_view key) const;
  const std::string& string(std::string_view key) const;
  const Channel& channel(std::string_view key) const;

  // The whole payload, for commands that take a raw body (the body refuses a JSON object itself)
  // or read a nested object of their own.
  CommandPayload& payload() { return payload_; }
  // The name these arguments were read for, as handed to read_arguments (the command table's own).
  std::string_view command() const { return command_; }
  // The raw body, or nullptr when the page sent a JSON object.
  std::vector<std::uint8_t>* raw_body() { return std::get_if<std::vector<std::uint8_t>>(&payload_); }

 private:
  using Value = std::variant<std::uint32_t, std::uint64_t, float, bool, std::string, Channel>;

  template <typename T>
  const T& get(std::string_view key) const;

  friend Result<CommandArgs> read_arguments(std::string_view command, std::span<const ArgSpec> args,
                                            CommandPayload payload, const ChannelSink& channels);

  std::vector<std::pair<std::string_view, Value>> values_;
  CommandPayload payload_;
  std::string_view command_;
};

// Reads `args` in order. The first key that cannot be read fails the whole call with
// "invalid args `KEY` for command `COMMAND`: REASON"; later keys are not looked at.
Result<CommandArgs> read_arguments(std::string_view command, std::span<const ArgSpec> args,
                                   CommandPayload payload, const ChannelSink& channels);

}  // namespace velkor
