// The host's file choosers: the save dialog of the dialog service and the
// chooser of the page's file inputs. Both are file chooser dialogs of the
// host's own (the dialog GtkFileChooserNative shows where there is no
// portal), so that a close can tell a choice already made. GTK answers a
// press of Open or Save only after its own checks of the chosen name,
// measured 325-640 ms after the press (a key press shows the button pressed
// for 250 ms first), and a dialog hidden meanwhile drops the press. A close
// leaves a chooser pressed that recently on screen until it answers, and
// cancels the others (settle_file_choosers).
#include <algorithm>
#include <memory>

#include "platform_internal.h"

namespace kestrune {

// A chooser on screen, until it answers.
struct FileChooser {
  Platform* platform;
  GtkWidget* dialog;
  GtkWidget* accept;  // its Open or Save button
  ChooserAnswer answer;
  gint64 pressed_at = 0;  // monotonic time of the latest press of `accept`, 0 for none
};

namespace {

// How long after a press of Open or Save a close waits for the chooser's
// answer: GTK's checks took at most 640 ms; one that asks again (a folder
// was chosen and opened) gives no answer at all.
constexpr gint64 press_answered_within_us = 2 * G_USEC_PER_SEC;

bool answering(const FileChooser& c) {
  return c.pressed_at && g_get_monotonic_time() - c.pressed_at < press_answered_within_us;
}

void pressed(GtkWidget*, gpointer data) { static_cast<FileChooser*>(data)->pressed_at = g_get_monotonic_time(); }

// The chooser's one answer: the chosen files, or none for a cancel.
void finish(FileChooser* chooser, std::vector<std::string> files) {
  std::unique_ptr<FileChooser> c(chooser);
  Platform& p = *c->platform;
  std::erase(p.file_choosers, chooser);
  g_signal_handlers_disconnect_by_data(c->accept, chooser);
  g_signal_handlers_disconnect_by_data(c->dialog, chooser);
  gtk_widget_destroy(c->dialog);
  c->answer(std::move(files));
  close_work_done(p);
}

// Every response but Open or Save (Escape, the window's close) is a cancel;
// but a close of its window while a press is being answered is let pass:
// the choice made is carried out.
void responded(GtkDialog* dialog, gint response, gpointer data) {
  if (response == GTK_RESPONSE_DELETE_EVENT && answering(*static_cast<FileChooser*>(data))) return;
  std::vector<std::string> files;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* n = names; n; n = n->next) files.emplace_back(static_cast<const char*>(n->data));
    g_slist_free_full(names, g_free);
  }
  finish(static_cast<FileChooser*>(data), std::move(files));
}

gboolean keep_answering(GtkWidget*, GdkEvent*, gpointer data) { return answering(*static_cast<FileChooser*>(data)); }

// Once the program is closing, replacing a file is not asked (the question
// would run a loop of its own under the close): the chooser asks for a name
// again, and the close cancels it.
GtkFileChooserConfirmation confirm_overwrite(GtkFileChooser*, gpointer data) {
  return static_cast<FileChooser*>(data)->platform->close_state == CloseState::open
             ? GTK_FILE_CHOOSER_CONFIRMATION_CONFIRM
             : GTK_FILE_CHOOSER_CONFIRMATION_SELECT_AGAIN;
}

gboolean presses_due(gpointer data) {
  auto& p = *static_cast<Platform*>(data);
  if (p.close_state == CloseState::waiting) settle_file_choosers(p);
  close_work_done(p);
  return G_SOURCE_REMOVE;
}

// --- the page's file inputs ------------------------------------------------

bool same_files(const std::vector<std::string>& files, const gchar* const* selected) {
  size_t i = 0;
  for (; selected && selected[i]; ++i)
    if (i >= files.size() || files[i] != selected[i]) return false;
  return i == files.size();
}

// The chooser of a file input, as the web view's own runs it. A choice of
// other files than the input holds reaches the page as a change of the
// input, and is counted (see Platform::file_choices_given).
gboolean run_page_chooser(WebKitWebView* view, WebKitFileChooserRequest* request, gpointer data) {
  auto& p = *static_cast<Platform*>(data);
  if (p.close_state != CloseState::open) {
    webkit_file_chooser_request_cancel(request);
    return TRUE;
  }
  const bool several = webkit_file_chooser_request_get_select_multiple(request);
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkFileChooser* chooser =
      new_file_chooser(several ? "Select Files" : "Select File", GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : p.main_window,
                       GTK_FILE_CHOOSER_ACTION_OPEN);
  gtk_file_chooser_set_select_multiple(chooser, several);
  if (GtkFileFilter* filter = webkit_file_chooser_request_get_mime_types_filter(request))
    gtk_file_chooser_set_filter(chooser, filter);
  const gchar* const* selected = webkit_file_chooser_request_get_selected_files(request);
  if (selected && selected[0]) gtk_file_chooser_select_filename(chooser, selected[0]);
  g_object_ref(request);
  run_file_chooser(p, chooser, [&p, request](std::vector<std::string> files) {
    if (files.empty()) {
      webkit_file_chooser_request_cancel(request);
    } else {
      if (!same_files(files, webkit_file_chooser_request_get_selected_files(request))) ++p.file_choices_given;
      std::vector<const gchar*> names;
      for (const std::string& f : files) names.push_back(f.c_str());
      names.push_back(nullptr);
      webkit_file_chooser_request_select_files(request, names.data());
    }
    g_object_unref(request);
  });
  return TRUE;
}

}  // namespace

GtkFileChooser* new_file_chooser(const char* title, GtkWindow* parent, GtkFileChooserAction action) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new(title, parent, action, "_Cancel", GTK_RESPONSE_CANCEL,
                                                  action == GTK_FILE_CHOOSER_ACTION_SAVE ? "_Save" : "_Open",
                                                  GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  return GTK_FILE_CHOOSER(dialog);
}

void run_file_chooser(Platform& p, GtkFileChooser* chooser, ChooserAnswer answer) {
  GtkWidget* dialog = GTK_WIDGET(chooser);
  GtkWidget* accept = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  auto* c = new FileChooser{&p, dialog, accept, std::move(answer)};
  p.file_choosers.push_back(c);
  // A key press activates the button, a click clicks it.
  g_signal_connect(accept, "activate", G_CALLBACK(pressed), c);
  g_signal_connect(accept, "clicked", G_CALLBACK(pressed), c);
  g_signal_connect(dialog, "response", G_CALLBACK(responded), c);
  // Runs after the dialog's own handler, which answers a close of its
  // window (see responded), and keeps the window while a press is answered.
  g_signal_connect(dialog, "delete-event", G_CALLBACK(keep_answering), c);
  g_signal_connect(dialog, "confirm-overwrite", G_CALLBACK(confirm_overwrite), c);
  gtk_window_present(GTK_WINDOW(dialog));
}

void connect_file_choosers(Platform& p, WebKitWebView* view) {
  g_signal_connect(view, "run-file-chooser", G_CALLBACK(run_page_chooser), &p);
}

void settle_file_choosers(Platform& p) {
  gint64 due = 0;
  const std::vector<FileChooser*> open = p.file_choosers;  // each answer takes its chooser off the list
  for (FileChooser* c : open) {
    if (answering(*c))
      due = std::max(due, c->pressed_at + press_answered_within_us);
    else
      finish(c, {});
  }
  if (due) g_timeout_add(static_cast<guint>((due - g_get_monotonic_time()) / 1000 + 1), presses_due, &p);
}

bool file_choice_on_its_way(const Platform& p) {
  return std::any_of(p.file_choosers.begin(), p.file_choosers.end(),
                     [](const FileChooser* c) { return answering(*c); });
}

bool answering_chooser(const Platform& p, GtkWidget* window) {
  return std::any_of(p.file_choosers.begin(), p.file_choosers.end(),
                     [window](const FileChooser* c) { return c->dialog == window && answering(*c); });
}

}  // namespace kestrune
