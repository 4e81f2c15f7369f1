// The page's alert, confirm and prompt dialogs, shown by the host itself:
// titled with the application's name and modal to the window of the page.
#include <memory>
#include <vector>

#include "platform_internal.h"

namespace kestrune {

namespace {

struct ScriptDialogCall {
  Platform* platform;
  WebKitScriptDialog* script;
  GtkWidget* entry;  // the prompt's text field, else null
};

// The page's answer: OK with the prompt's text, or a cancel (a confirm is
// false, a prompt null).
void answer_script_dialog(WebKitScriptDialog* script, bool ok, const char* text) {
  switch (webkit_script_dialog_get_dialog_type(script)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM: webkit_script_dialog_confirm_set_confirmed(script, ok); break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      if (ok) webkit_script_dialog_prompt_set_text(script, text);
      break;
    case WEBKIT_SCRIPT_DIALOG_ALERT: break;
  }
}

// Every response but OK (Escape, closing the dialog) is a cancel.
void script_dialog_response(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<ScriptDialogCall> call(static_cast<ScriptDialogCall*>(data));
  const bool ok = response == GTK_RESPONSE_OK;
  answer_script_dialog(call->script, ok, ok && call->entry ? gtk_entry_get_text(GTK_ENTRY(call->entry)) : nullptr);
  webkit_script_dialog_close(call->script);
  webkit_script_dialog_unref(call->script);
  std::erase(call->platform->script_dialogs, dialog);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void add_buttons(GtkDialog* dialog, WebKitScriptDialogType type) {
  switch (type) {
    case WEBKIT_SCRIPT_DIALOG_ALERT: gtk_dialog_add_button(dialog, "_OK", GTK_RESPONSE_OK); break;
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      gtk_dialog_add_buttons(dialog, "_Cancel", GTK_RESPONSE_CANCEL, "_OK", GTK_RESPONSE_OK, nullptr);
      break;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      gtk_dialog_add_buttons(dialog, "_Stay on Page", GTK_RESPONSE_CANCEL, "_Leave Page", GTK_RESPONSE_OK, nullptr);
      break;
  }
  gtk_dialog_set_default_response(dialog, GTK_RESPONSE_OK);
}

// The message is shown as text, never as markup. The page waits for the
// answer while the rest of the host goes on. Once the program is closing,
// the page gets a cancel at once, so that it can answer the close.
gboolean show_script_dialog(WebKitWebView* view, WebKitScriptDialog* script, gpointer data) {
  auto& p = *static_cast<Platform*>(data);
  if (p.close_state != CloseState::open) {
    answer_script_dialog(script, false, nullptr);
    return TRUE;
  }
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(script);
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkWidget* dialog =
      gtk_message_dialog_new(GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : p.main_window,
                             static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                             type == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION,
                             GTK_BUTTONS_NONE, "%s", webkit_script_dialog_get_message(script));
  gtk_window_set_title(GTK_WINDOW(dialog), p.ctx.config.app_name.c_str());
  add_buttons(GTK_DIALOG(dialog), type);
  GtkWidget* entry = nullptr;
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
    entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(entry), webkit_script_dialog_prompt_get_default_text(script));
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    gtk_container_add(GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))), entry);
  }
  auto* call = new ScriptDialogCall{&p, webkit_script_dialog_ref(script), entry};
  g_signal_connect(dialog, "response", G_CALLBACK(script_dialog_response), call);
  p.script_dialogs.push_back(GTK_DIALOG(dialog));
  gtk_widget_show_all(dialog);
  if (entry) gtk_widget_grab_focus(entry);
  gtk_window_present(GTK_WINDOW(dialog));
  return TRUE;
}

}  // namespace

void connect_script_dialogs(Platform& p, WebKitWebView* view) {
  g_signal_connect(view, "script-dialog", G_CALLBACK(show_script_dialog), &p);
}

void dismiss_script_dialogs(Platform& p) {
  const std::vector<GtkDialog*> open = p.script_dialogs;  // each response takes its dialog off the list
  for (GtkDialog* dialog : open) gtk_dialog_response(dialog, GTK_RESPONSE_CANCEL);
}

}  // namespace kestrune
