/*
 * Checks a call's payload against the command's ArgSpec list and stores each value under its key
 * in a CommandArgs, which bodies then read back through typed accessors. read_arguments walks the
 * specs in order, finds each key in the JSON object, and converts it by kind with read_whole,
 * read_f32 or parse_channel_id. It stops at the first failure, with a message built by
 * argument_error around invalid_type or invalid_value. The payload itself is moved into the
 * result, so raw-body commands can still reach it.
 */
#include "commands/command_args.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>

namespace velkor {

namespace {

using nlohmann::json;

constexpr std::string_view channel_prefix = "__CHANNEL__:";

// How a mismatched value is named in a reason: "string \"10\"", "integer `-1`", ...
std::string describe(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "boolean `" + value.dump() + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case json::value_t::number_float: return "floating point `" + value.dump() + "`";
    case json::value_t::string: return "string " + value.dump();
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "value";
  }
}

// invalid_type is for a JSON value of the wrong kind; invalid_value is for the right kind outside
// the allowed range.
std::string invalid_type(const json& value, std::string_view expected) {
  return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

std::string invalid_value(const json& value, std::string_view expected) {
  return "invalid value: " + describe(value) + ", expected " + std::string(expected);
}

// Whole numbers only as the JSON reader stores them: a number written with a fraction or an
// exponent arrives as a float and is refused even when its value is whole.
Result<std::uint64_t> read_whole(const json& value, std::uint64_t max, std::string_view expected) {
  if (value.is_number_unsigned()) {
    auto n = value.get<std::uint64_t>();
    // For u32, 4294967296 is above the maximum and is refused as an invalid value, not as a type
    // error.
    if (n > max) return Error{ErrorCode::invalid_input, invalid_value(value, expected)};
    return n;
  }
  // A negative number is kept as a signed integer, so it reaches this branch and is refused: -1
  // gives "invalid value: integer `-1`, expected u32".
  if (value.is_number_integer()) {
    auto n = value.get<std::int64_t>();
    if (n < 0 || static_cast<std::uint64_t>(n) > max) {
      return Error{ErrorCode::invalid_input, invalid_value(value, expected)};
    }
    return static_cast<std::uint64_t>(n);
  }
  // Anything else fails as a wrong type, 3.0 included: "invalid type: floating point `3.0`,
  // expected u32".
  return Error{ErrorCode::invalid_input, invalid_type(value, expected)};
}

Result<float> read_f32(const json& value) {
  if (!value.is_number()) return Error{ErrorCode::invalid_input, invalid_type(value, "f32")};
  // Reading as a double first accepts integers too; 1e39 fits a double but becomes infinity as a
  // float and is refused below.
  auto n = static_cast<float>(value.get<double>());
  // A value past the float range would turn into infinity; refuse it here rather than hand a
  // body a number it never expects.
  if (!std::isfinite(n)) return Error{ErrorCode::invalid_input, invalid_value(value, "a finite f32")};
  return n;
}

std::optional<std::uint32_t> parse_channel_id(std::string_view text) {
  if (!text.starts_with(channel_prefix)) return std::nullopt;
  auto digits = text.substr(channel_prefix.size());
  if (digits.empty()) return std::nullopt;
  std::uint32_t id = 0;
  // An id past the u32 range makes from_chars report out of range, so "__CHANNEL__:4294967296" is
  // refused like a malformed id, while "__CHANNEL__:7" yields 7.
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  // from_chars accepts no sign or blank, so only plain decimal digits get this far.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return id;
}

std::string argument_error(std::string_view command, std::string_view key, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(reason);
}

}  // namespace

void Channel::send(nlohmann::json message) const {
  // Without a sink the message is dropped.
  if (sink_) sink_(id_, std::move(message));
}

template <typename T>
const T& CommandArgs::get(std::string_view key) const {
  // A linear scan where the first pair with the key decides, so a key listed twice in a table is
  // always read back with its first kind.
  for (const auto& [name, value] : values_) {
    if (name != key) continue;
    if (const T* v = std::get_if<T>(&value)) return *v;
    throw std::logic_error("argument " + std::string(key) + " was read as another kind");
  }
  throw std::logic_error("argument " + std::string(key) + " was not read for this command");
}

std::uint32_t CommandArgs::u32(std::string_view key) const { return get<std::uint32_t>(key); }
std::uint64_t CommandArgs::u64(std::string_view key) const { return get<std::uint64_t>(key); }
float CommandArgs::f32(std::string_view key) const { return get<float>(key); }
bool CommandArgs::boolean(std::string_view key) const { return get<bool>(key); }
const std::string& CommandArgs::string(std::string_view key) const { return get<std::string>(key); }
const Channel& CommandArgs::channel(std::string_view key) const { return get<Channel>(key); }

Result<CommandArgs> read_arguments(std::string_view command, std::span<const ArgSpec> args,
                                   CommandPayload payload, const ChannelSink& channels) {
  CommandArgs out;
  // The payload lives in the result so payload() and raw_body() still reach it after the read;
  // `object` below points into this moved copy, not into the argument.
  out.payload_ = std::move(payload);
  out.command_ = command;
  // Null when the page sent a raw body.
  const json* object = std::get_if<json>(&out.payload_);

  for (const ArgSpec& arg : args) {
    switch (arg.kind) {
      case ArgKind::none:
      case ArgKind::raw_body:
        continue;  // not read from the payload's members
      default:
        break;
    }
    const auto fail = [&](std::string_view reason) {
      return Error{ErrorCode::invalid_input, argument_error(command, arg.key, reason)};
    };
    // Checked inside the loop, so a raw body fails only for a command that has at least one key to
    // read.
    if (!object) {
      return fail("command " + std::string(command) + " expected a value for key " + std::string(arg.key) +
                  " but the IPC call used a bytes payload");
    }
    const json* member = nullptr;
    // A payload that is JSON but not an object, such as an array, has no members and reports the
    // key as missing.
    if (object->is_object()) {
      if (auto it = object->find(arg.key); it != object->end()) member = &*it;
    }
    if (!member) {
      return fail("command " + std::string(command) + " missing required key " + std::string(arg.key));
    }
    const json& value = *member;

    switch (arg.kind) {
      case ArgKind::u32: {
        auto n = read_whole(value, std::numeric_limits<std::uint32_t>::max(), "u32");
        if (!n) return fail(n.error().text);
        // The cast cannot lose bits because read_whole already capped the value at the u32
        // maximum.
        out.values_.emplace_back(arg.key, static_cast<std::uint32_t>(n.value()));
        break;
      }
      case ArgKind::u64: {
        auto n = read_whole(value, std::numeric_limits<std::uint64_t>::max(), "u64");
        if (!n) return fail(n.error().text);
        out.values_.emplace_back(arg.key, n.value());
        break;
      }
      case ArgKind::f32: {
        auto n = read_f32(value);
        if (!n) return fail(n.error().text);
        out.values_.emplace_back(arg.key, n.value());
        break;
      }
      case ArgKind::boolean:
        if (!value.is_boolean()) return fail(invalid_type(value, "a boolean"));
        out.values_.emplace_back(arg.key, value.get<bool>());
        break;
      case ArgKind::string:
        if (!value.is_string()) return fail(invalid_type(value, "a string"));
        out.values_.emplace_back(arg.key, value.get<std::string>());
        break;
      case ArgKind::channel: {
        std::optional<std::uint32_t> id;
        if (value.is_string()) id = parse_channel_id(value.get_ref<const std::string&>());
        if (!id) {
          // A string is shown as written and anything else as its JSON text, so the number 5
          // appears as `5`.
          std::string shown = value.is_string() ? value.get<std::string>() : value.dump();
          return fail("invalid channel value `" + shown + "`, expected a string in the `__CHANNEL__:ID` format");
        }
        out.values_.emplace_back(arg.key, Channel(*id, channels));
        break;
      }
      default:
        break;
    }
  }
  // Reached only when every key in `args` was found and converted.
  return out;
}

}  // namespace velkor
