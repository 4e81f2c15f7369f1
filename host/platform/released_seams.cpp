// The seams of the released program: none of them does anything, so it
// allows no automation, shows the real dialogs, prints through the print
// dialog and reads no environment variable of its own.
#include "test_seams.h"

namespace kestrune {

bool seam_automation() { return false; }
void seam_enable_automation(Platform&) {}
std::optional<std::string> seam_save_dialog_answer() { return std::nullopt; }
bool seam_print(WebKitPrintOperation*) { return false; }
bool seam_command(const std::string&, WebKitWebView*, std::string&) { return false; }
std::string seam_user_script() { return ""; }
void seam_register_messages(Platform&) {}
PageCommandHandler seam_slow_saves(Platform&, PageCommandHandler handler) { return handler; }
int seam_saves_held() { return 0; }
void seam_trace(const char*) {}
void seam_watch_view(WebKitWebView*) {}
guint seam_close_wait_ms(guint released) { return released; }
guint seam_print_page_delay_ms() { return 0; }
guint seam_download_hold_ms() { return 0; }

}  // namespace kestrune
