// The page capability: resolved keys and grants, origin and window checks
// and the routing of bridge calls.
#include <gtest/gtest.h>

#include "capability.h"

using namespace kestrune;

namespace {

TEST(Capability, ResolvesTheGrantInto105KeysWith113Grants) {
  const PageCapability cap = compiled_page_capability();
  size_t grants = 0;
  std::map<std::string, size_t> keys_by_service;
  for (const auto& [key, list] : cap.allowed) {
    grants += list.size();
    // The service is the text between the 7-character "plugin:" prefix and the '|': for
    // "plugin:dialog|save", find('|') is 13, so substr(7, 6) gives "dialog".
    const std::string service = key.substr(7, key.find('|') - 7);
    ++keys_by_service[service];
  }
  // The per-service counts in expected add up to 105, the key total. Grants exceed keys by eight,
  // so some keys carry more than one grant.
  EXPECT_EQ(cap.allowed.size(), 105u);
  EXPECT_EQ(grants, 113u);
  const std::map<std::string, size_t> expected = {{"app", 7},     {"event", 4},     {"image", 5}, {"menu", 22},
                                                  {"path", 8},    {"resources", 1}, {"tray", 11}, {"webview", 4},
                                                  {"window", 26}, {"dialog", 5},    {"fs", 10},   {"opener", 2}};
  EXPECT_EQ(keys_by_service, expected);
}

TEST(Capability, GrantCountsOfTheKeysThePageUses) {
  const PageCapability cap = compiled_page_capability();
  const std::pair<const char*, size_t> cases[] = {
      {"plugin:dialog|save", 2},        {"plugin:dialog|ask", 2},
      {"plugin:fs|write_text_file", 1}, {"plugin:fs|exists", 2},
      {"plugin:fs|mkdir", 2},           {"plugin:fs|read_text_file", 2},
      {"plugin:fs|read_dir", 1},        {"plugin:fs|read_text_file_lines_next", 1},
      {"plugin:fs|scope-app-index", 1}, {"plugin:fs|scope-app-recursive", 1},
      {"plugin:opener|open_url", 1},    {"plugin:opener|reveal_item_in_dir", 1},
      {"plugin:window|title", 1},       {"plugin:app|version", 1},
  };
  for (const auto& [key, count] : cases) {
    auto it = cap.allowed.find(key);
    ASSERT_NE(it, cap.allowed.end()) << key;
    EXPECT_EQ(it->second.size(), count) << key;
    // Every grant on these keys must be for a local page and name exactly the one window "main".
    for (const Grant& g : it->second) {
      EXPECT_TRUE(g.local);
      EXPECT_EQ(g.windows, std::vector<std::string>{"main"});
    }
  }
  // Near-miss keys stay absent. The grant yields write_text_file but not write_file, and yields
  // only the scope-app-* keys rather than a bare "scope".
  EXPECT_EQ(cap.allowed.count("plugin:fs|write_file"), 0u);
  EXPECT_EQ(cap.allowed.count("plugin:fs|scope"), 0u);
}

TEST(Capability, GlobalScopesInOrder) {
  const PageCapability cap = compiled_page_capability();
  // Vector equality is ordered, so the order of the allow patterns is checked as well as their
  // content.
  EXPECT_EQ(cap.fs_scope.allow, (std::vector<std::string>{"$DOWNLOAD/**", "$DOCUMENT/**", "$HOME/**"}));
  EXPECT_TRUE(cap.fs_scope.deny.empty());
  EXPECT_EQ(cap.opener_url_scope.allow, (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
  EXPECT_TRUE(cap.opener_url_scope.deny.empty());
}

TEST(Capability, MalformedWrittenFormsAreRefused) {
  // The only known manifest is "fs", with one set "default". The bad forms are, in turn: an
  // unknown manifest name, JSON cut off after a trailing comma, no "windows" list, and a
  // permission with no colon.
  const std::string manifests = R"({"manifests":[{"name":"fs","service":"fs","sets":{"default":["allow-exists"]}}]})";
  const char* bad[] = {
      R"({"identifier":"x","windows":["main"],"permissions":["nope:default"]})",
      R"({"identifier":"x","windows":["main"],"permissions":["fs:default"],)",
      R"({"identifier":"x","permissions":["fs:default"]})",
      R"({"identifier":"x","windows":["main"],"permissions":["nocolon"]})",
  };
  // Each malformed form must throw std::runtime_error, not resolve to a narrower capability.
  for (const char* cap : bad) EXPECT_THROW(resolve_page_capability(manifests, cap), std::runtime_error) << cap;
  EXPECT_NO_THROW(resolve_page_capability(
      manifests, R"({"identifier":"x","local":true,"windows":["main"],"permissions":["fs:default"]})"));
}

// One row of the access table: the key asked for, whether the call comes from a local page, the
// calling window, and the expected outcome.
struct AccessCase {
  const char* key;
  bool local;
  const char* window;
  bool allowed;
};

TEST(Capability, OriginAndWindowChecks) {
  const PageCapability cap = compiled_page_capability();
  // The window must match exactly ("mainx" and "" fail), and key matching is exact too: case,
  // prefix, separator, a trailing space and dash-for-underscore spellings all miss.
  const AccessCase cases[] = {
      {"plugin:dialog|save", true, "main", true},
      {"plugin:fs|write_text_file", true, "main", true},
      {"plugin:opener|open_url", true, "main", true},
      {"plugin:dialog|save", false, "main", false},    // an outside page
      {"plugin:dialog|save", true, "popup-1", false},  // another window
      {"plugin:dialog|save", true, "mainx", false},
      {"plugin:dialog|save", true, "", false},
      {"plugin:fs|write_file", true, "main", false},  // no key
      {"plugin:fs|remove", true, "main", false},
      {"plugin:dialog|Save", true, "main", false},
      {"dialog|save", true, "main", false},  // key forms: prefix, separator, blank
      {"plugin:dialog:save", true, "main", false},
      {"plugin:dialog|save ", true, "main", false},
      {"plugin:fs|write-text-file", true, "main", false},
  };
  for (const auto& c : cases) {
    // An empty optional means the call is allowed. Otherwise it holds the refusal text, which
    // embeds the key as given.
    const auto refusal = check_command_access(cap, c.key, CallOrigin{c.local, c.window});
    EXPECT_EQ(!refusal.has_value(), c.allowed) << c.key << " " << c.local << " " << c.window;
    if (refusal) {
      EXPECT_EQ(*refusal, std::string("Command ") + c.key + " not allowed by ACL");
    }
  }
}

TEST(BridgeRouting, ServicesHostCommandsAndRefusals) {
  const CallOrigin page{true, "main"}, popup{true, "popup-1"}, outside{false, "main"};
  const struct {
    const char* name;
    CallOrigin origin;
    BridgeRoute route;
  } cases[] = {
      {"load_app_data", page, BridgeRoute::host_command},
      {"no_such_command", page, BridgeRoute::host_command},   // the router answers not found
      {"plugin:nothing|x", page, BridgeRoute::host_command},  // not a platform service
      {"plugin:fs|write_text_file", page, BridgeRoute::service},
      {"plugin:fs|write_text_file", outside, BridgeRoute::service},  // refused by its grant
      {"plugin:window|title", page, BridgeRoute::service},
      {"load_app_data", popup, BridgeRoute::refused},
      {"load_app_data", outside, BridgeRoute::refused},
      {"save_app_data", outside, BridgeRoute::refused},
  };
  // "main" is the page's own window. Names without a known service prefix go to host commands even
  // when unknown. Service calls route to the service whatever their origin, leaving the refusal to
  // the grant check. Host commands from another window or an outside page are refused.
  for (const auto& c : cases) EXPECT_EQ(route_bridge_call(c.name, c.origin, "main"), c.route) << c.name;
  // The name is quoted verbatim, so its trailing space produces the double space.
  EXPECT_EQ(not_found_refusal("load_app_data "), "Command load_app_data  not found");
}

}  // namespace
