#include "shell/gtk_file_dialogs.h"

#include <cctype>
#include <string>
#include <memory>
#include <utility>

#include "shell/main_thread.h"

namespace velkor::shell {

namespace {

// GTK 3 matches name patterns case-sensitively; "*.[wW][aA][vV]" also finds "TAKE.WAV".
std::string any_case_pattern(const std::string& extension) {
  std::string pattern = "*.";
  for (char c : extension) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(u));
      pattern += static_cast<char>(std::toupper(u));
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

void add_filters(GtkFileChooser* chooser, const std::vector<DialogFilter>& filters) {
  for (const DialogFilter& filter : filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();  // floating: the chooser takes it
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const std::string& extension : filter.extensions)
      gtk_file_filter_add_pattern(gtk_filter, any_case_pattern(extension).c_str());
    gtk_file_chooser_add_filter(chooser, gtk_filter);
  }
}

}  // namespace

GtkFileDialogs::GtkFileDialogs(GtkWindow* parent) : parent_(parent) {}

GtkFileDialogs::~GtkFileDialogs() {
  done_ = nullptr;
  close();
}

void GtkFileDialogs::show(DialogRequest request, std::function<void(DialogOutcome)> done) {
  const bool save = request.kind == DialogRequest::Kind::save;
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(save ? "Save" : "Open", parent_,
                                  save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_select_multiple(chooser, FALSE);
  if (save) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_current_name(chooser, request.proposed_name.c_str());
  }
  add_filters(chooser, request.filters);
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), this);
  dialog_.reset(dialog);
  done_ = std::move(done);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void GtkFileDialogs::close() {
  if (!dialog_) return;
  // Hiding does not emit a response; answer as a cancel ourselves.
  g_signal_handlers_disconnect_by_data(dialog_.get(), this);
  gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog_.get()));
  finish(DialogOutcome(std::nullopt));
}

void GtkFileDialogs::on_response(GtkNativeDialog* dialog, gint response, gpointer self) {
  auto* dialogs = static_cast<GtkFileDialogs*>(self);
  DialogOutcome outcome(std::nullopt);
  if (response == GTK_RESPONSE_ACCEPT) {
    g_autofree char* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    outcome = path != nullptr ? DialogOutcome(std::string(path)) : Error{ErrorCode::not_allowed, not_local_text};
  }
  g_signal_handlers_disconnect_by_data(dialog, self);
  dialogs->finish(std::move(outcome));
}

void GtkFileDialogs::finish(DialogOutcome outcome) {
  // The dialog object may not be released inside its own signal emission; let the main loop do it.
  if (dialog_) {
    post_to_main_thread([dialog = std::shared_ptr<GtkFileChooserNative>(dialog_.release(), GObjectUnref{})] {});
  }
  auto done = std::exchange(done_, nullptr);
  if (done) done(std::move(outcome));
}

}  // namespace velkor::shell
