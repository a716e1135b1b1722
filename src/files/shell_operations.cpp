/*
 * Turns the page's five granted shell calls into checked work: dialog options are parsed from the
 * JSON payload into a DialogRequest, and file calls go to the FileHandles table. show_dialog
 * allows one dialog at a time. When that dialog closes, it admits the picked path to the scope as
 * readable or savable before replying with it. page_replaced closes the old page's handles and
 * raises a generation counter, so a dialog closing for an earlier page answers null and admits
 * nothing.
 */
#include "files/shell_operations.h"

#include <utility>

#include "files/utf8.h"

namespace velkor {

namespace {

// Limits on what the page may put in dialog options; the error texts below repeat these numbers,
// so they must change together.
constexpr std::size_t max_filters = 16;
constexpr std::size_t max_extensions = 32;
constexpr std::size_t max_extension_length = 16;
constexpr std::size_t max_filter_name_length = 200;
constexpr std::size_t max_file_name_length = 255;

constexpr std::string_view not_utf8_text = "The picked path cannot be used: its name is not valid UTF-8";

using Json = nlohmann::json;

// Every options error is invalid_input and names the command the page called.
Error bad_options(std::string_view name, std::string_view reason) {
  return Error{ErrorCode::invalid_input,
               "invalid args `options` for command `" + std::string(name) + "`: " + std::string(reason)};
}

// The page sends the dialog's options as a nested object; absent means defaults.
Result<Json> options_of(std::string_view name, const CommandPayload& payload) {
  const auto* object = std::get_if<Json>(&payload);
  if (object == nullptr) return bad_options(name, "the IPC call used a bytes payload");
  const auto found = object->find("options");
  // Missing or null options give an empty object, so every option takes its default.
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
      // An extension such as "wav" passes; "*.wav", "tar.gz" or a 17-character word is refused,
      // and the whole request with it.
      bool plain = !text.empty() && text.size() <= max_extension_length;
      for (char c : text) plain = plain && is_extension_char(c);
      if (!plain) return bad_options(name, "an extension is 1 to 16 letters, digits, '-', '_' or '+'");
      filter.extensions.push_back(text);
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

// Only a JSON true counts as set; a string "true", a 1 or any other value reads as false.
bool flag(const Json& options, const char* key) {
  const auto found = options.find(key);
  return found != options.end() && found->is_boolean() && found->get<bool>();
}

Result<DialogRequest> open_request(std::string_view name, const CommandPayload& payload) {
  auto options = options_of(name, payload);
  if (!options) return options.error();
  // A request for several files or for a folder is refused rather than narrowed to one file.
  if (flag(*options, "multiple") || flag(*options, "directory")) {
    return Error{ErrorCode::invalid_input, one_file_only_text};
  }
  auto filters = filters_of(name, *options);
  if (!filters) return filters.error();
  return DialogRequest{DialogRequest::Kind::open, {}, std::move(filters.value())};
}

// Only the proposed file's name is taken: where the dialog starts is the desktop's choice, not
// the page's.
Result<DialogRequest> save_request(std::string_view name, const CommandPayload& payload) {
  auto options = options_of(name, payload);
  if (!options) return options.error();
  auto filters = filters_of(name, *options);
  if (!filters) return filters.error();
  std::string proposed;
  const auto found = options->find("defaultPath");
  if (found != options->end() && !found->is_null()) {
    if (!found->is_string()) return bad_options(name, "defaultPath must be a string");
    const auto& path = found->get_ref<const std::string&>();
    // Keeps what follows the last slash: "/home/a/Take.velkor" proposes "Take.velkor", "Take"
    // stays "Take", and "dir/" proposes nothing.
    proposed = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    // "." and ".." are not file names, so the dialog starts with an empty name instead.
    if (proposed == "." || proposed == "..") proposed.clear();
    // The 255-byte limit is checked after the folder part is cut off, so a long folder path does
    // not count against it.
    if (proposed.size() > max_file_name_length) return bad_options(name, "defaultPath names too long a file");
  }
  return DialogRequest{DialogRequest::Kind::save, std::move(proposed), std::move(filters.value())};
}

template <typename T>
CommandReply failure_of(const Result<T>& result) {
  return CommandReply::failure(result.error());
}

}  // namespace

std::string not_allowed_text(std::string_view name) {
  return std::string(name) + " not allowed by the permission list";
}

ShellOperations::ShellOperations(PickedPaths& scope, FileDialogs& dialogs)
    : scope_(scope), dialogs_(dialogs), handles_(scope) {}

void ShellOperations::open_dialog(CommandContext& context, CommandArgs& args, ReplyFn reply) {
  auto request = open_request(args.command(), args.payload());
  if (!request) return reply(failure_of(request));
  // The bodies are static, so they reach the shared state through the context; reply is handed on
  // and called once the dialog closes or is refused.
  context.shell_operations->show_dialog(std::move(request.value()), std::move(reply));
}

void ShellOperations::save_dialog(CommandContext& context, CommandArgs& args, ReplyFn reply) {
  auto request = save_request(args.command(), args.payload());
  if (!request) return reply(failure_of(request));
  context.shell_operations->show_dialog(std::move(request.value()), std::move(reply));
}

// Write, append, create and truncate are not granted; asking for any of them is refused rather
// than quietly opening for reading.
CommandReply ShellOperations::open_file(CommandContext& context, CommandArgs& args) {
  auto options = options_of(args.command(), args.payload());
  if (!options) return failure_of(options);
  // Any one of these keys set to true refuses the whole open; all other keys are ignored.
  for (const char* key : {"write", "append", "create", "createNew", "truncate"}) {
    if (flag(*options, key)) return CommandReply::failure(std::string(read_only_text));
  }
  // The scope check, the regular-file checks and the limit on open files all happen inside
  // FileHandles::open.
  auto handle = context.shell_operations->handles_.open(args.string("path"));
  return handle ? CommandReply::json(handle.value()) : failure_of(handle);
}

CommandReply ShellOperations::read_file(CommandContext& context, CommandArgs& args) {
  const std::uint64_t length = args.u64("len");
  // This check also runs here, before the 64-bit length is narrowed to size_t, so a huge value
  // cannot wrap into an accepted one.
  if (length == 0 || length > max_read_bytes) return CommandReply::failure(std::string(read_length_text));
  auto bytes = context.shell_operations->handles_.read(args.u32("rid"), static_cast<std::size_t>(length));
  return bytes ? CommandReply::raw(std::move(bytes.value())) : failure_of(bytes);
}

CommandReply ShellOperations::close_file(CommandContext& context, CommandArgs& args) {
  return reply_of(context.shell_operations->handles_.close(args.u32("rid")));
}

// The generation is raised before the dialog is closed, so its callback, whenever it runs, sees a
// newer page and admits nothing.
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
  // weak_from_this needs the object to be owned by a shared_ptr; the callback keeps only a weak
  // reference and the generation of the page that asked.
  dialogs_.show(std::move(request), [weak = weak_from_this(), for_save, generation = page_generation_,
                                     reply = std::move(reply)](DialogOutcome outcome) {
    const auto self = weak.lock();
    if (!self) return;  // the window that asked is gone, and with it whoever awaited the answer
    // The flag is cleared before any reply, so after every outcome the page may open its next
    // dialog.
    self->dialog_open_ = false;
    if (!outcome) return reply(CommandReply::failure(outcome.error()));
    // A cancel, or a pick that arrives for a replaced page, answers null and admits nothing.
    if (!outcome.value() || generation != self->page_generation_) return reply(CommandReply::json(nullptr));
    const std::string& path = *outcome.value();
    if (!is_valid_utf8(path)) return reply(CommandReply::failure(std::string(not_utf8_text)));
    // The scope refuses a relative path, and that refusal is reported as a file not on this
    // computer.
    const bool admitted = for_save ? self->scope_.admit_for_save(path) : self->scope_.admit_for_read(path);
    if (!admitted) return reply(CommandReply::failure(std::string(not_local_text)));
    reply(CommandReply::json(path));
  });
}

}  // namespace velkor
