/*
 * Drives one GTK native open or save chooser at a time for the page. show builds the chooser,
 * stores the outcome callback in done_ and returns; the answer comes later through on_response. A
 * save name that gets an extension here may first open a replace question, whose answer either
 * finishes or shows the chooser again. Every path ends in finish, which releases the chooser
 * through the main loop and calls done_ at most once; close ends an open chooser as a cancel.
 */
#include "shell/gtk_file_dialogs.h"

#include <cctype>
#include <string>
#include <memory>
#include <utility>

#include "files/save_name.h"
#include "shell/main_thread.h"

namespace velkor::shell {

namespace {

// GTK 3 matches name patterns case-sensitively; "*.[wW][aA][vV]" also finds "TAKE.WAV".
std::string any_case_pattern(const std::string& extension) {
  // Letters become bracketed pairs and everything else is copied as is: "mp3" gives "*.[mM][pP]3".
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
  // Emptied first, so the cancel that close reports reaches no callback.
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
  // Kept for on_response: on save, the chosen name is completed against these filters.
  saving_ = save;
  filters_ = std::move(request.filters);
  // dialog_ takes the reference from gtk_file_chooser_native_new; finish gives it up.
  dialog_.reset(dialog);
  done_ = std::move(done);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void GtkFileDialogs::close() {
  close_question();
  // With no chooser open nothing is pending, so nothing is reported.
  if (!dialog_) return;
  // Hiding does not emit a response; answer as a cancel ourselves.
  g_signal_handlers_disconnect_by_data(dialog_.get(), this);
  gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog_.get()));
  finish(DialogOutcome(std::nullopt));
}

void GtkFileDialogs::on_response(GtkNativeDialog* dialog, gint response, gpointer self) {
  auto* dialogs = static_cast<GtkFileDialogs*>(self);
  // Any response other than accept, such as cancel or closing the window, leaves this empty
  // outcome, meaning cancelled.
  DialogOutcome outcome(std::nullopt);
  if (response == GTK_RESPONSE_ACCEPT) {
    g_autofree char* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    // A chosen file with no local path gives no filename and is refused.
    if (path == nullptr) {
      outcome = Error{ErrorCode::not_allowed, not_local_text};
    } else if (!dialogs->saving_) {
      outcome = DialogOutcome(std::string(path));
    } else {
      // For example, "/home/u/take" with a first filter for "wav" becomes "/home/u/take.wav"; a
      // name typed with an extension stays as it was.
      std::string completed = with_default_extension(path, dialogs->filters_);
      // The dialog asked before replacing a file of the name as typed; a name completed here is
      // asked about here.
      if (completed != path && g_file_test(completed.c_str(), G_FILE_TEST_EXISTS)) {
        // The chooser stays connected and done_ stays pending until the question is answered.
        return dialogs->ask_to_replace(std::move(completed), path);
      }
      outcome = DialogOutcome(std::move(completed));
    }
  }
  // Disconnected before finishing, so no later response from this chooser reaches this object.
  g_signal_handlers_disconnect_by_data(dialog, self);
  dialogs->finish(std::move(outcome));
}

// Asks in the words and with the buttons of GTK's own question, in the desktop's language.
void GtkFileDialogs::ask_to_replace(std::string path, std::string typed) {
  g_autofree char* name = g_filename_display_basename(path.c_str());
  g_autofree char* folder = g_path_get_dirname(path.c_str());
  g_autofree char* folder_name = g_filename_display_basename(folder);
  // The message ids must match GTK's own, double spaces included, for the "gtk30" domain to find
  // their translations.
  g_autofree char* text =
      g_strdup_printf(g_dgettext("gtk30", "A file named “%s” already exists.  Do you want to replace it?"), name);
  GtkWidget* question = gtk_message_dialog_new(parent_, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                               GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", text);
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(question),
      g_dgettext("gtk30", "The file already exists in “%s”.  Replacing it will overwrite its contents."), folder_name);
  gtk_dialog_add_button(GTK_DIALOG(question), g_dgettext("gtk30", "_Cancel"), GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(question), g_dgettext("gtk30", "_Replace"), GTK_RESPONSE_ACCEPT);
  // Cancel is the default, so pressing Enter does not overwrite the file.
  gtk_dialog_set_default_response(GTK_DIALOG(question), GTK_RESPONSE_CANCEL);
  gtk_window_set_title(GTK_WINDOW(question), "Save");
  question_ = question;
  // If GTK destroys the question, for example along with its parent, question_ is cleared and
  // close_question then does nothing.
  g_object_add_weak_pointer(G_OBJECT(question), reinterpret_cast<gpointer*>(&question_));
  replaced_ = std::move(path);
  typed_ = std::move(typed);
  g_signal_connect(question, "response", G_CALLBACK(on_replace_answer), this);
  gtk_widget_show(question);
}

void GtkFileDialogs::on_replace_answer(GtkDialog*, gint response, gpointer self) {
  auto* dialogs = static_cast<GtkFileDialogs*>(self);
  // The question goes on any answer, whether replace, cancel or a closed window.
  dialogs->close_question();
  // Without a chooser there is no request left to answer.
  if (!dialogs->dialog_) return;
  if (response == GTK_RESPONSE_ACCEPT) {
    g_signal_handlers_disconnect_by_data(dialogs->dialog_.get(), self);
    // replaced_ is handed over and left empty in one step.
    return dialogs->finish(DialogOutcome(std::exchange(dialogs->replaced_, {})));
  }
  // Declined: back to the dialog with the name as typed, as after GTK's own question.
  auto* chooser = GTK_FILE_CHOOSER(dialogs->dialog_.get());
  g_autofree char* folder = g_path_get_dirname(dialogs->typed_.c_str());
  g_autofree char* name = g_path_get_basename(dialogs->typed_.c_str());
  // The chooser is still connected to on_response, so the user's next choice goes through the same
  // checks again.
  gtk_file_chooser_set_current_folder(chooser, folder);
  gtk_file_chooser_set_current_name(chooser, name);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialogs->dialog_.get()));
}

void GtkFileDialogs::close_question() {
  if (question_ == nullptr) return;
  // The weak pointer and handler are removed before the destroy, so destroying the window neither
  // writes to question_ nor reaches on_replace_answer.
  GtkWidget* question = std::exchange(question_, nullptr);
  g_object_remove_weak_pointer(G_OBJECT(question), reinterpret_cast<gpointer*>(&question_));
  g_signal_handlers_disconnect_by_data(question, this);
  gtk_widget_destroy(question);
}

void GtkFileDialogs::finish(DialogOutcome outcome) {
  // The dialog object may not be released inside its own signal emission; let the main loop do it.
  if (dialog_) {
    // A shared_ptr because std::function needs a copyable capture; the last unref comes when the
    // main loop frees the closure after running it.
    post_to_main_thread([dialog = std::shared_ptr<GtkFileChooserNative>(dialog_.release(), GObjectUnref{})] {});
  }
  // done_ is emptied before the call, so a callback that calls show again stores a new callback
  // that this call does not clear.
  auto done = std::exchange(done_, nullptr);
  if (done) done(std::move(outcome));
}

}  // namespace velkor::shell
