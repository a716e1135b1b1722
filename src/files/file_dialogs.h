#pragma once
// The desktop's open and save dialogs as the shell operations see them: what a dialog is asked
// for and what it ends with. The GTK shell implements FileDialogs; tests put a fake behind it.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velkor/result.h"

namespace velkor {

inline constexpr std::string_view not_local_text = "Only files on this computer can be picked";

struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot: "wav"
};

struct DialogRequest {
  enum class Kind { open, save };
  Kind kind = Kind::open;
  std::string proposed_name;  // save only: the file name the dialog starts with
  std::vector<DialogFilter> filters;
};

// What a dialog ends with: the picked absolute path, nothing when the user cancelled, or an
// error when the pick cannot be used.
using DialogOutcome = Result<std::optional<std::string>>;

// The desktop's file dialogs. `show` returns at once; `done` runs on the main thread when the
// dialog closes. `close` ends an open dialog as cancelled.
class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  virtual void show(DialogRequest request, std::function<void(DialogOutcome)> done) = 0;
  virtual void close() = 0;
};

}  // namespace velkor
