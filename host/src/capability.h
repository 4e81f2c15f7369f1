// The page's capability: which service commands it may call and from where,
// with the scopes (file_scope.h) that bound their paths and addresses.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "file_scope.h"

namespace kestrune {

struct Grant {
  bool local = false;                // origin: the application's own pages
  std::vector<std::string> windows;  // glob patterns over the window label
};

struct PageCapability {
  std::string identifier;
  std::map<std::string, std::vector<Grant>> allowed;  // "plugin:<service>|<command>"
  GlobalScope fs_scope;                               // path patterns with $DOWNLOAD, $DOCUMENT, $HOME
  GlobalScope opener_url_scope;                       // address patterns
};

// Resolves the written grant against the services' permission manifests.
// Throws std::runtime_error on malformed data.
PageCapability resolve_page_capability(std::string_view manifests_json, std::string_view capability_json);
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

// Where a bridge call goes: a platform service (checked against the grants
// by its key), one of the host's commands, or nowhere (refused with the
// ACL text): the host's commands answer only the local page in `main_window`.
enum class BridgeRoute { service, host_command, refused };
bool is_service_command(std::string_view name);
BridgeRoute route_bridge_call(std::string_view name, const CallOrigin& origin, std::string_view main_window);

std::string not_found_refusal(std::string_view name);
std::string acl_refusal(std::string_view key);

}  // namespace kestrune
