/*
 * Builds the start-up context from fixed configuration, embedded tables and a capability resolved
 * from embedded JSON. The package version is parsed from the configured version text by
 * parse_semantic_version, so a malformed version makes build_app_context throw
 * std::invalid_argument.
 */
#include "app_context.h"

#include <charconv>
#include <stdexcept>

#include "embedded_text.h"

namespace kestrune {

// gnu::used keeps the marker in the binary although no code refers to it, and gnu::section places
// it in the section named by installer_marker_section; 3 is the length of its text.
[[gnu::used, gnu::section(".kbundle")]] const InstallerMarker installer_marker{"MSI", 3};

namespace {

// The whole part must be digits: "" and "1a" fail, as does an overflowing value, and "01" fails
// the leading-zero rule while "0" passes.
unsigned long parse_number(std::string_view part, std::string_view text) {
  unsigned long value = 0;
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (part.empty() || ec != std::errc() || end != part.data() + part.size() || (part.size() > 1 && part[0] == '0'))
    throw std::invalid_argument("not a semantic version: " + std::string(text));
  return value;
}

HostConfig host_config() {
  HostConfig config;
  config.app_name = "kestrune-app";
  config.app_version = "0.1.0";
  config.app_identifier = "com.kestrune.app";
  WindowSettings window;
  window.title = "kestrune-app";
  config.window_list.push_back(window);
  config.frontend_folder = "../src";
  config.global_script_api = true;
  config.content_security_policy = std::nullopt;
  config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                         "icons/icon.ico"};
  return config;
}

PackageDetails package_details(const HostConfig& config) {
  PackageDetails package;
  package.name = config.app_name;
  package.version = parse_semantic_version(config.app_version);
  package.authors = "Kestrune Reloading Software";
  package.description = "Kestrune - Professional Reloading Data Management";
  package.package_name = config.app_name;
  return package;
}

}  // namespace

SemanticVersion parse_semantic_version(std::string_view text) {
  SemanticVersion v;
  std::string_view core = text;
  // The build tag is cut first, so in "1.2.3-rc.1+x-y" the build is "x-y" and the pre-release
  // "rc.1"; an empty tag after "+" or "-" is refused.
  if (size_t plus = core.find('+'); plus != std::string_view::npos) {
    v.build = std::string(core.substr(plus + 1));
    core = core.substr(0, plus);
    if (v.build.empty()) throw std::invalid_argument("not a semantic version: " + std::string(text));
  }
  if (size_t dash = core.find('-'); dash != std::string_view::npos) {
    v.pre = std::string(core.substr(dash + 1));
    core = core.substr(0, dash);
    if (v.pre.empty()) throw std::invalid_argument("not a semantic version: " + std::string(text));
  }
  const size_t a = core.find('.'), b = a == std::string_view::npos ? a : core.find('.', a + 1);
  if (b == std::string_view::npos) throw std::invalid_argument("not a semantic version: " + std::string(text));
  v.major = parse_number(core.substr(0, a), text);
  v.minor = parse_number(core.substr(a + 1, b - a - 1), text);
  v.patch = parse_number(core.substr(b + 1), text);
  return v;
}

AppContext build_app_context() {
  AppContext ctx;
  ctx.config = host_config();
  ctx.assets = embedded_asset_table();
  ctx.package = package_details(ctx.config);
  ctx.permissions.manifests = {"core",           "core:app",  "core:event",   "core:image",  "core:menu", "core:path",
                               "core:resources", "core:tray", "core:webview", "core:window", "dialog",    "fs",
                               "opener"};
  ctx.permissions.capability = compiled_page_capability();
  ctx.window_icon = default_window_icon_rgba;
  ctx.bindings = {embedded_binding_core(), embedded_binding_dialog(), embedded_binding_fs(), embedded_binding_opener()};
  return ctx;
}

AppContext context_thread_main() { return build_app_context(); }

}  // namespace kestrune
