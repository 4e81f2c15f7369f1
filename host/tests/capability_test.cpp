// The page capability: resolved keys and grants, origin and window checks,
// the file-access scope with traversal and symlink escapes, dialog-picked
// files, the opener's address scope and the routing of bridge calls.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "capability.h"

using namespace kestrune;
namespace fs = std::filesystem;

namespace {

TEST(Capability, ResolvesTheGrantInto105KeysWith113Grants) {
  const PageCapability cap = compiled_page_capability();
  size_t grants = 0;
  std::map<std::string, size_t> keys_by_service;
  for (const auto& [key, list] : cap.allowed) {
    grants += list.size();
    const std::string service = key.substr(7, key.find('|') - 7);
    ++keys_by_service[service];
  }
  EXPECT_EQ(cap.allowed.size(), 105u);
  EXPECT_EQ(grants, 113u);
  const std::map<std::string, size_t> expected = {
      {"app", 7},   {"event", 4},   {"image", 5},   {"menu", 22},   {"path", 8}, {"resources", 1},
      {"tray", 11}, {"webview", 4}, {"window", 26}, {"dialog", 5}, {"fs", 10},  {"opener", 2}};
  EXPECT_EQ(keys_by_service, expected);
}

TEST(Capability, GrantCountsOfTheKeysThePageUses) {
  const PageCapability cap = compiled_page_capability();
  const std::pair<const char*, size_t> cases[] = {
      {"plugin:dialog|save", 2},          {"plugin:dialog|ask", 2},       {"plugin:fs|write_text_file", 1},
      {"plugin:fs|exists", 2},            {"plugin:fs|mkdir", 2},         {"plugin:fs|read_text_file", 2},
      {"plugin:fs|read_dir", 1},          {"plugin:fs|read_text_file_lines_next", 1},
      {"plugin:fs|scope-app-index", 1},   {"plugin:fs|scope-app-recursive", 1},
      {"plugin:opener|open_url", 1},      {"plugin:opener|reveal_item_in_dir", 1},
      {"plugin:window|title", 1},         {"plugin:app|version", 1},
  };
  for (const auto& [key, count] : cases) {
    auto it = cap.allowed.find(key);
    ASSERT_NE(it, cap.allowed.end()) << key;
    EXPECT_EQ(it->second.size(), count) << key;
    for (const Grant& g : it->second) {
      EXPECT_TRUE(g.local);
      EXPECT_EQ(g.windows, std::vector<std::string>{"main"});
    }
  }
  EXPECT_EQ(cap.allowed.count("plugin:fs|write_file"), 0u);
  EXPECT_EQ(cap.allowed.count("plugin:fs|scope"), 0u);
}

TEST(Capability, GlobalScopesInOrder) {
  const PageCapability cap = compiled_page_capability();
  EXPECT_EQ(cap.fs_scope.allow, (std::vector<std::string>{"$DOWNLOAD/**", "$DOCUMENT/**", "$HOME/**"}));
  EXPECT_TRUE(cap.fs_scope.deny.empty());
  EXPECT_EQ(cap.opener_url_scope.allow,
            (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
  EXPECT_TRUE(cap.opener_url_scope.deny.empty());
}

TEST(Capability, MalformedWrittenFormsAreRefused) {
  const std::string manifests = R"({"manifests":[{"name":"fs","service":"fs","sets":{"default":["allow-exists"]}}]})";
  const char* bad[] = {
      R"({"identifier":"x","windows":["main"],"permissions":["nope:default"]})",
      R"({"identifier":"x","windows":["main"],"permissions":["fs:default"],)",
      R"({"identifier":"x","permissions":["fs:default"]})",
      R"({"identifier":"x","windows":["main"],"permissions":["nocolon"]})",
  };
  for (const char* cap : bad) EXPECT_THROW(resolve_page_capability(manifests, cap), std::runtime_error) << cap;
  EXPECT_NO_THROW(resolve_page_capability(
      manifests, R"({"identifier":"x","local":true,"windows":["main"],"permissions":["fs:default"]})"));
}

struct AccessCase {
  const char* key;
  bool local;
  const char* window;
  bool allowed;
};

TEST(Capability, OriginAndWindowChecks) {
  const PageCapability cap = compiled_page_capability();
  const AccessCase cases[] = {
      {"plugin:dialog|save", true, "main", true},
      {"plugin:fs|write_text_file", true, "main", true},
      {"plugin:opener|open_url", true, "main", true},
      {"plugin:dialog|save", false, "main", false},   // an outside page
      {"plugin:dialog|save", true, "popup-1", false}, // another window
      {"plugin:dialog|save", true, "mainx", false},
      {"plugin:dialog|save", true, "", false},
      {"plugin:fs|write_file", true, "main", false},   // no key
      {"plugin:fs|remove", true, "main", false},
      {"plugin:dialog|Save", true, "main", false},
      {"dialog|save", true, "main", false},            // key forms: prefix, separator, blank
      {"plugin:dialog:save", true, "main", false},
      {"plugin:dialog|save ", true, "main", false},
      {"plugin:fs|write-text-file", true, "main", false},
  };
  for (const auto& c : cases) {
    const auto refusal = check_command_access(cap, c.key, CallOrigin{c.local, c.window});
    EXPECT_EQ(!refusal.has_value(), c.allowed) << c.key << " " << c.local << " " << c.window;
    if (refusal) {
      EXPECT_EQ(*refusal, std::string("Command ") + c.key + " not allowed by ACL");
    }
  }
}

TEST(Glob, Patterns) {
  const struct {
    const char* pattern;
    const char* text;
    bool literal_separator;
    bool match;
    bool literal_leading_dot = false;
  } cases[] = {
      {"main", "main", false, true},          {"main", "main2", false, false},
      {"m*", "main", false, true},            {"http://*", "http://a/b?c", false, true},
      {"http://*", "https://a", false, false}, {"/h/**", "/h/a/b/c", true, true},
      {"/h/**", "/h", true, false},           {"/h/*", "/h/a/b", true, false},
      {"/h/*", "/h/a", true, true},           {"/h/?", "/h/a", true, true},
      {"/h/?", "/h//", true, false},          {"/h/**/x.json", "/h/a/b/x.json", true, true},
      {"/h/**", "/h/.ssh/keys", true, true},  {"/h/*", "/h/.bashrc", true, true},
      // Hidden components need their "." in the pattern.
      {"/h/**", "/h/.ssh/keys", true, false, true},     {"/h/**", "/h/a/.config/x", true, false, true},
      {"/h/*", "/h/.bashrc", true, false, true},        {"/h/?bashrc", "/h/.bashrc", true, false, true},
      {"/h/.*", "/h/.bashrc", true, true, true},        {"/h/.ssh/**", "/h/.ssh/keys", true, true, true},
      {"/h/**", "/h/a.b/c.d.json", true, true, true},   {"/.h/**", "/.h/a/b.json", true, true, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(glob_match(c.pattern, c.text, c.literal_separator, c.literal_leading_dot), c.match)
        << c.pattern << " " << c.text << (c.literal_leading_dot ? " (literal leading dot)" : "");
}

class FsScope : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("kestrune-scope-" + std::to_string(::getpid()));
    fs::remove_all(root);
    home = root / "home";
    outside = root / "outside";
    fs::create_directories(home / "Downloads");
    fs::create_directories(home / "Documents");
    fs::create_directories(outside);
    fs::create_directory_symlink(outside, home / "Downloads" / "escape");
    std::ofstream(outside / "target.txt") << "x";
    fs::create_symlink(outside / "target.txt", home / "Documents" / "link.txt");
    dirs = {(home / "Downloads").string(), (home / "Documents").string(), home.string()};
  }
  void TearDown() override { fs::remove_all(root); }

  bool allowed(const std::string& path, const std::vector<std::string>& picked = {}) const {
    return path_allowed(cap, dirs, picked, path);
  }

  PageCapability cap = compiled_page_capability();
  fs::path root, home, outside;
  ScopeDirs dirs;
};

TEST_F(FsScope, PathsInsideTheFoldersPass) {
  for (const fs::path& p : {home / "Documents" / "backup.json", home / "Downloads" / "a" / "b.json",
                            home / "notes.txt", home / "new-folder" / "x.json"})
    EXPECT_TRUE(allowed(p.string())) << p;
  EXPECT_TRUE(allowed(home.string() + "//Documents/./x.json"));
}

TEST_F(FsScope, TraversalSymlinkEscapesAndOtherPathsFail) {
  const std::string h = home.string();
  for (const std::string& p : {h + "/../etc/x", h + "/Documents/../../outside/x", h + "/..",
                               h + "/Downloads/escape/x.json", h + "/Documents/link.txt",
                               (outside / "x.json").string(), std::string("/etc/passwd"),
                               std::string("Documents/x.json"), std::string(""), h})
    EXPECT_FALSE(allowed(p)) << p;
}

// Hidden files and folders below the scope's folders stay out of reach (the
// shell's start-up files, keys, the host's own data folder), unless picked.
TEST_F(FsScope, HiddenFilesAndFoldersFailUnlessPicked) {
  const std::string h = home.string();
  for (const std::string& p : {h + "/.bashrc", h + "/.ssh/authorized_keys", h + "/.config/autostart/x.desktop",
                               h + "/.local/share/kestrune/Kestrune/data/kestrune_data.json",
                               h + "/Documents/.hidden.json", h + "/Downloads/a/.b/c.json"})
    EXPECT_FALSE(allowed(p)) << p;
  EXPECT_TRUE(allowed(h + "/Documents/a.b.json"));
  const auto picked = resolve_scope_path(h + "/.bashrc");
  ASSERT_TRUE(picked.has_value());
  EXPECT_TRUE(allowed(h + "/.bashrc", {*picked}));
}

TEST_F(FsScope, PickedFilesPassWhereverTheyLie) {
  const std::string picked_path = (outside / "picked.json").string();
  const auto resolved = resolve_scope_path(picked_path);
  ASSERT_TRUE(resolved.has_value());
  EXPECT_FALSE(allowed(picked_path));
  EXPECT_TRUE(allowed(picked_path, {*resolved}));
  // Only that file, and not through a ".." segment.
  EXPECT_FALSE(allowed((outside / "other.json").string(), {*resolved}));
  EXPECT_FALSE(allowed(outside.string() + "/../outside/picked.json", {*resolved}));
  // The same file reached through a symlinked folder is the picked file.
  EXPECT_TRUE(allowed(home.string() + "/Downloads/escape/picked.json", {*resolved}));
}

TEST_F(FsScope, UnknownFoldersAllowNothingOfTheirOwn) {
  const ScopeDirs none{"", "", ""};
  EXPECT_FALSE(path_allowed(cap, none, {}, (home / "Documents" / "a.json").string()));
  const ScopeDirs only_home{"", "", home.string()};
  EXPECT_TRUE(path_allowed(cap, only_home, {}, (home / "Documents" / "a.json").string()));
}

TEST(ResolveScopePath, NormalisesAndRefuses) {
  EXPECT_EQ(resolve_scope_path("/tmp/./a//b/"), fs::weakly_canonical("/tmp").string() + "/a/b");
  EXPECT_FALSE(resolve_scope_path("/tmp/../etc").has_value());
  EXPECT_FALSE(resolve_scope_path("relative/path").has_value());
  EXPECT_FALSE(resolve_scope_path("").has_value());
}

TEST(OpenerScope, OnlyWebMailAndPhoneAddresses) {
  const PageCapability cap = compiled_page_capability();
  const std::pair<const char*, bool> cases[] = {
      {"https://example.com/a?b#c", true}, {"http://example.com", true}, {"mailto:a@example.com", true},
      {"tel:+15551234", true},             {"ftp://example.com/f", false}, {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},       {"kestrune://localhost/index.html", false},
      {"", false},                          {"httpx://a", false},           {"data:text/html,x", false},
  };
  for (const auto& [url, ok] : cases) EXPECT_EQ(url_allowed(cap, url), ok) << url;
  EXPECT_EQ(url_refusal("ftp://x"), "Not allowed to open url ftp://x");
  EXPECT_EQ(forbidden_path_refusal("/etc/x"), "forbidden path: /etc/x");
}

TEST(BridgeRouting, ServicesHostCommandsAndRefusals) {
  const CallOrigin page{true, "main"}, popup{true, "popup-1"}, outside{false, "main"};
  const struct {
    const char* name;
    CallOrigin origin;
    BridgeRoute route;
  } cases[] = {
      {"load_app_data", page, BridgeRoute::host_command},
      {"no_such_command", page, BridgeRoute::host_command},  // the router answers not found
      {"plugin:nothing|x", page, BridgeRoute::host_command}, // not a platform service
      {"plugin:fs|write_text_file", page, BridgeRoute::service},
      {"plugin:fs|write_text_file", outside, BridgeRoute::service},  // refused by its grant
      {"plugin:window|title", page, BridgeRoute::service},
      {"load_app_data", popup, BridgeRoute::refused},
      {"load_app_data", outside, BridgeRoute::refused},
      {"save_app_data", outside, BridgeRoute::refused},
  };
  for (const auto& c : cases) EXPECT_EQ(route_bridge_call(c.name, c.origin, "main"), c.route) << c.name;
  EXPECT_EQ(not_found_refusal("load_app_data "), "Command load_app_data  not found");
}

}  // namespace
