/*
 * Resolves the page capability from two embedded JSON documents. read_manifests maps each manifest
 * name to its service, named permission sets and default URL scope. resolve_page_capability reads
 * the identifier, window patterns and local flag into one Grant. Resolver then expands each listed
 * permission through nested sets down to single commands, each of which receives the Grant under
 * "plugin:<service>|<command>". Scope objects and default sets add to per-service allow and deny
 * lists, of which the fs and opener lists are kept. check_command_access and route_bridge_call
 * later judge calls against the result.
 */
#include "capability.h"

#include <simdjson.h>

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

// A list that is absent or not an array is skipped, but every entry of a present list must be an
// object with the named string member, else this throws.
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
    // A manifest without a string service still loads; only resolving one of its single
    // permissions, rather than a set, throws later.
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

  // Splits at the last colon, so "core:app:default" names manifest "core:app" and permission
  // "default".
  const Manifest& manifest_of(const std::string& id, std::string& perm) const {
    const size_t colon = id.rfind(':');
    if (colon == std::string::npos) throw std::runtime_error("capability: bad permission " + id);
    perm = id.substr(colon + 1);
    auto it = manifests.find(id.substr(0, colon));
    if (it == manifests.end()) throw std::runtime_error("capability: unknown permission " + id);
    return it->second;
  }

  // Recursion deeper than eight nested levels throws, which also stops a set that includes itself.
  // A set item without a colon belongs to the same manifest. Each time "default" is reached, its
  // scope is added again, so entries can repeat.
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
    // An "allow-" permission names a command with dashes turned into underscores, so
    // "allow-read-text-file" becomes "read_text_file"; any other name is used unchanged.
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
    // A string entry is a permission id; any other entry is read as a scope object, whose entries
    // carry a "path" member instead of the manifests' "url".
    if (!p.get_string().get(id)) {
      resolver.resolve(std::string(id));
      continue;
    }
    // A scope entry: {"identifier": "<service>:scope", "allow": [...], "deny": [...]}.
    std::string perm;
    const Manifest& m = resolver.manifest_of(text_of(member_of(p, "identifier")), perm);
    add_scope(resolver.scopes[m.service], read_scope(object_of(p), "path"));
  }
  // operator[] yields an empty scope when no fs or opener scope was gathered.
  cap.fs_scope = resolver.scopes["fs"];
  cap.opener_url_scope = resolver.scopes["opener"];
  return cap;
}

PageCapability compiled_page_capability() {
  return resolve_page_capability(embedded_permissions_json(), embedded_capability_json());
}

// A call passes only if a grant for this exact key is local, the origin is local, and one of the
// grant's window patterns matches the label, with false as glob_match's last argument. An unknown
// key or any failed test returns the ACL refusal, and nullopt means allowed.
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

bool is_service_command(std::string_view name) {
  static constexpr std::string_view services[] = {"app",  "event",   "image",  "menu",   "path", "resources",
                                                  "tray", "webview", "window", "dialog", "fs",   "opener"};
  if (!name.starts_with("plugin:")) return false;
  const size_t bar = name.find('|');
  if (bar == std::string_view::npos) return false;
  // The service lies between "plugin:" (seven characters) and the first "|", and must be one of
  // the twelve names listed.
  const std::string_view service = name.substr(7, bar - 7);
  for (std::string_view s : services)
    if (service == s) return true;
  return false;
}

// Service calls take the service route whatever their origin; any other name becomes a host
// command only when it comes from a local origin in the main window.
BridgeRoute route_bridge_call(std::string_view name, const CallOrigin& origin, std::string_view main_window) {
  if (is_service_command(name)) return BridgeRoute::service;
  if (!origin.local || origin.window_label != main_window) return BridgeRoute::refused;
  return BridgeRoute::host_command;
}

std::string not_found_refusal(std::string_view name) { return "Command " + std::string(name) + " not found"; }

std::string acl_refusal(std::string_view key) { return "Command " + std::string(key) + " not allowed by ACL"; }

}  // namespace kestrune
