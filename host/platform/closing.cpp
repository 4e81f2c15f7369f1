// Closing the main window, by the window manager or by a signal to end
// (SIGTERM as at logout, SIGINT as Ctrl+C, SIGHUP as a closed terminal): the
// windows go at once, and the program ends only once the page's saves in
// flight and the changes on their way to one have been answered and the
// host's own file writes and the downloads in flight are done, so that a
// change sent just before the close reaches the disk however slow its save
// is, and a file being written for the user is made whole. A choice of a
// file just pressed in a chooser is carried out first. The page saves once
// more a latest change that is not on disk; when that save fails, or a
// download fails meanwhile, the window comes back with the page's notice
// instead. From the start of the close until the data file can no longer
// change the program holds the data folder, so that a program started
// meanwhile loads the data file only once those saves are written. A
// terminal sends its signals to the whole process group, the web engine's
// processes included: those processes start with the signals blocked, so
// that they live on until the program ends.
#include <glib-unix.h>
#include <limits.h>
#include <pthread.h>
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

// Asked of the page, with the count of file choices handed to it: a promise
// that resolves once it has them all and no save or change is on its way,
// with false when the latest change is not on disk (see savesSettled).
constexpr const char* saves_settled_call =
    "return typeof savesSettled === 'function' ? savesSettled(fileChoices) : null;";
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

void ask_page(Platform& p);

void end_when_done(Platform& p) {
  if (p.close_state == CloseState::waiting && p.page_question_waits && !file_choice_on_its_way(p)) ask_page(p);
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

// Every window of the program goes from the screen but a file chooser about
// to answer a press (hidden, it would drop it); the event loop runs on.
void hide_windows(Platform& p) {
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next) {
    if (!gtk_widget_get_visible(GTK_WIDGET(w->data)) || answering_chooser(p, GTK_WIDGET(w->data))) continue;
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
  p.page_question_waits = false;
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

void ask_page(Platform& p) {
  p.page_question_waits = false;
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, "fileChoices", "u", p.file_choices_given);
  webkit_web_view_call_async_javascript_function(p.main_view, saves_settled_call, -1, g_variant_dict_end(&args),
                                                 nullptr, nullptr, nullptr, page_answered, &p);
}

// Quirk: a GTK window closes, and the event loop ends, the moment the close
// is asked for, and WebKitGTK has no way to hold a close until the page's own
// asynchronous work is done (beforeunload cannot wait for a promise). So the
// host hides the windows, asks the page itself through a function of its
// store, and ends the program on the answer once its own work is done too,
// at most close_wait_ms later. An open script dialog blocks the page's
// scripts, so it is dismissed first; a file chooser is cancelled, unless its
// Open or Save was just pressed: the page is asked once that choice is
// carried out (handed to the page, or cancelled if it does not come).
void close_when_saves_settle(Platform& p) {
  if (p.close_state != CloseState::open) return;
  p.close_state = CloseState::waiting;
  p.page_saves_settled = false;
  p.data_folder_let_go = false;
  if (hold_folder(&p) == G_SOURCE_CONTINUE) g_timeout_add(hold_retry_ms, hold_folder, &p);
  dismiss_script_dialogs(p);
  settle_file_choosers(p);
  hide_windows(p);
  p.close_bound = g_timeout_add(seam_close_wait_ms(close_wait_ms), wait_over, &p);
  p.page_question_waits = true;
  end_when_done(p);
}

gboolean close_requested(GtkWidget*, GdkEvent*, gpointer data) {
  seam_trace("close asked by the window");
  close_when_saves_settle(*static_cast<Platform*>(data));
  return TRUE;  // the window is destroyed once the work in flight is done
}

struct EndingSignal {
  Platform* platform;
  int signal;
};

gboolean terminate_requested(gpointer data) {
  const auto* ending = static_cast<const EndingSignal*>(data);
  g_autofree char* line = g_strdup_printf("close asked by a signal (%s)", g_strsignal(ending->signal));
  seam_trace(line);
  close_when_saves_settle(*ending->platform);
  return G_SOURCE_CONTINUE;
}

// The body of the host's signal thread: the one thread of the host's where
// the ending signals are not blocked, so that their handler always has a
// thread to run on. It does nothing else.
void* take_ending_signals(void*) {
  const sigset_t set = ending_signal_set();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  for (;;) ::pause();
}

// Starts the signal thread; false when it cannot be started.
bool start_signal_thread() {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, std::max<size_t>(PTHREAD_STACK_MIN, 64 * 1024));
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const bool started = pthread_create(&thread, &attr, take_ending_signals, nullptr) == 0;
  pthread_attr_destroy(&attr);
  if (started) pthread_setname_np(thread, "kestrune-signal");
  return started;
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

// The ending signals have one road: GLib's handler, whose wake-up reaches
// the event loop through GLib's own thread and starts the close there, once
// for the signals that have come meanwhile. The kernel gives a signal sent
// to the process to one of its threads that does not block it, and runs the
// handler on that thread, whichever it is. Every thread started from this
// one blocks them (block_ending_signals), as do the web engine's processes,
// which is what keeps those alive; the host starts one thread that does not
// (the signal thread), so that the handler always has a thread to run on.
// Library threads may clear their masks: a JavaScriptCore thread, started
// before the window, keeps an empty mask for the whole run (seen at the
// window's start and 5 s later), and it took 10 of 10 SIGINTs sent to the
// group; with its mask filled, the signal thread takes them. The handler
// also replaces an ignoring disposition inherited from the starting shell (a
// background job's SIGINT). Should the signal thread not start, the signals
// are unblocked in this thread instead, and processes the engine starts from
// then on end with a signal sent to the whole group.
void close_after_pending_saves(Platform& p) {
  g_signal_connect(p.main_window, "delete-event", G_CALLBACK(close_requested), &p);
  for (const int signal : ending_signals) g_unix_signal_add(signal, terminate_requested, new EndingSignal{&p, signal});
  if (!start_signal_thread()) {
    const sigset_t set = ending_signal_set();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  }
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
