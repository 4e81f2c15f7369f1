// State and helpers shared by the platform's GTK/WebKitGTK sources.
#pragma once

#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform.h"

namespace kestrune {

struct BridgeCall;
struct FileChooser;
// A part of a call's long text that reached the host before the call's head
// (the engine is not known to keep the order of a page's requests): held,
// referenced, until the head comes or the page goes.
struct EarlyPart {
  WebKitURISchemeRequest* request;
  WebKitWebView* view;
  std::string id;
  std::string place;
};

// Where a close of the main window stands (see close_after_pending_saves):
// waiting for the work in flight, cutting what the bound still cuts, closed.
enum class CloseState { open, waiting, cutting, closed };

// A text-file write running off the main thread, and its new file.
struct FileWriteInFlight {
  const void* job;
  StrayFile file;
};

// The @page readings that window.print() posts before it asks to print
// (printing.cpp): the latest one that may still be a print's, when it was
// posted, when the last print was asked for, and whether that print waits.
struct PrintReadings {
  JSCValue* page = nullptr;
  double posted_ms = 0;  // wall-clock milliseconds, as the page's Date.now()
  double asked_ms = 0;
  bool waiting = false;
};

struct Platform {
  AppBuilder builder;
  AppContext ctx;
  FileScope file_scope;  // widened by each file picked in the save dialog
  WebKitWebContext* web = nullptr;
  WebKitUserContentManager* content = nullptr;
  GtkWindow* main_window = nullptr;
  WebKitWebView* main_view = nullptr;
  std::map<WebKitWebView*, std::string> labels;  // window label of every view
  int popup_count = 0;
  std::deque<BridgeCall*> bridge_calls;  // in arrival order, until dispatched
  std::vector<EarlyPart> early_parts;    // parts that came before their call's head
  CloseState close_state = CloseState::open;
  guint close_bound = 0;                   // the close's bound, while it runs
  bool page_saves_settled = false;         // the page has answered that its saves and changes are settled
  Fd data_folder_hold;                     // held from the start of a close (see hold_data_folder)
  bool data_folder_let_go = false;         // the close has let go of it: the data file can no longer change
  std::vector<GtkWidget*> hidden_windows;  // by the close, shown again when a save fails (referenced)
  std::vector<FileWriteInFlight> file_writes;
  std::vector<WebKitDownload*> downloads;  // from their start until they finish (referenced)
  int download_retries = 0;                // downloads to be asked for again shortly
  std::vector<GtkDialog*> script_dialogs;  // the page's alert, confirm and prompt dialogs shown
  PrintReadings print_readings;            // of window.print(), for the print each belongs to

  // The file choosers on screen.
  std::vector<FileChooser*> file_choosers;
  // Choices of files handed to the page's file inputs, each of which the
  // page gets as a change of its input: a close asks the page once it has
  // them all, and not before a choice just pressed has been handed over.
  unsigned file_choices_given = 0;
  bool page_question_waits = false;

  bool has(PlatformService s) const;
};

// Who is calling from a view: a page of the local origin, and its window.
CallOrigin call_origin(const Platform& p, WebKitWebView* view, const char* origin_header);

// Local scheme: the embedded page and the bridge's calls.
void register_local_scheme(Platform& p);
// Answers a request to the local scheme (every answer allows the local origin).
void finish(WebKitURISchemeRequest* request, int status, const std::string& content_type, std::string body,
            const std::vector<std::pair<const char*, const char*>>& extra = {});

// A bridge call's answer as the binding reads it.
struct BridgeReply {
  bool ok = false;
  bool json = false;  // body is JSON text rather than a plain text
  std::string body;
};
using BridgeAnswer = std::function<void(BridgeReply)>;

// Takes a call posted to the bridge's path: reads its body, then dispatches
// it once the calls before it are, and answers it.
void start_bridge_call(Platform& p, WebKitURISchemeRequest* request);
// Whether a call, once carried, can change the data file.
bool changes_data_file(const BridgeCall* call);
// Fails the calls of a view whose parts can no longer come: its web process
// ended, it loads another page, or it is gone.
void watch_bridge_calls(Platform& p, WebKitWebView* view);

// Runs a service command (see route_bridge_call) and answers it.
void run_service_command(Platform& p, const CallOrigin& origin, CommandRequest req, BridgeAnswer answer);

// Link opener: opens an allowed address outside; false when refused.
bool open_outside(const Platform& p, const std::string& url);

// Folders behind the scope variables and the downloads.
ScopeDirs user_scope_dirs();
std::string downloads_dir();

// A close of the main window by the window manager, or SIGTERM, SIGINT or
// SIGHUP, hides the windows at once (a file chooser just pressed answers
// first), holds the data folder until the data file can no longer change,
// and ends the program once the page's saves and changes on their way are
// answered and the host's file writes and the downloads in flight are done
// (a minute at most; what that cuts is removed). When the page's latest
// change is still not on disk after one more save, the windows come back
// instead.
void close_after_pending_saves(Platform& p);
// Tells a waiting close that some of the work it waits for is done.
void close_work_done(Platform& p);
// A failure the page has been told of arrived while the close waited: the
// windows still open come back, and a close from then on begins anew.
void bring_windows_back(Platform& p);
// Runs `then` once no program that is ending holds the data folder: at once,
// or with the event loop running on, for at most that program's own bound,
// the view's page told that its load waits.
void after_ending_programs(WebKitWebView* view, std::function<void()> then);

// Views and windows.
WebKitWebView* create_view(Platform& p, WebKitWebView* related);
void connect_view_signals(Platform& p, WebKitWebView* view);
// The page's alert, confirm and prompt dialogs, shown by the host.
void connect_script_dialogs(Platform& p, WebKitWebView* view);
// Answers every open script dialog as its Cancel (an alert just closes).
void dismiss_script_dialogs(Platform& p);

// File choosers (the save dialog, the page's file inputs' chooser), modal
// to their window: `answer` gets the chosen files, or none for a cancel.
using ChooserAnswer = std::function<void(std::vector<std::string>)>;
GtkFileChooser* new_file_chooser(const char* title, GtkWindow* parent, GtkFileChooserAction action);
void run_file_chooser(Platform& p, GtkFileChooser* chooser, ChooserAnswer answer);
void connect_file_choosers(Platform& p, WebKitWebView* view);
// At a close: a chooser whose Open or Save has just been pressed is left to
// answer (for a short while at most), every other one is cancelled.
void settle_file_choosers(Platform& p);
// Whether a chooser is about to answer a press, and whether a window is its dialog.
bool file_choice_on_its_way(const Platform& p);
bool answering_chooser(const Platform& p, GtkWidget* window);

// Downloads: each one the web context starts gets its file in the Downloads
// folder, and a failure is told to the page.
void connect_downloads(Platform& p);
// Starts the download of a link to one of the page's object URLs whose
// fragment names the file; false for any other address.
bool download_object_url(Platform& p, WebKitWebView* view, const char* uri);
// Cancels the downloads in flight and removes their files; a download that
// starts from now on is cancelled at once.
void cut_downloads(Platform& p);

// The view's window.print() prints on the page setup of the @page reading
// that the page's print_page_script posts first (register_print_page).
void connect_printing(Platform& p, WebKitWebView* view);
std::string print_page_script();
void register_print_page(Platform& p);
// The test host's print under WebDriver, which emits no print signal: the
// view's page with its CSS @page size and margins as the page setup, to the
// test seam's PDF, or without one through the print dialog run by the host
// once the page has been read (outside WebDriver that dialog would leave
// the window stopped; the released program never prints this way).
void print_with_page_css(WebKitWebView* view, WebKitPrintOperation* op);

}  // namespace kestrune
