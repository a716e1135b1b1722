#include "files/shell_operations.h"

#include <array>
#include <exception>
#include <utility>

namespace velkor {

namespace {

constexpr std::string_view dialog_open = "plugin:dialog|open";
constexpr std::string_view dialog_save = "plugin:dialog|save";
constexpr std::string_view fs_open = "plugin:fs|open";
constexpr std::string_view fs_read = "plugin:fs|read";
constexpr std::string_view resources_close = "plugin:resources|close";

constexpr std::size_t max_filters = 16;
constexpr std::size_t max_extensions = 32;
constexpr std::size_t max_extension_length = 16;
constexpr std::size_t max_filter_name_length = 200;
constexpr std::size_t max_file_name_length = 255;

constexpr std::string_view not_utf8_text = "The picked path cannot be used: its name is not valid UTF-8";

using Json = nlohmann::json;

Error bad_options(std::string_view name, std::string_view reason) {
  return Error{ErrorCode::invalid_input, "invalid args `options` for command `" + std::string(name) + "`: " + std::string(reason)};
}

// The page sends the dialog's options as a nested object; absent means defaults.
Result<Json> options_of(std::string_view name, const CommandPayload& payload) {
  const auto* object = std::get_if<Json>(&payload);
  if (object == nullptr) return bad_options(name, "the IPC call used a bytes payload");
  const auto found = object->find("options");
  if (found == object->end() || found->is_null()) return Json::object();
  if (!found->is_object()) return bad_options(name, "expected an object");
  return *found;
}

bool is_extension_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '+';
}

// Extensions become the dialog's name patterns, so they are plain words: no wildcards, no dots.
Result<std::vector<DialogFilter>> filters_of(std::string_view name, const Json& options) {
  std::vector<DialogFilter> filters;
  const auto found = options.find("filters");
  if (found == options.end() || found->is_null()) return filters;
  if (!found->is_array() || found->size() > max_filters)
    return bad_options(name, "filters must be a list of at most 16 filters");
  for (const Json& entry : *found) {
    if (!entry.is_object()) return bad_options(name, "a filter must be an object");
    const auto label = entry.find("name");
    const auto extensions = entry.find("extensions");
    if (label == entry.end() || !label->is_string() || label->get_ref<const std::string&>().size() > max_filter_name_length)
      return bad_options(name, "a filter needs a name of at most 200 bytes");
    if (extensions == entry.end() || !extensions->is_array() || extensions->empty() ||
        extensions->size() > max_extensions)
      return bad_options(name, "a filter needs 1 to 32 extensions");
    DialogFilter filter{label->get<std::string>(), {}};
    for (const Json& extension : *extensions) {
      if (!extension.is_string()) return bad_options(name, "an extension must be a string");
      const auto& text = extension.get_ref<const std::string&>();
      bool plain = !text.empty() && text.size() <= max_extension_length;
      for (char c : text) plain = plain && is_extension_char(c);
      if (!plain) return bad_options(name, "an extension is 1 to 16 letters, digits, '-', '_' or '+'");
      filter.extensions.push_back(text);
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

bool flag(const Json& options, const char* key) {
  const auto found = options.find(key);
  return found != options.end() && found->is_boolean() && found->get<bool>();
}

Result<DialogRequest> open_request(const CommandPayload& payload) {
  auto options = options_of(dialog_open, payload);
  if (!options) return options.error();
  if (flag(*options, "multiple") || flag(*options, "directory")) return Error{ErrorCode::invalid_input, one_file_only_text};
  auto filters = filters_of(dialog_open, *options);
  if (!filters) return filters.error();
  return DialogRequest{DialogRequest::Kind::open, {}, std::move(filters.value())};
}

// Only the proposed file's name is taken: where the dialog starts is the desktop's choice, not
// the page's.
Result<DialogRequest> save_request(const CommandPayload& payload) {
  auto options = options_of(dialog_save, payload);
  if (!options) return options.error();
  auto filters = filters_of(dialog_save, *options);
  if (!filters) return filters.error();
  std::string proposed;
  const auto found = options->find("defaultPath");
  if (found != options->end() && !found->is_null()) {
    if (!found->is_string()) return bad_options(dialog_save, "defaultPath must be a string");
    const auto& path = found->get_ref<const std::string&>();
    proposed = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    if (proposed == "." || proposed == "..") proposed.clear();
    if (proposed.size() > max_file_name_length) return bad_options(dialog_save, "defaultPath names too long a file");
  }
  return DialogRequest{DialogRequest::Kind::save, std::move(proposed), std::move(filters.value())};
}

bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    char32_t code = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      extra = 1, code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2, code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3, code = c & 0x07;
    } else {
      return false;
    }
    if (i + extra >= text.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    constexpr std::array<char32_t, 4> smallest{0, 0x80, 0x800, 0x10000};
    if (code < smallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

template <typename T>
CommandReply failure_of(const Result<T>& result) {
  return CommandReply::failure(result.error());
}

}  // namespace

std::string not_allowed_text(std::string_view name) {
  return std::string(name) + " not allowed by the permission list";
}

ShellOperations::ShellOperations(PickedPaths& scope, TaskRuntime& runtime, FileDialogs& dialogs)
    : scope_(scope), runtime_(runtime), dialogs_(dialogs), handles_(scope) {}

void ShellOperations::call(std::string_view name, CommandPayload payload, ReplyFn reply) {
  if (name == dialog_open || name == dialog_save) {
    auto request = name == dialog_open ? open_request(payload) : save_request(payload);
    if (!request) return reply(failure_of(request));
    return show_dialog(std::move(request.value()), std::move(reply));
  }
  if (name == fs_open) {
    // Write, append, create and truncate are not granted; asking for any of them is refused
    // rather than quietly opening for reading.
    auto args = read_arguments(name, std::array{ArgSpec{ArgKind::string, "path"}}, payload, {});
    if (!args) return reply(failure_of(args));
    auto options = options_of(name, payload);
    if (!options) return reply(failure_of(options));
    for (const char* key : {"write", "append", "create", "createNew", "truncate"}) {
      if (flag(*options, key)) return reply(CommandReply::failure(std::string(read_only_text)));
    }
    return run_task(
        [this, path = args->string("path")] {
          auto handle = handles_.open(path);
          return handle ? CommandReply::json(handle.value()) : failure_of(handle);
        },
        std::move(reply));
  }
  if (name == fs_read) {
    auto args = read_arguments(name, std::array{ArgSpec{ArgKind::u32, "rid"}, ArgSpec{ArgKind::u64, "len"}},
                               std::move(payload), {});
    if (!args) return reply(failure_of(args));
    const std::uint64_t length = args->u64("len");
    if (length == 0 || length > max_read_bytes) return reply(CommandReply::failure(std::string(read_length_text)));
    return run_task(
        [this, handle = args->u32("rid"), length] {
          auto bytes = handles_.read(handle, static_cast<std::size_t>(length));
          return bytes ? CommandReply::raw(std::move(bytes.value())) : failure_of(bytes);
        },
        std::move(reply));
  }
  if (name == resources_close) {
    auto args = read_arguments(name, std::array{ArgSpec{ArgKind::u32, "rid"}}, std::move(payload), {});
    if (!args) return reply(failure_of(args));
    auto closed = handles_.close(args->u32("rid"));
    return reply(closed ? CommandReply::null() : failure_of(closed));
  }
  reply(CommandReply::failure(not_allowed_text(name)));
}

void ShellOperations::page_replaced() {
  ++page_generation_;
  handles_.close_all();
  if (dialog_open_) dialogs_.close();
}

void ShellOperations::show_dialog(DialogRequest request, ReplyFn reply) {
  // One modal dialog at a time; the page never asks for a second while one is open.
  if (dialog_open_) return reply(CommandReply::failure(std::string(dialog_busy_text)));
  dialog_open_ = true;
  const bool for_save = request.kind == DialogRequest::Kind::save;
  dialogs_.show(std::move(request), [this, for_save, generation = page_generation_,
                                     reply = std::move(reply)](DialogOutcome outcome) {
    dialog_open_ = false;
    if (!outcome) return reply(CommandReply::failure(outcome.error()));
    if (!outcome.value() || generation != page_generation_) return reply(CommandReply::json(nullptr));
    const std::string& path = *outcome.value();
    if (!valid_utf8(path)) return reply(CommandReply::failure(std::string(not_utf8_text)));
    const bool admitted = for_save ? scope_.admit_for_save(path) : scope_.admit_for_read(path);
    if (!admitted) return reply(CommandReply::failure(std::string(not_local_text)));
    reply(CommandReply::json(path));
  });
}

void ShellOperations::run_task(std::function<CommandReply()> work, ReplyFn reply) {
  try {
    runtime_.spawn([work = std::move(work), reply, &runtime = runtime_]() mutable {
      CommandReply result;
      try {
        result = work();
      } catch (const std::exception& e) {
        result = CommandReply::failure(std::string("Shell operation failed: ") + e.what());
      }
      runtime.post_to_main([reply = std::move(reply), result = std::move(result)]() mutable {
        reply(std::move(result));
      });
    });
  } catch (const std::exception& e) {
    reply(CommandReply::failure(std::string("Shell operation could not start: ") + e.what()));
  }
}

}  // namespace velkor
