// Closing the main window, by the window manager or by a signal to end
// (SIGTERM as at logout, SIGINT as Ctrl+C, SIGHUP as a closed terminal): the
// windows go at once, and the program ends only once the page's saves in
// flight and the changes on their way to one have been answered and the
// host's own file writes and the downloads in flight are done, so that a
// change sent just before the close reaches the disk however slow its save
// is, and a file being written for the user is made whole. A save or a
// download that fails meanwhile brings the window back with the page's
// notice instead. From the start of the close until the data file can no
// longer change the program holds the data folder, so that a program started
// meanwhile loads the data file only once those saves are written. A
// terminal sends its signals to the whole process group, the web engine's
// processes included: those processes start with the signals blocked, so
// that they live on until the program ends.
#include <glib-unix.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <memory>

#include "data_store.h"
#include "platform_internal.h"
#include "test_seams.h"

namespace kestrune {

namespace {

// Longest wait for the work in flight before the program ends all the same:
// well within what a logout allows a program that is asked to end.
constexpr guint close_wait_ms = 60000;
// How long the downloads that the bound cancels get to let go of their files.
constexpr guint cancel_wait_ms = 1000;
// How often the hold of the data folder, or the end of another program's, is looked for.
constexpr guint hold_retry_ms = 20;
constexpr guint ending_poll_ms = 50;

// Asked of the page: a promise that resolves once no save or change is on its
// way, with false when one of those saves failed.
constexpr const char* saves_settled_call = "return typeof savesSettled === 'function' ? savesSettled() : null;";
// Told to the page whose load waits for a program that is ending.
constexpr const char* load_waits_call =
    "if (typeof loadWaitsForClosingProgram === 'function') loadWaitsForClosingProgram();";

// The signals that end the program as a close of its window does.
constexpr int ending_signals[] = {SIGTERM, SIGINT, SIGHUP};

sigset_t ending_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : ending_signals) sigaddset(&set, signal);
  return set;
}

void end_close(Platform& p) {
  if (p.close_state == CloseState::closed) return;
  p.close_state = CloseState::closed;
  gtk_widget_destroy(GTK_WIDGET(p.main_window));  // its destroy ends the event loop
}

bool downloads_in_flight(const Platform& p) { return !p.downloads.empty() || p.download_retries > 0; }

bool host_work_in_flight(const Platform& p) {
  return !p.bridge_calls.empty() || seam_saves_held() > 0 || !p.file_writes.empty() || downloads_in_flight(p);
}

// A bridge call that can still change the data file once it is carried.
bool data_file_call_in_flight(const Platform& p) {
  return seam_saves_held() > 0 || std::any_of(p.bridge_calls.begin(), p.bridge_calls.end(), changes_data_file);
}

// Once the data file can no longer change, the data folder is let go: a
// program started meanwhile need not wait for the file writes and downloads.
void let_go_when_data_settled(Platform& p) {
  if (p.close_state == CloseState::open || !p.page_saves_settled || data_file_call_in_flight(p)) return;
  p.data_folder_let_go = true;
  p.data_folder_hold = Fd();
}

void end_when_done(Platform& p) {
  let_go_when_data_settled(p);
  if (p.close_state == CloseState::waiting && p.page_saves_settled && !host_work_in_flight(p)) end_close(p);
}

void show_windows_again(Platform& p);

void page_answered(GObject* view, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  // Only a plain false says a save failed; a page that cannot answer is not waited for.
  const bool save_failed = value && jsc_value_is_boolean(value) && !jsc_value_to_boolean(value);
  if (value) g_object_unref(value);
  if (error) g_error_free(error);
  auto& p = *static_cast<Platform*>(data);
  if (save_failed && p.close_state == CloseState::waiting) return show_windows_again(p);
  p.page_saves_settled = true;
  end_when_done(p);
}

gboolean cancels_over(gpointer data) {
  auto& p = *static_cast<Platform*>(data);
  cut_downloads(p);  // any that have not let go yet
  end_close(p);
  return G_SOURCE_REMOVE;
}

// The bound is reached: what is still being written leaves nothing behind.
// A write's new file goes (the earlier file stays as it was); the downloads
// are cancelled and their files removed, and the program ends once they have
// let go of them.
gboolean wait_over(gpointer data) {
  auto& p = *static_cast<Platform*>(data);
  p.close_bound = 0;
  if (p.close_state != CloseState::waiting) return G_SOURCE_REMOVE;
  p.close_state = CloseState::cutting;
  for (const FileWriteInFlight& write : p.file_writes) write.file.remove();
  if (!downloads_in_flight(p)) {
    end_close(p);
    return G_SOURCE_REMOVE;
  }
  cut_downloads(p);
  g_timeout_add(cancel_wait_ms, cancels_over, &p);
  return G_SOURCE_REMOVE;
}

// Every window of the program goes from the screen; the event loop runs on.
void hide_windows(Platform& p) {
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next) {
    if (!gtk_widget_get_visible(GTK_WIDGET(w->data))) continue;
    p.hidden_windows.push_back(GTK_WIDGET(g_object_ref(w->data)));
    gtk_widget_hide(GTK_WIDGET(w->data));
  }
  g_list_free(windows);
}

// Whether a window is still one of the program's: a dialog that ended while
// it was hidden (a print dialog's run ends when it is hidden) is destroyed.
bool still_open(GtkWidget* window) {
  GList* windows = gtk_window_list_toplevels();
  const bool open = g_list_find(windows, window) != nullptr;
  g_list_free(windows);
  return open;
}

// A save or a download failed while the close waited: the program goes on,
// its windows that are still open back with the page's notice of the
// failure, and a close from then on begins anew.
void show_windows_again(Platform& p) {
  p.close_state = CloseState::open;
  if (p.close_bound) g_source_remove(p.close_bound);
  p.close_bound = 0;
  p.data_folder_hold = Fd();
  for (GtkWidget* window : p.hidden_windows) {
    if (still_open(window)) gtk_widget_show(window);
    g_object_unref(window);
  }
  p.hidden_windows.clear();
  gtk_window_present(p.main_window);
}

// Takes the data folder until the data file can no longer change; tried
// again while another program that is ending has it.
gboolean hold_folder(gpointer data) {
  auto& p = *static_cast<Platform*>(data);
  if (p.close_state == CloseState::open || p.close_state == CloseState::closed || p.data_folder_let_go ||
      p.data_folder_hold.valid())
    return G_SOURCE_REMOVE;
  p.data_folder_hold = hold_data_folder();
  return p.data_folder_hold.valid() ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

// Quirk: a GTK window closes, and the event loop ends, the moment the close
// is asked for, and WebKitGTK has no way to hold a close until the page's own
// asynchronous work is done (beforeunload cannot wait for a promise). So the
// host hides the windows, asks the page itself through a function of its
// store, and ends the program on the answer once its own work is done too,
// at most close_wait_ms later. An open script dialog blocks the page's
// scripts, so it is dismissed first.
void close_when_saves_settle(Platform& p) {
  if (p.close_state != CloseState::open) return;
  p.close_state = CloseState::waiting;
  p.page_saves_settled = false;
  p.data_folder_let_go = false;
  if (hold_folder(&p) == G_SOURCE_CONTINUE) g_timeout_add(hold_retry_ms, hold_folder, &p);
  dismiss_script_dialogs(p);
  hide_windows(p);
  p.close_bound = g_timeout_add(seam_close_wait_ms(close_wait_ms), wait_over, &p);
  webkit_web_view_call_async_javascript_function(p.main_view, saves_settled_call, -1, nullptr, nullptr, nullptr,
                                                 nullptr, page_answered, &p);
}

gboolean close_requested(GtkWidget*, GdkEvent*, gpointer data) {
  seam_trace("close asked by the window");
  close_when_saves_settle(*static_cast<Platform*>(data));
  return TRUE;  // the window is destroyed once the work in flight is done
}

gboolean terminate_requested(gpointer data) {
  seam_trace("close asked by a signal");
  close_when_saves_settle(*static_cast<Platform*>(data));
  return G_SOURCE_CONTINUE;
}

// The ending signals that have arrived are read off the descriptor; one
// close for them all.
gboolean ending_signals_arrived(gint fd, GIOCondition, gpointer data) {
  signalfd_siginfo info;
  while (::read(fd, &info, sizeof info) == sizeof info) {
    g_autofree char* line = g_strdup_printf("signal %u from pid %u", info.ssi_signo, info.ssi_pid);
    seam_trace(line);
  }
  return terminate_requested(data);
}

// Waits for the end of the programs that are ending, at most as long as one
// of them can take, then runs on all the same.
struct EndingWait {
  std::function<void()> then;
  gint64 give_up_at;
};

gboolean look_for_end(gpointer data) {
  auto* wait = static_cast<EndingWait*>(data);
  if (data_folder_held() && g_get_monotonic_time() < wait->give_up_at) return G_SOURCE_CONTINUE;
  wait->then();
  return G_SOURCE_REMOVE;
}

}  // namespace

void block_ending_signals() {
  const sigset_t set = ending_signal_set();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// The ending signals stay blocked (see block_ending_signals) and are read
// from a signalfd in the event loop. Their handlers take one that reaches a
// thread which does not block it (a library's thread may clear its mask),
// and replace an ignoring disposition inherited from the starting shell;
// where no signalfd can be made, the signals are unblocked again in this
// thread and the handlers take them all.
void close_after_pending_saves(Platform& p) {
  g_signal_connect(p.main_window, "delete-event", G_CALLBACK(close_requested), &p);
  for (const int signal : ending_signals) g_unix_signal_add(signal, terminate_requested, &p);
  const sigset_t set = ending_signal_set();
  const int fd = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  if (fd >= 0)
    g_unix_fd_add(fd, G_IO_IN, ending_signals_arrived, &p);
  else
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void bring_windows_back(Platform& p) {
  if (p.close_state == CloseState::waiting) show_windows_again(p);
}

void close_work_done(Platform& p) { end_when_done(p); }

void after_ending_programs(WebKitWebView* view, std::function<void()> then) {
  if (!data_folder_held()) return then();
  if (view) webkit_web_view_evaluate_javascript(view, load_waits_call, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  constexpr gint64 bound_us = gint64{close_wait_ms + cancel_wait_ms} * 1000 + G_USEC_PER_SEC;
  auto* wait = new EndingWait{std::move(then), g_get_monotonic_time() + bound_us};
  g_timeout_add_full(G_PRIORITY_DEFAULT, ending_poll_ms, look_for_end, wait,
                     [](gpointer w) { delete static_cast<EndingWait*>(w); });
}

}  // namespace kestrune
