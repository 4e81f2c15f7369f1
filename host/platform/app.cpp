// Application builder, window, web view and the event loop.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstring>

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
      download_object_url(p, view, uri)) {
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

// Quirk: WebKitGTK draws the open list of a <select> as a GTK menu in the
// desktop theme's colours, which the page's dark colour scheme does not
// reach; the theme's dark variant matches the page (and darkens the host's
// own dialogs alike).
void prefer_dark_theme() {
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
}

void main_window_destroyed(GtkWidget*, gpointer) { gtk_main_quit(); }

}  // namespace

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
  watch_bridge_calls(p, view);
  connect_printing(p, view);
  connect_script_dialogs(p, view);
  connect_file_choosers(p, view);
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
  p->builder.handler = seam_slow_saves(*p, p->builder.handler);
  p->ctx = std::move(context);
  p->file_scope = {p->ctx.permissions.capability.fs_scope, user_scope_dirs(), {}};
  const WindowSettings& settings = p->ctx.config.window_list.front();

  g_set_prgname(p->ctx.config.app_identifier.c_str());
  g_set_application_name(p->ctx.config.app_name.c_str());
  set_default_window_icon(p->ctx);

  p->web = webkit_web_context_new();
  if (seam_automation()) seam_enable_automation(*p);
  register_local_scheme(*p);
  connect_downloads(*p);

  p->content = webkit_user_content_manager_new();
  if (p->ctx.config.global_script_api) {
    for (std::string_view binding :
         {p->ctx.bindings.core, p->ctx.bindings.dialog, p->ctx.bindings.fs, p->ctx.bindings.opener})
      add_script(p->content, binding, true);
  }
  add_script(p->content, print_page_script(), true);
  register_print_page(*p);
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
  seam_watch_view(p->main_view);
  p->labels[p->main_view] = settings.label;
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(p->main_view));
  webkit_web_view_load_uri(p->main_view, start_url(settings).c_str());
  if (settings.visible) gtk_widget_show_all(window);
  if (settings.focus) gtk_window_present(p->main_window);

  gtk_main();
  return std::nullopt;
}

}  // namespace kestrune
