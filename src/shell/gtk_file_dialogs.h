#pragma once
// The desktop's open and save dialogs for the page's shell operations: modal to the main window,
// one filter per call's role, overwrite confirmation on save.

#include <functional>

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
  void finish(DialogOutcome outcome);

  GtkWindow* parent_;
  GObjectPtr<GtkFileChooserNative> dialog_;
  std::function<void(DialogOutcome)> done_;
};

}  // namespace velkor::shell
