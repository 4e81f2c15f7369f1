#include "capability.h"

#include <simdjson.h>

#include <filesystem>
#include <stdexcept>

#include "embedded_text.h"

namespace kestrune {

namespace {

using simdjson::dom::array;
using simdjson::dom::element;
using simdjson::dom::object;

struct Manifest {
  std::string service;
  std::map<std::string, std::vector<std::string>> sets;
  GlobalScope default_scope;
};

array array_of(element e) {
  array a;
  if (e.get_array().get(a)) throw std::runtime_error("capability: expected a list");
  return a;
}

object object_of(element e) {
  object o;
  if (e.get_object().get(o)) throw std::runtime_error("capability: expected an object");
  return o;
}

element member_of(element e, std::string_view key) {
  element m;
  if (object_of(e)[key].get(m)) throw std::runtime_error("capability: missing " + std::string(key));
  return m;
}

std::string text_of(element e) {
  std::string_view s;
  if (e.get_string().get(s)) throw std::runtime_error("capability: expected a string");
  return std::string(s);
}

GlobalScope read_scope(object o, const char* member) {
  GlobalScope scope;
  for (const char* list : {"allow", "deny"}) {
    array entries;
    if (o[list].get_array().get(entries)) continue;
    for (element entry : entries) {
      auto& out = std::string_view(list) == "allow" ? scope.allow : scope.deny;
      out.push_back(text_of(member_of(entry, member)));
    }
  }
  return scope;
}

std::map<std::string, Manifest> read_manifests(simdjson::dom::parser& parser, std::string_view json) {
  std::map<std::string, Manifest> out;
  element root;
  if (parser.parse(json.data(), json.size()).get(root)) throw std::runtime_error("manifests: bad JSON");
  const array list = array_of(member_of(root, "manifests"));
  for (element m : list) {
    Manifest manifest;
    std::string_view service;
    if (!m["service"].get_string().get(service)) manifest.service = service;
    const object sets = object_of(member_of(m, "sets"));
    for (auto [name, items] : sets) {
      auto& set = manifest.sets[std::string(name)];
      const array entries = array_of(items);
      for (element item : entries) set.push_back(text_of(item));
    }
    object scope;
    if (!m["default_scope"].get_object().get(scope)) manifest.default_scope = read_scope(scope, "url");
    out.emplace(text_of(member_of(m, "name")), std::move(manifest));
  }
  return out;
}

void add_scope(GlobalScope& into, const GlobalScope& from) {
  into.allow.insert(into.allow.end(), from.allow.begin(), from.allow.end());
  into.deny.insert(into.deny.end(), from.deny.begin(), from.deny.end());
}

struct Resolver {
  const std::map<std::string, Manifest>& manifests;
  const Grant& grant;
  PageCapability& cap;
  std::map<std::string, GlobalScope> scopes;  // by service

  const Manifest& manifest_of(const std::string& id, std::string& perm) const {
    const size_t colon = id.rfind(':');
    if (colon == std::string::npos) throw std::runtime_error("capability: bad permission " + id);
    perm = id.substr(colon + 1);
    auto it = manifests.find(id.substr(0, colon));
    if (it == manifests.end()) throw std::runtime_error("capability: unknown permission " + id);
    return it->second;
  }

  void resolve(const std::string& id, int depth = 0) {
    if (depth > 8) throw std::runtime_error("capability: sets nest too deep at " + id);
    std::string perm;
    const Manifest& m = manifest_of(id, perm);
    const std::string prefix = id.substr(0, id.rfind(':'));
    if (auto set = m.sets.find(perm); set != m.sets.end()) {
      for (const std::string& item : set->second)
        resolve(item.find(':') == std::string::npos ? prefix + ":" + item : item, depth + 1);
      if (perm == "default") add_scope(scopes[m.service], m.default_scope);
      return;
    }
    if (m.service.empty()) throw std::runtime_error("capability: " + id + " names no service");
    std::string command = perm;
    if (command.starts_with("allow-")) {
      command = command.substr(6);
      for (char& c : command)
        if (c == '-') c = '_';
    }
    cap.allowed["plugin:" + m.service + "|" + command].push_back(grant);
  }
};

}  // namespace

PageCapability resolve_page_capability(std::string_view manifests_json, std::string_view capability_json) {
  simdjson::dom::parser parser;
  const auto manifests = read_manifests(parser, manifests_json);

  simdjson::dom::parser cap_parser;
  element root;
  if (cap_parser.parse(capability_json.data(), capability_json.size()).get(root))
    throw std::runtime_error("capability: bad JSON");
  PageCapability cap;
  cap.identifier = text_of(member_of(root, "identifier"));
  Grant grant;
  bool local = false;
  if (!root["local"].get_bool().get(local)) grant.local = local;
  const array windows = array_of(member_of(root, "windows"));
  for (element w : windows) grant.windows.push_back(text_of(w));

  Resolver resolver{manifests, grant, cap, {}};
  const array permissions = array_of(member_of(root, "permissions"));
  for (element p : permissions) {
    std::string_view id;
    if (!p.get_string().get(id)) {
      resolver.resolve(std::string(id));
      continue;
    }
    // A scope entry: {"identifier": "<service>:scope", "allow": [...], "deny": [...]}.
    std::string perm;
    const Manifest& m = resolver.manifest_of(text_of(member_of(p, "identifier")), perm);
    add_scope(resolver.scopes[m.service], read_scope(object_of(p), "path"));
  }
  cap.fs_scope = resolver.scopes["fs"];
  cap.opener_url_scope = resolver.scopes["opener"];
  return cap;
}

PageCapability compiled_page_capability() {
  return resolve_page_capability(embedded_permissions_json(), embedded_capability_json());
}

std::optional<std::string> check_command_access(const PageCapability& cap, std::string_view key,
                                                const CallOrigin& origin) {
  auto it = cap.allowed.find(std::string(key));
  if (it != cap.allowed.end()) {
    for (const Grant& g : it->second) {
      if (!g.local || !origin.local) continue;
      for (const std::string& pattern : g.windows)
        if (glob_match(pattern, origin.window_label, false)) return std::nullopt;
    }
  }
  return acl_refusal(key);
}

namespace {

struct GlobOptions {
  bool literal_separator, literal_leading_dot;
};

// at_start: t begins a path component (the text's start or just after "/").
bool glob_from(std::string_view p, std::string_view t, const GlobOptions& o, bool at_start) {
  // A wildcard may not take the "." that begins a hidden component.
  const auto hidden_at = [&](size_t i) {
    return o.literal_leading_dot && t[i] == '.' && (i == 0 ? at_start : t[i - 1] == '/');
  };
  const auto rest_from = [&](std::string_view rest, size_t i) {
    return glob_from(rest, t.substr(i), o, i == 0 ? at_start : t[i - 1] == '/');
  };
  if (p.empty()) return t.empty();
  if (p.starts_with("**") && o.literal_separator) {
    for (size_t i = 0; i <= t.size(); ++i) {
      if (rest_from(p.substr(2), i)) return true;
      if (i < t.size() && hidden_at(i)) return false;
    }
    return false;
  }
  if (p[0] == '*') {
    for (size_t i = 0; i <= t.size(); ++i) {
      if (rest_from(p.substr(1), i)) return true;
      if (i < t.size() && ((o.literal_separator && t[i] == '/') || hidden_at(i))) return false;
    }
    return false;
  }
  if (t.empty()) return false;
  if (p[0] == '?' ? ((o.literal_separator && t[0] == '/') || hidden_at(0)) : p[0] != t[0]) return false;
  return rest_from(p.substr(1), 1);
}

}  // namespace

bool glob_match(std::string_view p, std::string_view t, bool literal_separator, bool literal_leading_dot) {
  return glob_from(p, t, {literal_separator, literal_leading_dot}, true);
}

std::optional<std::string> resolve_scope_path(std::string_view path) {
  namespace fs = std::filesystem;
  const fs::path p{std::string(path)};
  if (path.empty() || !p.is_absolute()) return std::nullopt;
  for (const auto& part : p)
    if (part == "..") return std::nullopt;
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(p.lexically_normal(), ec);
  if (ec) return std::nullopt;
  std::string out = resolved.string();
  while (out.size() > 1 && out.ends_with('/')) out.pop_back();
  return out;
}

namespace {

// "$VAR/rest" with the variable's folder resolved; nothing when it is unknown.
std::optional<std::string> expand_pattern(const std::string& pattern, const ScopeDirs& dirs) {
  const std::pair<std::string_view, const std::string*> vars[] = {
      {"$DOWNLOAD", &dirs.download}, {"$DOCUMENT", &dirs.document}, {"$HOME", &dirs.home}};
  for (const auto& [name, dir] : vars) {
    if (!pattern.starts_with(name)) continue;
    const std::string_view rest = std::string_view(pattern).substr(name.size());
    if (!rest.empty() && rest[0] != '/') continue;
    if (dir->empty()) return std::nullopt;
    auto base = resolve_scope_path(*dir);
    if (!base) return std::nullopt;
    return *base + std::string(rest);
  }
  return pattern.starts_with('$') ? std::nullopt : std::optional<std::string>(pattern);
}

bool any_match(const std::vector<std::string>& patterns, const ScopeDirs& dirs, const std::string& path) {
  for (const std::string& pattern : patterns)
    if (auto expanded = expand_pattern(pattern, dirs); expanded && glob_match(*expanded, path, true, true))
      return true;
  return false;
}

}  // namespace

bool path_allowed(const PageCapability& cap, const ScopeDirs& dirs,
                  const std::vector<std::string>& picked, std::string_view path) {
  const auto resolved = resolve_scope_path(path);
  if (!resolved) return false;
  if (any_match(cap.fs_scope.deny, dirs, *resolved)) return false;
  for (const std::string& file : picked)
    if (file == *resolved) return true;
  return any_match(cap.fs_scope.allow, dirs, *resolved);
}

bool url_allowed(const PageCapability& cap, std::string_view url) {
  const auto matches = [url](const std::vector<std::string>& patterns) {
    for (const std::string& pattern : patterns)
      if (glob_match(pattern, url, false)) return true;
    return false;
  };
  const bool known_scheme = url.starts_with("http://") || url.starts_with("https://") ||
                            url.starts_with("mailto:") || url.starts_with("tel:");
  return known_scheme && matches(cap.opener_url_scope.allow) && !matches(cap.opener_url_scope.deny);
}

bool is_service_command(std::string_view name) {
  static constexpr std::string_view services[] = {"app",  "event",   "image",  "menu", "path", "resources",
                                                  "tray", "webview", "window", "dialog", "fs", "opener"};
  if (!name.starts_with("plugin:")) return false;
  const size_t bar = name.find('|');
  if (bar == std::string_view::npos) return false;
  const std::string_view service = name.substr(7, bar - 7);
  for (std::string_view s : services)
    if (service == s) return true;
  return false;
}

BridgeRoute route_bridge_call(std::string_view name, const CallOrigin& origin, std::string_view main_window) {
  if (is_service_command(name)) return BridgeRoute::service;
  if (!origin.local || origin.window_label != main_window) return BridgeRoute::refused;
  return BridgeRoute::host_command;
}

std::string not_found_refusal(std::string_view name) { return "Command " + std::string(name) + " not found"; }

std::string acl_refusal(std::string_view key) {
  return "Command " + std::string(key) + " not allowed by ACL";
}
std::string forbidden_path_refusal(std::string_view path) { return "forbidden path: " + std::string(path); }
std::string url_refusal(std::string_view url) { return "Not allowed to open url " + std::string(url); }

}  // namespace kestrune
