// Application builder, window, web view and the event loop.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <cstring>

#include "download_path.h"
#include "local_origin.h"
#include "platform_internal.h"
#include "test_seams.h"

namespace kestrune {

namespace {

bool handles_no_command(CommandRequest) { return false; }

bool starts_with(const char* text, const char* prefix) {
  return text && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

std::string start_url(const WindowSettings& w) { return std::string(local_origin) + "/" + w.url; }

void set_default_window_icon(const AppContext& ctx) {
  GBytes* bytes = g_bytes_new_static(ctx.window_icon.data(), ctx.window_icon.size());
  GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, 16, 16, 16 * 4);
  gtk_window_set_default_icon(icon);
  g_object_unref(icon);
  g_bytes_unref(bytes);
}

// What the host keeps with a download it started for the page: the object
// URL, the file name the page gave it, and how often it has been asked for.
struct PageDownload {
  std::string address, name;
  int tries;
};
constexpr const char* page_download_key = "kestrune-page-download";

const PageDownload* page_download_of(WebKitDownload* download) {
  return static_cast<const PageDownload*>(g_object_get_data(G_OBJECT(download), page_download_key));
}

// Downloads land in the Downloads folder under their suggested names (or the
// name the page gave its object URL), never over an existing file.
gboolean decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  const std::string dir = downloads_dir();
  g_mkdir_with_parents(dir.c_str(), 0700);
  const PageDownload* page = page_download_of(download);
  const std::string path = reserve_download_destination(dir, page ? page->name : suggested ? suggested : "");
  if (path.empty()) {
    webkit_download_cancel(download);
    return TRUE;
  }
  g_autofree gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  // The empty file just taken is the one to fill.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, uri);
  return TRUE;
}

// The page's object URL is known to the network process only once the page's
// own message about it has arrived there; a download asked for before that
// fails as a missing blob and is asked for again a little later.
constexpr int download_tries = 100;
constexpr guint download_retry_ms = 50;

void start_page_download(WebKitWebView* view, PageDownload page) {
  WebKitDownload* download = webkit_web_view_download_uri(view, page.address.c_str());
  g_object_set_data_full(G_OBJECT(download), page_download_key, new PageDownload(std::move(page)),
                         [](gpointer data) { delete static_cast<PageDownload*>(data); });
  g_object_unref(download);
}

struct DownloadRetry {
  GWeakRef view;
  PageDownload page;
};

// A failed download leaves no empty file behind under the name it took; one
// of the page's that found no blob (before or after its name was taken) is
// tried again.
void download_failed(WebKitDownload* download, GError* error, gpointer) {
  const char* uri = webkit_download_get_destination(download);
  g_autofree gchar* path = uri ? g_filename_from_uri(uri, nullptr, nullptr) : nullptr;
  GStatBuf st;
  if (path && g_lstat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) g_unlink(path);

  std::fprintf(stderr, "kestrune: download failed: %s\n", error->message);
  const PageDownload* page = page_download_of(download);
  WebKitWebView* view = webkit_download_get_web_view(download);
  if (!page || !view || page->tries >= download_tries ||
      std::strcmp(g_quark_to_string(error->domain), "WebKitBlobResource") != 0)
    return;
  auto* retry = new DownloadRetry{{}, {page->address, page->name, page->tries + 1}};
  g_weak_ref_init(&retry->view, view);
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, download_retry_ms,
      [](gpointer data) -> gboolean {
        auto* r = static_cast<DownloadRetry*>(data);
        if (auto* v = static_cast<WebKitWebView*>(g_weak_ref_get(&r->view))) {
          start_page_download(v, r->page);
          g_object_unref(v);
        }
        return G_SOURCE_REMOVE;
      },
      retry,
      [](gpointer data) {
        auto* r = static_cast<DownloadRetry*>(data);
        g_weak_ref_clear(&r->view);
        delete r;
      });
}

void download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(decide_destination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(download_failed), nullptr);
}

// A link to one of the page's object URLs whose fragment names the file is
// downloaded by the host itself: as a navigation of the page, a second
// download clicked right after it could cancel it before it began. Other
// object URLs go the web view's own way.
bool download_object_url(WebKitWebView* view, const char* uri) {
  const std::string own_blob = std::string("blob:") + local_origin + "/";
  const char* hash = std::strchr(uri, '#');
  if (!starts_with(uri, own_blob.c_str()) || !hash) return false;
  g_autofree gchar* name = g_uri_unescape_string(hash + 1, nullptr);
  if (!name || !*name) return false;
  start_page_download(view, {std::string(uri, hash), name, 1});
  return true;
}

bool opens_new_window(WebKitNavigationAction* action, WebKitPolicyDecisionType type) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) return true;
  const guint mods = webkit_navigation_action_get_modifiers(action);
  return webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
         (mods & (GDK_CONTROL_MASK | GDK_SHIFT_MASK));
}

// Hands an address to the system's default handler when the link opener's
// rules allow it (the opener scheme, the grant of the calling page).
void open_under_opener_rules(Platform& p, WebKitWebView* view, const char* uri) {
  if (uri && p.has(PlatformService::link_opener) && opener_scheme(uri) &&
      !check_command_access(p.ctx.permissions.capability, "plugin:opener|open_url", call_origin(p, view, nullptr)))
    open_outside(p, uri);
}

// What the main window may show: the application's own pages, and the object
// URLs they create for their downloads.
bool own_origin_address(const char* uri) {
  const std::string own = std::string(local_origin) + "/";
  return starts_with(uri, own.c_str()) || starts_with(uri, ("blob:" + own).c_str());
}

// Links that open a new window (target "_blank", Ctrl or Shift held) with an
// opener scheme go to the system's default handler instead of the web view.
// The main window never leaves the application's own origin: any other
// address goes to the link opener under its rules, or nowhere.
gboolean decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                       gpointer data) {
  auto& p = *static_cast<Platform*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (p.has(PlatformService::link_opener) && opens_new_window(action, type)) {
    if (opener_scheme(uri ? uri : "")) {
      open_under_opener_rules(p, view, uri);
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  if (view == p.main_view && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri &&
      download_object_url(view, uri)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (view == p.main_view && !own_origin_address(uri)) {
    open_under_opener_rules(p, view, uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

gboolean show_popup(WebKitWebView* view, gpointer) {
  gtk_widget_show_all(gtk_widget_get_toplevel(GTK_WIDGET(view)));
  return FALSE;
}

void close_view(WebKitWebView* view, gpointer) { gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(view))); }

void follow_title(WebKitWebView* view, GParamSpec*, gpointer window) {
  const char* title = webkit_web_view_get_title(view);
  gtk_window_set_title(GTK_WINDOW(window), title ? title : "");
}

void forget_view(gpointer data, GObject* view) {
  static_cast<Platform*>(data)->labels.erase(reinterpret_cast<WebKitWebView*>(view));
}

// window.open of an empty page gets an in-app window (the chart prints from
// one); any other address is handed to the link opener.
GtkWidget* create_popup(WebKitWebView* view, WebKitNavigationAction* action, gpointer data) {
  auto& p = *static_cast<Platform*>(data);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri && *uri && std::strcmp(uri, "about:blank") != 0) {
    open_under_opener_rules(p, view, uri);
    return nullptr;
  }
  WebKitWebView* popup = create_view(p, view);
  p.labels[popup] = "popup-" + std::to_string(++p.popup_count);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_window_set_transient_for(GTK_WINDOW(window), p.main_window);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(popup));
  g_signal_connect(popup, "ready-to-show", G_CALLBACK(show_popup), nullptr);
  g_signal_connect(popup, "notify::title", G_CALLBACK(follow_title), window);
  return GTK_WIDGET(popup);
}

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

// With the page setup in place: the test seam's PDF, else the print dialog.
// Holds the operation's reference taken by print_with_page_css until it ends.
void css_page_read(GObject* source, GAsyncResult* result, gpointer data) {
  auto* view = WEBKIT_WEB_VIEW(source);
  auto* op = static_cast<WebKitPrintOperation*>(data);
  JSCValue* page = webkit_web_view_evaluate_javascript_finish(view, result, nullptr);
  if (page) {
    apply_css_page(op, page);
    g_object_unref(page);
  }
  g_signal_connect(op, "finished", G_CALLBACK(g_object_unref), nullptr);
  if (seam_print(op)) return;
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  if (webkit_print_operation_run_dialog(op, GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr) !=
      WEBKIT_PRINT_OPERATION_RESPONSE_PRINT) {
    g_signal_handlers_disconnect_by_func(op, reinterpret_cast<gpointer>(g_object_unref), nullptr);
    g_object_unref(op);
  }
}

gboolean print_requested(WebKitWebView* view, WebKitPrintOperation* op, gpointer) {
  print_with_page_css(view, op);
  return TRUE;
}

// Quirk: WebKitGTK draws the open list of a <select> as a GTK menu in the
// desktop theme's colours, which the page's dark colour scheme does not
// reach; the theme's dark variant matches the page (and darkens the host's
// own dialogs alike).
void prefer_dark_theme() {
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
}

void main_window_destroyed(GtkWidget*, gpointer) { gtk_main_quit(); }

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

bool Platform::has(PlatformService s) const {
  return std::find(builder.services.begin(), builder.services.end(), s) != builder.services.end();
}

AppBuilder app_builder_default() { return AppBuilder{{}, &handles_no_command}; }

void register_service(AppBuilder& builder, PlatformService service) { builder.services.push_back(service); }

void set_command_handler(AppBuilder& builder, PageCommandHandler handler) { builder.handler = handler; }

CallOrigin call_origin(const Platform& p, WebKitWebView* view, const char* origin_header) {
  CallOrigin origin;
  auto it = p.labels.find(view);
  if (it != p.labels.end()) origin.window_label = it->second;
  const std::string own = std::string(local_origin) + "/";
  const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
  origin.local = starts_with(uri, own.c_str()) && (!origin_header || std::strcmp(origin_header, local_origin) == 0);
  return origin;
}

WebKitWebView* create_view(Platform& p, WebKitWebView* related) {
  const gboolean automation = seam_automation();
  WebKitWebView* view;
  if (related) {
    view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager", p.content, nullptr));
  } else {
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", p.web, "user-content-manager", p.content,
                                        "is-controlled-by-automation", automation, nullptr));
  }
  connect_view_signals(p, view);
  return view;
}

void connect_view_signals(Platform& p, WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), &p);
  g_signal_connect(view, "create", G_CALLBACK(create_popup), &p);
  g_signal_connect(view, "close", G_CALLBACK(close_view), nullptr);
  g_object_weak_ref(G_OBJECT(view), forget_view, &p);
  g_signal_connect(view, "print", G_CALLBACK(print_requested), nullptr);
  connect_script_dialogs(p, view);
}

namespace {

// A script put into every top frame before its own scripts run; with
// `own_pages` only into pages of the application's own origin.
void add_script(WebKitUserContentManager* content, std::string_view source, bool own_pages) {
  const std::string text(source);
  const std::string own = std::string(local_origin) + "/*";
  const char* const allow[] = {own.c_str(), nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, own_pages ? allow : nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

}  // namespace

std::optional<std::string> build_and_run(AppBuilder builder, AppContext context) {
  if (!gtk_init_check(nullptr, nullptr)) return std::string("failed to initialise GTK: cannot open display");
  if (context.config.window_list.empty()) return std::string("no window configured");
  prefer_dark_theme();

  auto p = std::make_unique<Platform>();
  p->builder = std::move(builder);
  p->ctx = std::move(context);
  p->file_scope = {p->ctx.permissions.capability.fs_scope, user_scope_dirs(), {}};
  const WindowSettings& settings = p->ctx.config.window_list.front();

  g_set_prgname(p->ctx.config.app_identifier.c_str());
  g_set_application_name(p->ctx.config.app_name.c_str());
  set_default_window_icon(p->ctx);

  p->web = webkit_web_context_new();
  if (seam_automation()) seam_enable_automation(*p);
  register_local_scheme(*p);
  g_signal_connect(p->web, "download-started", G_CALLBACK(download_started), p.get());

  p->content = webkit_user_content_manager_new();
  if (p->ctx.config.global_script_api) {
    for (std::string_view binding :
         {p->ctx.bindings.core, p->ctx.bindings.dialog, p->ctx.bindings.fs, p->ctx.bindings.opener})
      add_script(p->content, binding, true);
  }
  if (const std::string script = seam_user_script(); !script.empty()) add_script(p->content, script, false);
  seam_register_messages(*p);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  p->main_window = GTK_WINDOW(window);
  gtk_window_set_title(p->main_window, settings.title.c_str());
  gtk_window_set_default_size(p->main_window, static_cast<int>(settings.width), static_cast<int>(settings.height));
  gtk_window_set_resizable(p->main_window, settings.resizable);
  gtk_window_set_decorated(p->main_window, settings.decorations);
  g_signal_connect(window, "destroy", G_CALLBACK(main_window_destroyed), nullptr);
  close_after_pending_saves(*p);

  p->main_view = create_view(*p, nullptr);
  p->labels[p->main_view] = settings.label;
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(p->main_view));
  webkit_web_view_load_uri(p->main_view, start_url(settings).c_str());
  if (settings.visible) gtk_widget_show_all(window);
  if (settings.focus) gtk_window_present(p->main_window);

  gtk_main();
  return std::nullopt;
}

}  // namespace kestrune
