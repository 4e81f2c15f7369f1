// The file-access scope with traversal and symlink escapes, hidden files,
// dialog-picked files, and the opener's address scope.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "capability.h"
#include "file_scope.h"

using namespace kestrune;
namespace fs = std::filesystem;

namespace {

TEST(Glob, Patterns) {
  const struct {
    const char* pattern;
    const char* text;
    bool literal_separator;
    bool match;
    bool literal_leading_dot = false;
  } cases[] = {
      {"main", "main", false, true},
      {"main", "main2", false, false},
      {"m*", "main", false, true},
      {"http://*", "http://a/b?c", false, true},
      {"http://*", "https://a", false, false},
      {"/h/**", "/h/a/b/c", true, true},
      {"/h/**", "/h", true, false},
      {"/h/*", "/h/a/b", true, false},
      {"/h/*", "/h/a", true, true},
      {"/h/?", "/h/a", true, true},
      {"/h/?", "/h//", true, false},
      {"/h/**/x.json", "/h/a/b/x.json", true, true},
      {"/h/**", "/h/.ssh/keys", true, true},
      {"/h/*", "/h/.bashrc", true, true},
      // Hidden components need their "." in the pattern.
      {"/h/**", "/h/.ssh/keys", true, false, true},
      {"/h/**", "/h/a/.config/x", true, false, true},
      {"/h/*", "/h/.bashrc", true, false, true},
      {"/h/?bashrc", "/h/.bashrc", true, false, true},
      {"/h/.*", "/h/.bashrc", true, true, true},
      {"/h/.ssh/**", "/h/.ssh/keys", true, true, true},
      {"/h/**", "/h/a.b/c.d.json", true, true, true},
      {"/.h/**", "/.h/a/b.json", true, true, true},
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
    return path_allowed({cap.fs_scope, dirs, picked}, path);
  }

  PageCapability cap = compiled_page_capability();
  fs::path root, home, outside;
  ScopeDirs dirs;
};

TEST_F(FsScope, PathsInsideTheFoldersPass) {
  for (const fs::path& p : {home / "Documents" / "backup.json", home / "Downloads" / "a" / "b.json", home / "notes.txt",
                            home / "new-folder" / "x.json"})
    EXPECT_TRUE(allowed(p.string())) << p;
  EXPECT_TRUE(allowed(home.string() + "//Documents/./x.json"));
}

TEST_F(FsScope, TraversalSymlinkEscapesAndOtherPathsFail) {
  const std::string h = home.string();
  for (const std::string& p : {h + "/../etc/x", h + "/Documents/../../outside/x", h + "/..",
                               h + "/Downloads/escape/x.json", h + "/Documents/link.txt", (outside / "x.json").string(),
                               std::string("/etc/passwd"), std::string("Documents/x.json"), std::string(""), h})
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
  EXPECT_FALSE(path_allowed({cap.fs_scope, none, {}}, (home / "Documents" / "a.json").string()));
  const ScopeDirs only_home{"", "", home.string()};
  EXPECT_TRUE(path_allowed({cap.fs_scope, only_home, {}}, (home / "Documents" / "a.json").string()));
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
      {"https://example.com/a?b#c", true},
      {"http://example.com", true},
      {"mailto:a@example.com", true},
      {"tel:+15551234", true},
      {"ftp://example.com/f", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"kestrune://localhost/index.html", false},
      {"", false},
      {"httpx://a", false},
      {"data:text/html,x", false},
  };
  for (const auto& [url, ok] : cases) EXPECT_EQ(url_allowed(cap.opener_url_scope, url), ok) << url;
  EXPECT_EQ(url_refusal("ftp://x"), "Not allowed to open url ftp://x");
  EXPECT_EQ(forbidden_path_refusal("/etc/x"), "forbidden path: /etc/x");
}

}  // namespace
