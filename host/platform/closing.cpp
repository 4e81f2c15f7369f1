// Closing the main window, by the window manager or by SIGTERM (as at
// logout): the windows go at once, and the program ends only once the page's
// saves in flight have been answered, so that a change sent just before the
// close reaches the disk however slow its save is.
#include <glib-unix.h>

#include <csignal>

#include "platform_internal.h"
#include "test_seams.h"

namespace kestrune {

namespace {

// Longest wait for the page's saves before the program ends all the same:
// well within what a logout allows a program that is asked to end.
constexpr guint close_wait_ms = 60000;

// Asked of the page: a promise that resolves once no save is in flight.
constexpr const char* saves_settled_call = "return typeof savesSettled === 'function' ? savesSettled() : null;";

void end_close(Platform& p) {
  if (p.close_state == CloseState::closed) return;
  p.close_state = CloseState::closed;
  gtk_widget_destroy(GTK_WIDGET(p.main_window));  // its destroy ends the event loop
}

void page_answered(GObject* view, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value) g_object_unref(value);
  if (error) g_error_free(error);  // a page that cannot answer is not waited for
  end_close(*static_cast<Platform*>(data));
}

gboolean wait_over(gpointer data) {
  end_close(*static_cast<Platform*>(data));
  return G_SOURCE_REMOVE;
}

// Every window of the program goes from the screen; the event loop runs on.
void hide_windows() {
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next) gtk_widget_hide(GTK_WIDGET(w->data));
  g_list_free(windows);
}

// Quirk: a GTK window closes, and the event loop ends, the moment the close
// is asked for, and WebKitGTK has no way to hold a close until the page's own
// asynchronous work is done (beforeunload cannot wait for a promise). So the
// host hides the windows, asks the page itself through a function of its
// store, and ends the program on the answer, at most close_wait_ms later.
// An open script dialog blocks the page's scripts, so it is dismissed first.
void close_when_saves_settle(Platform& p) {
  if (p.close_state != CloseState::open) return;
  p.close_state = CloseState::waiting;
  dismiss_script_dialogs(p);
  hide_windows();
  g_timeout_add(seam_close_wait_ms(close_wait_ms), wait_over, &p);
  webkit_web_view_call_async_javascript_function(p.main_view, saves_settled_call, -1, nullptr, nullptr, nullptr,
                                                 nullptr, page_answered, &p);
}

gboolean close_requested(GtkWidget*, GdkEvent*, gpointer data) {
  close_when_saves_settle(*static_cast<Platform*>(data));
  return TRUE;  // the window is destroyed once the saves have settled
}

gboolean terminate_requested(gpointer data) {
  close_when_saves_settle(*static_cast<Platform*>(data));
  return G_SOURCE_CONTINUE;
}

}  // namespace

void close_after_pending_saves(Platform& p) {
  g_signal_connect(p.main_window, "delete-event", G_CALLBACK(close_requested), &p);
  g_unix_signal_add(SIGTERM, terminate_requested, &p);
}

}  // namespace kestrune
