// The compiled-in application context: configuration, identity, capability,
// embedded page and script bindings, built once at start-up.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "asset_table.h"
#include "capability.h"

namespace kestrune {

struct WindowSettings {
  std::string label = "main";
  std::string url = "index.html";
  std::string title;
  double width = 800;
  double height = 600;
  // Every other setting at the platform's default.
  bool create = true, drag_drop_enabled = true, resizable = true, maximizable = true, minimizable = true,
       closable = true, focus = true, focusable = true, visible = true, decorations = true, shadow = true,
       allow_link_preview = true;
  bool center = false, fullscreen = false, transparent = false, maximized = false, always_on_bottom = false,
       always_on_top = false, visible_on_all_workspaces = false, content_protected = false, skip_taskbar = false,
       hidden_title = false, accept_first_mouse = false, incognito = false, zoom_hotkeys_enabled = false,
       browser_extensions_enabled = false, use_https_scheme = false, disable_input_accessory_view = false,
       javascript_disabled = false;
};

struct HostConfig {
  std::string app_name;
  std::string app_version;
  std::string app_identifier;
  std::vector<WindowSettings> window_list;
  std::string frontend_folder;
  bool global_script_api = false;
  std::optional<std::string> content_security_policy;
  std::vector<std::string> bundle_icons;
};

struct SemanticVersion {
  unsigned long major = 0, minor = 0, patch = 0;
  std::string pre, build;
};
// Throws std::invalid_argument when the text is no semantic version.
SemanticVersion parse_semantic_version(std::string_view text);

struct PackageDetails {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// The services' permission manifests (by name) and the resolved grant.
struct PermissionAuthority {
  std::vector<std::string> manifests;
  PageCapability capability;
};

struct ScriptBindings {
  std::string_view core, dialog, fs, opener;
};

struct AppContext {
  HostConfig config;
  PackageDetails package;
  std::span<const unsigned char> window_icon;  // 16 x 16 RGBA, rows top to bottom
  PermissionAuthority permissions;
  AssetTable assets;
  ScriptBindings bindings;
};

extern const unsigned char default_window_icon_rgba[1024];

// The kind of installer package the program was packaged into ("MSI"), kept
// in a section of its own for packaging tools; nothing in the host reads it.
struct InstallerMarker {
  const char* text;
  std::size_t length;
};
inline constexpr std::string_view installer_marker_section = ".kbundle";
extern const InstallerMarker installer_marker;

AppContext build_app_context();
// Body of the start-up thread.
AppContext context_thread_main();

}  // namespace kestrune
