// Seams of the test-only host: automation, the save dialog's answer,
// printing to a PDF file, saves held slow and the close's longest wait. The
// test host links test_seams.cpp; the released program links
// released_seams.cpp, whose seams do nothing.
#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "platform.h"

namespace kestrune {

struct Platform;

// Whether a WebDriver session drives this run.
bool seam_automation();
void seam_enable_automation(Platform& p);
// The answer to the save dialog: a path, "" for cancel, nothing for no seam.
std::optional<std::string> seam_save_dialog_answer();
// Prints to a PDF file instead of the print dialog; false when not seamed.
bool seam_print(WebKitPrintOperation* op);
// Test-only page commands (a carriage with no host work); true when taken.
bool seam_command(const std::string& name, WebKitWebView* view, std::string& answer);
// Extra script of the test host (reports the page's load event); its
// message handler also takes a close of the main window and a SIGTERM.
std::string seam_user_script();
void seam_register_messages(Platform& p);
// The page-command handler, or one that holds each save for as long as the
// test asks before handing it on (a save slow to arrive, on a busy machine).
// A close waits for the saves held, as for a call still being carried.
PageCommandHandler seam_slow_saves(Platform& p, PageCommandHandler handler);
int seam_saves_held();
// A line on the test host's output saying what happened (why a close began,
// a web process that ended), so that a failed test tells it.
void seam_trace(const char* what);
void seam_watch_view(WebKitWebView* view);
// How long the page's @page reading for window.print() is held before it
// reaches the host (a reading that arrives after the print signal): 0 for none.
guint seam_print_page_delay_ms();
// The longest wait of a close for the page's saves: `released`, or the
// test's shorter one.
guint seam_close_wait_ms(guint released);
// How long a download waits, once its file is taken, before it may be
// written (a download that stalls): 0 for no wait.
guint seam_download_hold_ms();

}  // namespace kestrune
