// Printing of the page, with its CSS @page size and margins as the page setup.
#include "platform_internal.h"
#include "test_seams.h"

namespace kestrune {

namespace {

// The page's own @page rule for print, as { paper (a GTK paper name or empty),
// width, height, landscape, top, right, bottom, left } in points (-1: not
// set), or null when it has none.
constexpr const char* css_page_script = R"js((function () {
  var papers = { letter: 'na_letter', legal: 'na_legal', ledger: 'na_ledger', a3: 'iso_a3', a4: 'iso_a4', a5: 'iso_a5' };
  var units = { in: 72, cm: 72 / 2.54, mm: 72 / 25.4, pt: 1, pc: 12, px: 0.75 };
  var forPrint = function (media) {
    return !media || !media.mediaText || /(^|,)\s*(only\s+)?(all|print)\b/i.test(media.mediaText);
  };
  var found = null;
  var scan = function (rules) {
    for (var i = 0; i < rules.length; i++) {
      var r = rules[i];
      if (r.type === CSSRule.PAGE_RULE && !r.selectorText) found = r;
      else if (r.type === CSSRule.MEDIA_RULE && forPrint(r.media)) scan(r.cssRules);
    }
  };
  for (var s = 0; s < document.styleSheets.length; s++) {
    var sheet = document.styleSheets[s];
    try { if (!sheet.disabled && forPrint(sheet.media)) scan(sheet.cssRules); } catch (e) { /* unreadable sheet */ }
  }
  if (!found) return null;
  var pt = function (text) {
    var m = /^(\d*\.?\d+)(in|cm|mm|pt|pc|px)$/.exec(text.trim().toLowerCase());
    return m ? Number(m[1]) * units[m[2]] : -1;
  };
  var size = found.style.getPropertyValue('size').trim().toLowerCase().split(/\s+/);
  var page = { paper: '', width: -1, height: -1, landscape: size.indexOf('landscape') >= 0 };
  size.forEach(function (word) { if (papers[word]) page.paper = papers[word]; });
  if (!page.paper && size.length === 2 && pt(size[0]) > 0 && pt(size[1]) > 0) {
    page.width = pt(size[0]);
    page.height = pt(size[1]);
  }
  ['top', 'right', 'bottom', 'left'].forEach(function (side) {
    page[side] = pt(found.style.getPropertyValue('margin-' + side));
  });
  return page;
})())js";

double page_number(JSCValue* page, const char* key) {
  JSCValue* v = jsc_value_object_get_property(page, key);
  const double n = jsc_value_is_number(v) ? jsc_value_to_double(v) : -1;
  g_object_unref(v);
  return n;
}

// Makes the page's @page size and margins the operation's page setup.
void apply_css_page(WebKitPrintOperation* op, JSCValue* page) {
  if (!jsc_value_is_object(page)) return;
  GtkPageSetup* current = webkit_print_operation_get_page_setup(op);
  GtkPageSetup* setup = current ? gtk_page_setup_copy(current) : gtk_page_setup_new();
  JSCValue* paper = jsc_value_object_get_property(page, "paper");
  g_autofree char* paper_name = jsc_value_to_string(paper);
  g_object_unref(paper);
  const double width = page_number(page, "width");
  const double height = page_number(page, "height");
  GtkPaperSize* size = nullptr;
  if (paper_name && *paper_name)
    size = gtk_paper_size_new(paper_name);
  else if (width > 0 && height > 0)
    size = gtk_paper_size_new_custom("custom", "Custom", width, height, GTK_UNIT_POINTS);
  if (size) {
    gtk_page_setup_set_paper_size(setup, size);
    gtk_paper_size_free(size);
    JSCValue* landscape = jsc_value_object_get_property(page, "landscape");
    gtk_page_setup_set_orientation(
        setup, jsc_value_to_boolean(landscape) ? GTK_PAGE_ORIENTATION_LANDSCAPE : GTK_PAGE_ORIENTATION_PORTRAIT);
    g_object_unref(landscape);
  }
  const double top = page_number(page, "top"), right = page_number(page, "right");
  const double bottom = page_number(page, "bottom"), left = page_number(page, "left");
  if (top >= 0) gtk_page_setup_set_top_margin(setup, top, GTK_UNIT_POINTS);
  if (right >= 0) gtk_page_setup_set_right_margin(setup, right, GTK_UNIT_POINTS);
  if (bottom >= 0) gtk_page_setup_set_bottom_margin(setup, bottom, GTK_UNIT_POINTS);
  if (left >= 0) gtk_page_setup_set_left_margin(setup, left, GTK_UNIT_POINTS);
  webkit_print_operation_set_page_setup(op, setup);
  g_object_unref(setup);
}

// With the page setup in place: the test seam's PDF, else the print dialog
// run by the host. Lets go of the reference taken by print_with_page_css (a
// print that runs holds its own until it has finished).
void css_page_read(GObject* source, GAsyncResult* result, gpointer data) {
  auto* view = WEBKIT_WEB_VIEW(source);
  auto* op = static_cast<WebKitPrintOperation*>(data);
  JSCValue* page = webkit_web_view_evaluate_javascript_finish(view, result, nullptr);
  if (page) {
    apply_css_page(op, page);
    g_object_unref(page);
  }
  if (!seam_print(op)) {
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    webkit_print_operation_run_dialog(op, GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr);
  }
  g_object_unref(op);
}

// Wall-clock milliseconds: one clock with the page's Date.now().
double now_ms() { return static_cast<double>(g_get_real_time()) / 1000; }

// A reading posted before the last print was asked for is that print's: it
// is kept while that print waits for it, and dropped once the print has gone
// on without it. A reading posted later is the next print's.
void take_page_reading(Platform& p, JSCValue* message) {
  PrintReadings& r = p.print_readings;
  const double posted = page_number(message, "postedAt");
  if (posted <= r.asked_ms && !r.waiting) return;
  if (r.page) g_object_unref(r.page);
  r.page = jsc_value_object_get_property(message, "page");
  r.posted_ms = posted;
}

struct LateReading {
  Platform* p;
  JSCValue* message;
};

gboolean late_reading_arrived(gpointer data) {
  auto* late = static_cast<LateReading*>(data);
  take_page_reading(*late->p, late->message);
  g_object_unref(late->message);
  delete late;
  return G_SOURCE_REMOVE;
}

// The @page reading that window.print() posts just before it asks to print.
void page_read_for_print(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto& p = *static_cast<Platform*>(data);
  JSCValue* message = webkit_javascript_result_get_js_value(result);
  if (const guint delay = seam_print_page_delay_ms()) {
    g_timeout_add(delay, late_reading_arrived, new LateReading{&p, JSC_VALUE(g_object_ref(message))});
    return;
  }
  take_page_reading(p, message);
}

// The reading is posted before the print asks, yet reaches the host after
// the print signal now and then (seen about one print in ten, some 100 ms
// later). The print waits for it that long at most.
constexpr gint64 print_page_wait_us = 2 * G_USEC_PER_SEC;

gboolean wake_up(gpointer) { return G_SOURCE_CONTINUE; }

// The reading of the print asked for last, when it has arrived: posted
// before that print was asked for and after the one before it.
bool reading_arrived(const PrintReadings& r, double asked_before) {
  return r.page && r.posted_ms > asked_before && r.posted_ms <= r.asked_ms;
}

// A window closed while its print waits stays until the print has been
// dropped: its view is the one asking to print.
gboolean keep_window_for_print(GtkWidget*, GdkEvent*, gpointer closed) {
  *static_cast<bool*>(closed) = true;
  return TRUE;
}

// A window destroyed all the same (its page closed by its opener) drops the print too.
void window_gone_for_print(GtkWidget*, gpointer closed) { *static_cast<bool*>(closed) = true; }

gboolean close_window(gpointer window) {
  gtk_widget_destroy(GTK_WIDGET(window));
  g_object_unref(window);
  return G_SOURCE_REMOVE;
}

// Waits, with the event loop running on, for the reading of the print just
// asked for. False when the print is to be dropped: the program began to
// close, or the print's window was closed, meanwhile (that window then goes
// once the print has returned).
bool wait_for_page_reading(Platform& p, WebKitWebView* view, double asked_before) {
  PrintReadings& r = p.print_readings;
  GtkWidget* window = GTK_WIDGET(g_object_ref(gtk_widget_get_toplevel(GTK_WIDGET(view))));
  bool window_closed = false;
  const gulong kept = g_signal_connect(window, "delete-event", G_CALLBACK(keep_window_for_print), &window_closed);
  const gulong gone = g_signal_connect(window, "destroy", G_CALLBACK(window_gone_for_print), &window_closed);
  const gint64 give_up_at = g_get_monotonic_time() + print_page_wait_us;
  const guint tick = g_timeout_add(10, wake_up, nullptr);
  r.waiting = true;
  seam_trace("print waits for its page reading");
  while (!reading_arrived(r, asked_before) && p.close_state == CloseState::open && !window_closed &&
         g_get_monotonic_time() < give_up_at)
    g_main_context_iteration(nullptr, TRUE);
  r.waiting = false;
  g_source_remove(tick);
  g_signal_handler_disconnect(window, kept);
  g_signal_handler_disconnect(window, gone);
  if (window_closed) g_idle_add(close_window, g_object_ref(window));
  g_object_unref(window);
  return p.close_state == CloseState::open && !window_closed;
}

// window.print(): the page waits in it while the print runs, so the page
// setup is the reading it posted before. The test seam prints it to a PDF
// (TRUE: handled); otherwise the dialog and the print are WebKit's own
// (FALSE), as an operation printed after this signal has returned leaves
// the page stopped for good. A print asked for while the program closes is
// dropped (TRUE, nothing printed), as is one asked for while another waits
// for its reading (which could then be either's).
gboolean print_requested(WebKitWebView* view, WebKitPrintOperation* op, gpointer data) {
  auto& p = *static_cast<Platform*>(data);
  PrintReadings& r = p.print_readings;
  if (p.close_state != CloseState::open || r.waiting) return TRUE;
  const double asked_before = r.asked_ms;
  r.asked_ms = now_ms();
  const bool go_on = reading_arrived(r, asked_before) || wait_for_page_reading(p, view, asked_before);
  if (go_on && reading_arrived(r, asked_before)) apply_css_page(op, r.page);
  if (r.page && r.posted_ms <= r.asked_ms) g_clear_object(&r.page);  // this print's, or an earlier one's
  return go_on ? seam_print(op) : TRUE;
}

}  // namespace

// Quirk: WebKitGTK lays printed pages out on the print operation's page setup
// and ignores the page's CSS @page size and margins (the load-label sheets
// need US letter with their own margins). The page's @page rule is read and
// made the page setup, the print dialog's default, before the print runs.
// Can go once WebKitGTK honours @page.
void print_with_page_css(WebKitWebView* view, WebKitPrintOperation* op) {
  g_object_ref(op);
  webkit_web_view_evaluate_javascript(view, css_page_script, -1, nullptr, nullptr, nullptr, css_page_read, op);
}

// window.print() posts the page's @page reading before the print asks for
// it, with the time it posts it; null when there is none or it cannot be
// read, so the host never waits on a reading that is not coming.
std::string print_page_script() {
  return std::string(R"js((function () {
  var print = window.print;
  window.print = function () {
    var page = null;
    try { page = )js") +
         css_page_script + R"js(; } catch (e) { /* printed on the print settings' paper */ }
    try {
      window.webkit.messageHandlers.kestrunePrintPage.postMessage({ page: page, postedAt: Date.now() });
    } catch (e) { /* no host */ }
    return print.apply(window, arguments);
  };
})();)js";
}

void register_print_page(Platform& p) {
  g_signal_connect(p.content, "script-message-received::kestrunePrintPage", G_CALLBACK(page_read_for_print), &p);
  webkit_user_content_manager_register_script_message_handler(p.content, "kestrunePrintPage");
}

void connect_printing(Platform& p, WebKitWebView* view) {
  g_signal_connect(view, "print", G_CALLBACK(print_requested), &p);
}

}  // namespace kestrune
