// The page's capability: which service commands it may call, from where,
// and which paths and addresses those commands may touch.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

struct Grant {
  bool local = false;                 // origin: the application's own pages
  std::vector<std::string> windows;   // glob patterns over the window label
};

struct GlobalScope {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

struct PageCapability {
  std::string identifier;
  std::map<std::string, std::vector<Grant>> allowed;  // "plugin:<service>|<command>"
  GlobalScope fs_scope;          // path patterns with $DOWNLOAD, $DOCUMENT, $HOME
  GlobalScope opener_url_scope;  // address patterns
};

// Resolves the written grant against the services' permission manifests.
// Throws std::runtime_error on malformed data.
PageCapability resolve_page_capability(std::string_view manifests_json,
                                       std::string_view capability_json);
// The compiled-in manifests and grant, resolved.
PageCapability compiled_page_capability();

// Who calls: a page of the local origin or not, in which window.
struct CallOrigin {
  bool local = false;
  std::string window_label;
};

// Nothing when a grant allows the call, else the refusal text.
std::optional<std::string> check_command_access(const PageCapability& cap, std::string_view key,
                                                const CallOrigin& origin);

// "*" and "?" with "**" crossing "/" when literal_separator is set; with
// literal_leading_dot no wildcard matches the "." that begins a component
// (hidden files and folders need it written in the pattern).
bool glob_match(std::string_view pattern, std::string_view text, bool literal_separator,
                bool literal_leading_dot = false);

// The folders behind $DOWNLOAD, $DOCUMENT and $HOME ("" when unknown).
struct ScopeDirs {
  std::string download, document, home;
};

// Absolute, lexically normalised and symlink-resolved form of a path, or
// nothing for a relative path or one with a ".." segment.
std::optional<std::string> resolve_scope_path(std::string_view path);

// Whether a write may reach the path: inside the file-access scope, or one
// of the files picked in the save dialog (held in resolved form).
bool path_allowed(const PageCapability& cap, const ScopeDirs& dirs,
                  const std::vector<std::string>& picked, std::string_view path);
bool url_allowed(const PageCapability& cap, std::string_view url);

// Where a bridge call goes: a platform service (checked against the grants
// by its key), one of the host's commands, or nowhere (refused with the
// ACL text): the host's commands answer only the local page in `main_window`.
enum class BridgeRoute { service, host_command, refused };
bool is_service_command(std::string_view name);
BridgeRoute route_bridge_call(std::string_view name, const CallOrigin& origin, std::string_view main_window);

std::string not_found_refusal(std::string_view name);
std::string acl_refusal(std::string_view key);
std::string forbidden_path_refusal(std::string_view path);
std::string url_refusal(std::string_view url);

}  // namespace kestrune
