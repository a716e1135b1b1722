#pragma once
// The desktop's open and save dialogs for the page's shell operations: modal to the main window,
// one filter per call's role, overwrite confirmation on save. A name typed without an extension
// saves with the first filter's one, and replacing a file of that name is asked first too.

#include <functional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "bridge/gobject_ptr.h"
#include "files/file_dialogs.h"

namespace velkor::shell {

class GtkFileDialogs final : public FileDialogs {
 public:
  explicit GtkFileDialogs(GtkWindow* parent);
  // A dialog still open ends without answering: the page that asked is going away too.
  ~GtkFileDialogs() override;
  // Registered as a signal handler at this address.
  GtkFileDialogs(const GtkFileDialogs&) = delete;
  GtkFileDialogs& operator=(const GtkFileDialogs&) = delete;

  void show(DialogRequest request, std::function<void(DialogOutcome)> done) override;
  void close() override;

 private:
  static void on_response(GtkNativeDialog* dialog, gint response, gpointer self);
  static void on_replace_answer(GtkDialog* question, gint response, gpointer self);
  void ask_to_replace(std::string path, std::string typed);
  void close_question();
  void finish(DialogOutcome outcome);

  GtkWindow* parent_;
  GObjectPtr<GtkFileChooserNative> dialog_;
  std::function<void(DialogOutcome)> done_;
  bool saving_ = false;
  std::vector<DialogFilter> filters_;
  // The question whether to replace `replaced_`, while it is open; GTK clears the pointer when the
  // window goes.
  GtkWidget* question_ = nullptr;
  std::string replaced_;
  std::string typed_;  // the path as the user typed it, shown again when they decline
};

}  // namespace velkor::shell
