#include "shell/script_dialogs.h"

#include <memory>

#include "shell/glib_closure.h"

namespace velkor::shell {

namespace {

// One question of the page, answered exactly once: by the box, or "no" when the box goes with its
// window unanswered.
struct PendingQuestion {
  std::unique_ptr<WebKitScriptDialog, decltype(&webkit_script_dialog_unref)> question;

  void answer(bool agreed) {
    if (!question) return;
    webkit_script_dialog_confirm_set_confirmed(question.get(), agreed);
    webkit_script_dialog_close(question.get());
    question.reset();
  }
  PendingQuestion(PendingQuestion&&) = default;
  explicit PendingQuestion(WebKitScriptDialog* asked)
      : question(webkit_script_dialog_ref(asked), webkit_script_dialog_unref) {}
  ~PendingQuestion() { answer(false); }
};

void forget_question(gpointer data, GClosure*) { glib_destroy_of<PendingQuestion>()(data); }

// Closing the box any other way (Escape, the window frame) answers "no", as Cancel does.
void on_response(GtkDialog* box, int response, gpointer data) {
  handed<PendingQuestion>(data).answer(response == GTK_RESPONSE_OK);
  gtk_widget_destroy(GTK_WIDGET(box));
}

// The box does not run a main loop of its own (no gtk_dialog_run): the page waits for the answer
// while the window keeps painting behind it.
gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* question, gpointer data) {
  if (webkit_script_dialog_get_dialog_type(question) != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
  auto* window = GTK_WINDOW(data);
  GtkWidget* box = gtk_message_dialog_new(window, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                          GTK_MESSAGE_QUESTION, GTK_BUTTONS_OK_CANCEL, "%s",
                                          webkit_script_dialog_get_message(question));
  gtk_window_set_title(GTK_WINDOW(box), gtk_window_get_title(window));
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  const GlibHandoff pending = hand_to_glib(PendingQuestion(question));
  g_signal_connect_data(box, "response", G_CALLBACK(on_response), pending.data, forget_question, GConnectFlags{});
  gtk_widget_show(box);
  return TRUE;
}

}  // namespace

void show_confirm_boxes_as_own(WebKitWebView* view, GtkWindow* window, bool automated) {
  if (automated) return;
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), window);
}

}  // namespace velkor::shell
