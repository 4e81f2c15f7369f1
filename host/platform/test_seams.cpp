// Seams of the test-only host. The released program links
// released_seams.cpp instead: it allows no automation, shows the real
// dialogs and reads no environment variable of its own.
#include "test_seams.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "platform_internal.h"

namespace kestrune {

namespace {

WebKitWebView* automation_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<Platform*>(data)->main_view;
}

void automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto& p = *static_cast<Platform*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, p.ctx.config.app_name.c_str());
  const SemanticVersion& v = p.ctx.package.version;
  webkit_application_info_set_version(info, static_cast<guint64>(v.major), static_cast<guint64>(v.minor),
                                      static_cast<guint64>(v.patch));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(automation_view), &p);
}

void print_failed(WebKitPrintOperation*, GError* error, gpointer) {
  std::fprintf(stderr, "kestrune-test: print failed: %s\n", error ? error->message : "?");
}

// The other channel the bridge could use: the arguments posted as an object
// to a script message handler, turned into JSON text on the main thread.
gboolean carry_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  g_autofree char* json = jsc_value_to_json(value, 0);
  g_autofree char* answer = g_strdup_printf("carried %zu", json ? std::strlen(json) : 0);
  JSCValue* text = jsc_value_new_string(jsc_value_get_context(value), answer);
  webkit_script_message_reply_return_value(reply, text);
  g_object_unref(text);
  return TRUE;
}

// The test page's messages: "load" (its load event is reported), "close"
// (the main window is asked to close as the window manager's close does),
// "terminate" (the process is sent SIGTERM, as at logout). The page sends
// them at the moment it chooses, with no test driver in between.
void test_message(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer data) {
  g_autofree char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(message));
  if (g_strcmp0(text, "close") == 0) {
    gtk_window_close(static_cast<Platform*>(data)->main_window);
    return;
  }
  if (g_strcmp0(text, "terminate") == 0) {
    ::kill(::getpid(), SIGTERM);
    return;
  }
  std::printf("kestrune-test: page load event\n");
  std::fflush(stdout);
}

// The first line of the file a test variable names, or nothing when the
// variable is not set.
std::optional<std::string> first_line_of(const char* variable) {
  const char* file = std::getenv(variable);
  if (!file) return std::nullopt;
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// The handler that held saves go to once their time is up, the platform
// whose close waits for them, and how many are held.
PageCommandHandler handler_after_hold = nullptr;
Platform* platform_of_held = nullptr;
int saves_held = 0;

gboolean release_save(gpointer data) {
  std::unique_ptr<CommandRequest> req(static_cast<CommandRequest*>(data));
  handler_after_hold(std::move(*req));
  --saves_held;
  close_work_done(*platform_of_held);
  return G_SOURCE_REMOVE;
}

// Milliseconds written as text (a negative count is none), or `otherwise`
// when there is no text.
guint milliseconds(const char* text, guint otherwise) {
  return text ? static_cast<guint>(std::max(0, std::atoi(text))) : otherwise;
}

// The milliseconds in the file that KESTRUNE_TEST_SAVE_DELAY names; 0 when
// it is empty.
guint save_delay_ms() {
  const auto line = first_line_of("KESTRUNE_TEST_SAVE_DELAY");
  return milliseconds(line ? line->c_str() : nullptr, 0);
}

// Holds a save for save_delay_ms() with the event loop running on: the host
// has the call, and writes the document only once the time is up.
bool hold_save(CommandRequest req) {
  const guint delay = req.name == "save_app_data" ? save_delay_ms() : 0;
  if (delay == 0) return handler_after_hold(std::move(req));
  ++saves_held;
  g_timeout_add(delay, release_save, new CommandRequest(std::move(req)));
  return true;
}

}  // namespace

bool seam_automation() { return std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr; }

void seam_enable_automation(Platform& p) {
  webkit_web_context_set_automation_allowed(p.web, TRUE);
  g_signal_connect(p.web, "automation-started", G_CALLBACK(automation_started), &p);
}

std::optional<std::string> seam_save_dialog_answer() { return first_line_of("KESTRUNE_TEST_SAVE_ANSWER"); }

bool seam_print(WebKitPrintOperation* op) {
  const char* dir = std::getenv("KESTRUNE_TEST_PRINT_DIR");
  if (!dir) return false;
  static int count = 0;
  const std::string path = std::string(dir) + "/print-" + std::to_string(++count) + ".pdf";
  g_autofree gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  GtkPrintSettings* settings = gtk_print_settings_new();
  gtk_print_settings_set_printer(settings, "Print to File");
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
  webkit_print_operation_set_print_settings(op, settings);
  g_signal_connect(op, "failed", G_CALLBACK(print_failed), nullptr);
  std::printf("kestrune-test: printing to %s\n", path.c_str());
  std::fflush(stdout);
  webkit_print_operation_print(op);
  g_object_unref(settings);
  return true;
}

bool seam_command(const std::string& name, WebKitWebView* view, std::string& answer) {
  if (name == "kestrune_test_carry") {
    answer = "carried";
    return true;
  }
  if (name == "kestrune_test_print" && view) {
    WebKitPrintOperation* op = webkit_print_operation_new(view);
    print_with_page_css(view, op);
    g_object_unref(op);
    answer = "printing";
    return true;
  }
  return false;
}

// Quirk: WebKitGTK emits no "print" signal for window.print() in a view
// controlled by automation, so under WebDriver the page prints through
// the bridge's test command instead.
const char* print_under_automation_script() {
  return "window.print = function () { window.__KESTRUNE__.core.invoke('kestrune_test_print'); };";
}

std::string seam_user_script() {
  std::string script =
      "window.addEventListener('load', function () {"
      " window.webkit.messageHandlers.kestruneTest.postMessage('load'); });";
  if (seam_automation()) script += print_under_automation_script();
  return script;
}

void seam_register_messages(Platform& p) {
  g_signal_connect(p.content, "script-message-received::kestruneTest", G_CALLBACK(test_message), &p);
  webkit_user_content_manager_register_script_message_handler(p.content, "kestruneTest");
  g_signal_connect(p.content, "script-message-with-reply-received::kestruneCarry", G_CALLBACK(carry_message), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(p.content, "kestruneCarry", nullptr);
}

PageCommandHandler seam_slow_saves(Platform& p, PageCommandHandler handler) {
  if (!std::getenv("KESTRUNE_TEST_SAVE_DELAY")) return handler;
  handler_after_hold = handler;
  platform_of_held = &p;
  return hold_save;
}

int seam_saves_held() { return saves_held; }

void seam_trace(const char* what) {
  std::printf("kestrune-test: %s\n", what);
  std::fflush(stdout);
}

namespace {

void web_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
  seam_trace(reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "web process crashed"
             : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "web process over its memory limit"
                                                                  : "web process ended by the program");
}

}  // namespace

void seam_watch_view(WebKitWebView* view) {
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(web_process_ended), nullptr);
}

guint seam_close_wait_ms(guint released) { return milliseconds(std::getenv("KESTRUNE_TEST_CLOSE_WAIT_MS"), released); }

guint seam_download_hold_ms() { return milliseconds(std::getenv("KESTRUNE_TEST_DOWNLOAD_HOLD_MS"), 0); }

guint seam_print_page_delay_ms() { return milliseconds(std::getenv("KESTRUNE_TEST_PRINT_PAGE_DELAY_MS"), 0); }

}  // namespace kestrune
