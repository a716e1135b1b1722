#pragma once
// The shell operations the page may call besides its own commands: the permission list.
//
// Exactly five names are granted: the open and save dialogs, opening and reading a file, and
// closing a handle. Every other "plugin:..." name is refused with one text. A path the user picks
// in a dialog is admitted to the file-system scope (read for the open dialog, save for the save
// dialog); the file operations reach nothing else. The dialogs themselves are the desktop's,
// behind FileDialogs (file_dialogs.h).

#include <memory>
#include <string>
#include <string_view>

#include "commands/command_args.h"
#include "commands/command_reply.h"
#include "commands/command_runtime.h"
#include "commands/command_table.h"
#include "files/file_dialogs.h"
#include "files/file_handles.h"
#include "files/picked_paths.h"

namespace velkor {

inline constexpr std::string_view dialog_busy_text = "Another dialog is already open";
inline constexpr std::string_view one_file_only_text = "The open dialog picks exactly one file";
inline constexpr std::string_view read_only_text = "Files can only be opened for reading";
// "NAME not allowed by the permission list".
std::string not_allowed_text(std::string_view name);

// The state behind the shell operations: the page's open files and its one dialog. The command
// table's shell-operation bodies run against it; tasks and dialogs hold it by a shared or weak
// reference, never by a bare pointer.
class ShellOperations : public std::enable_shared_from_this<ShellOperations> {
 public:
  // File opens and reads run as tasks; dialogs and their replies on the main thread.
  ShellOperations(PickedPaths& scope, FileDialogs& dialogs);
  ShellOperations(const ShellOperations&) = delete;
  ShellOperations& operator=(const ShellOperations&) = delete;

  // Main thread. The page's document was replaced: its handles and its open dialog go with it.
  void page_replaced();

  std::size_t open_files() const { return handles_.open_count(); }

  // The bodies of the five granted operations, listed in the command table.
  static void open_dialog(CommandContext& context, CommandArgs& args, ReplyFn reply);
  static void save_dialog(CommandContext& context, CommandArgs& args, ReplyFn reply);
  static CommandReply open_file(CommandContext& context, CommandArgs& args);
  static CommandReply read_file(CommandContext& context, CommandArgs& args);
  static CommandReply close_file(CommandContext& context, CommandArgs& args);

 private:
  void show_dialog(DialogRequest request, ReplyFn reply);

  PickedPaths& scope_;
  FileDialogs& dialogs_;
  FileHandles handles_;
  bool dialog_open_ = false;
  // Raised by page_replaced, so a dialog closed for an earlier document admits nothing.
  unsigned page_generation_ = 0;
};

}  // namespace velkor
