// The file-access scope with traversal and symlink escapes, hidden files,
// dialog-picked files and the data folder, the open that checks and opens in
// one step, the whole-file replacement begun in that same step, and the
// opener's address scope.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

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

  // The checked form of a path in Documents/sub, whose folder is then
  // swapped for a link to the outside folder.
  std::string checked_then_folder_swapped() const {
    const fs::path sub = home / "Documents" / "sub";
    fs::create_directories(sub);
    const auto checked = resolve_scope_path((sub / "x.json").string());
    EXPECT_TRUE(checked && allowed(*checked));
    fs::remove(sub);
    fs::create_directory_symlink(outside, sub);
    return checked.value_or("");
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

std::string read_all(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A folder checked, then swapped for a link before the open, or the file
// itself swapped for a link: the open fails and nothing is written there.
TEST_F(FsScope, AnOpenFollowsNoLinkSwappedInAfterTheCheck) {
  const std::string checked = checked_then_folder_swapped();
  Fd fd;
  EXPECT_TRUE(open_no_links(checked, O_WRONLY | O_CREAT | O_TRUNC, 0644, fd).has_value());
  EXPECT_FALSE(fd.valid());
  EXPECT_FALSE(fs::exists(outside / "x.json"));

  const fs::path file = home / "Documents" / "y.json";
  std::ofstream(file) << "y";
  const auto checked_file = resolve_scope_path(file.string());
  ASSERT_TRUE(checked_file && allowed(*checked_file));
  fs::remove(file);
  fs::create_symlink(outside / "target.txt", file);
  const auto failure = open_no_links(*checked_file, O_WRONLY | O_CREAT | O_TRUNC, 0644, fd);
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(*failure, "Too many levels of symbolic links (os error 40)");
  EXPECT_EQ(read_all(outside / "target.txt"), "x");
}

TEST_F(FsScope, OpenInScopeChecksAndOpensInOneStep) {
  const FileScope scope{cap.fs_scope, dirs, {}};
  ScopedFile ok = open_in_scope(scope, (home / "Documents" / "ok.json").string(), O_WRONLY | O_CREAT | O_TRUNC);
  EXPECT_FALSE(ok.forbidden);
  EXPECT_FALSE(ok.failure.has_value());
  ASSERT_TRUE(ok.fd.valid());
  EXPECT_FALSE(write_and_close(ok.fd, "ok").has_value());
  EXPECT_EQ(read_all(home / "Documents" / "ok.json"), "ok");

  for (const fs::path& p : {home / "Documents" / "link.txt", home / "Downloads" / "escape" / "z.json", home / ".z"}) {
    ScopedFile refused = open_in_scope(scope, p.string(), O_WRONLY | O_CREAT | O_TRUNC);
    EXPECT_TRUE(refused.forbidden) << p;
    EXPECT_FALSE(refused.fd.valid()) << p;
  }
  EXPECT_EQ(read_all(outside / "target.txt"), "x");
  EXPECT_FALSE(fs::exists(outside / "z.json"));

  ScopedFile missing = open_in_scope(scope, (home / "Documents" / "none" / "x.json").string(), O_WRONLY | O_CREAT);
  EXPECT_FALSE(missing.forbidden);
  EXPECT_EQ(missing.failure, std::optional<std::string>("No such file or directory (os error 2)"));
}

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 07777;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Replaces path whole with text through the scope; the failure, if any.
Failure replace_with(const FileScope& scope, const fs::path& path, std::string_view text) {
  ScopedReplacement r = replace_in_scope(scope, path.string());
  if (r.forbidden) return std::string("forbidden");
  if (r.failure) return r.failure;
  if (auto failure = write_all(r.file.fd(), text)) return failure;
  return r.file.commit();
}

// The new text lands whole with the earlier file's permission bits; a write
// that fails, a replacement dropped before its commit and a commit that
// fails all leave the earlier file byte for byte and nothing beside it.
TEST_F(FsScope, AReplacementIsWholeOrLeavesTheEarlierFile) {
  const FileScope scope{cap.fs_scope, dirs, {}};
  const fs::path docs = home / "Documents";
  const fs::path file = docs / "backup.json";
  std::ofstream(file) << "earlier";
  fs::permissions(file, fs::perms(0640));
  ASSERT_FALSE(replace_with(scope, file, "new text").has_value());
  EXPECT_EQ(read_all(file), "new text");
  EXPECT_EQ(mode_of(file), 0640u);
  EXPECT_EQ(names_in(docs), (std::vector<std::string>{"backup.json", "link.txt"}));

  // The write fails part way (a file-size limit, in a child of its own).
  pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::_exit(replace_with(scope, file, std::string(100000, 'z')) == "File too large (os error 27)" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(read_all(file), "new text");
  EXPECT_EQ(names_in(docs), (std::vector<std::string>{"backup.json", "link.txt"}));

  {
    ScopedReplacement dropped = replace_in_scope(scope, file.string());
    ASSERT_FALSE(dropped.failure.has_value());
    ASSERT_FALSE(write_all(dropped.file.fd(), "never committed").has_value());
    EXPECT_EQ(names_in(docs).size(), 3u);  // the new file beside it
  }
  EXPECT_EQ(read_all(file), "new text");
  EXPECT_EQ(names_in(docs), (std::vector<std::string>{"backup.json", "link.txt"}));

  // A folder put in the file's place before the rename: the commit fails.
  const fs::path other = docs / "other.json";
  ScopedReplacement late = replace_in_scope(scope, other.string());
  ASSERT_FALSE(late.failure.has_value());
  fs::create_directories(other / "inner");
  EXPECT_EQ(late.file.commit(), std::optional<std::string>("Is a directory (os error 21)"));
  EXPECT_EQ(names_in(docs), (std::vector<std::string>{"backup.json", "link.txt", "other.json"}));

  // A new file takes the mode of a new file under the umask.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  ASSERT_FALSE(replace_with(scope, docs / "fresh.json", "fresh").has_value());
  EXPECT_EQ(mode_of(docs / "fresh.json"), 0644u & ~mask);
}

// The replacement keeps the scope's rules: refused paths touch nothing, a
// link of the scope has its resolved file replaced, and what cannot be
// opened for writing (a folder, a pipe with no reader) fails as that open
// does, with nothing made beside it.
TEST_F(FsScope, AReplacementKeepsTheScopeRules) {
  const FileScope scope{cap.fs_scope, dirs, {}};
  const std::string h = home.string();
  for (const std::string& p : {h + "/Documents/link.txt", h + "/Downloads/escape/z.json", h + "/.z",
                               h + "/Documents/../../outside/z.json", std::string("Documents/z.json")}) {
    ScopedReplacement refused = replace_in_scope(scope, p);
    EXPECT_TRUE(refused.forbidden) << p;
    EXPECT_EQ(refused.file.fd(), -1) << p;
  }
  EXPECT_EQ(read_all(outside / "target.txt"), "x");
  EXPECT_EQ(names_in(outside), std::vector<std::string>{"target.txt"});
  EXPECT_FALSE(fs::exists(home / ".z"));

  const fs::path docs = home / "Documents";
  std::ofstream(docs / "real.json") << "real";
  fs::create_symlink(docs / "real.json", docs / "alias.json");
  ASSERT_FALSE(replace_with(scope, docs / "alias.json", "through the link").has_value());
  EXPECT_TRUE(fs::is_symlink(docs / "alias.json"));
  EXPECT_EQ(read_all(docs / "real.json"), "through the link");

  fs::create_directory(docs / "folder.json");
  ASSERT_EQ(::mkfifo((docs / "pipe.json").c_str(), 0600), 0);
  const auto before = names_in(docs);
  EXPECT_EQ(replace_with(scope, docs / "folder.json", "x"), std::optional<std::string>("Is a directory (os error 21)"));
  EXPECT_EQ(replace_with(scope, docs / "pipe.json", "x"),
            std::optional<std::string>("No such device or address (os error 6)"));
  EXPECT_EQ(replace_with(scope, docs / "none" / "x.json", "x"),
            std::optional<std::string>("No such file or directory (os error 2)"));
  EXPECT_EQ(names_in(docs), before);
}

// As for the open: a folder or the file swapped for a link after the check
// fails the replacement; a link swapped in before the rename is itself
// replaced, never written through.
TEST_F(FsScope, AReplacementFollowsNoLinkSwappedInAfterTheCheck) {
  const std::string checked = checked_then_folder_swapped();
  FileReplacement r;
  EXPECT_EQ(begin_replace_no_links(checked, 0644, r), std::optional<std::string>("Not a directory (os error 20)"));

  const fs::path file = home / "Documents" / "y.json";
  fs::remove(file);
  fs::create_symlink(outside / "target.txt", file);
  EXPECT_EQ(begin_replace_no_links(file, 0644, r),
            std::optional<std::string>("Too many levels of symbolic links (os error 40)"));

  fs::remove(file);
  std::ofstream(file) << "y";
  ASSERT_FALSE(begin_replace_no_links(file, 0644, r).has_value());
  ASSERT_FALSE(write_all(r.fd(), "new y").has_value());
  fs::remove(file);
  fs::create_symlink(outside / "target.txt", file);
  ASSERT_FALSE(r.commit().has_value());
  EXPECT_FALSE(fs::is_symlink(file));
  EXPECT_EQ(read_all(file), "new y");
  EXPECT_EQ(read_all(outside / "target.txt"), "x");
  EXPECT_EQ(names_in(outside), std::vector<std::string>{"target.txt"});
}

// The data folder, its backups and the data file stay out of reach wherever
// the data home lies and whatever links lead there, even when picked.
class DataFolderScope : public FsScope {
 protected:
  void SetUp() override {
    FsScope::SetUp();
    if (const char* old = std::getenv("XDG_DATA_HOME")) old_xdg = old;
    ::setenv("XDG_DATA_HOME", (home / "appdata").c_str(), 1);  // visible, not under a hidden folder
    data = home / "appdata" / "kestrune" / "Kestrune" / "data";
    fs::create_directories(data / "backups");
    std::ofstream(data / "kestrune_data.json") << "{}";
  }
  void TearDown() override {
    if (old_xdg)
      ::setenv("XDG_DATA_HOME", old_xdg->c_str(), 1);
    else
      ::unsetenv("XDG_DATA_HOME");
    FsScope::TearDown();
  }
  std::optional<std::string> old_xdg;
  fs::path data;
};

TEST_F(DataFolderScope, IsOutsideTheScopeWithAVisibleDataHome) {
  fs::create_directory_symlink(data, home / "Documents" / "to-data");
  for (const fs::path& p :
       {data / "kestrune_data.json", data / "backups" / "backup_20250101_000000.json", data / "new.json", data,
        data / "backups", home / "Documents" / "to-data" / "kestrune_data.json",
        home / "Documents" / "to-data" / "backups" / "b.json"}) {
    EXPECT_FALSE(allowed(p.string())) << p;
    const auto picked = resolve_scope_path(p.string());
    ASSERT_TRUE(picked.has_value());
    EXPECT_FALSE(allowed(p.string(), {*picked})) << p << " (picked)";
  }
  for (const fs::path& p : {home / "appdata" / "other.json", home / "appdata" / "kestrune" / "Kestrune" / "x.json",
                            home / "appdata" / "kestrune" / "Kestrune" / "data2" / "x.json",
                            home / "appdata" / "kestrune" / "Kestrune" / "datax.json"})
    EXPECT_TRUE(allowed(p.string())) << p;
}

TEST_F(DataFolderScope, ALinkedDataFolderOrDataFileSealsItsTarget) {
  const fs::path moved = home / "Documents" / "kdata";
  fs::rename(data, moved);
  fs::create_directory_symlink(moved, data);
  std::ofstream(home / "Documents" / "mine.json") << "{}";
  fs::remove(moved / "kestrune_data.json");
  fs::create_symlink(home / "Documents" / "mine.json", moved / "kestrune_data.json");
  for (const fs::path& p :
       {moved / "kestrune_data.json", moved / "backups" / "b.json", moved / "x.json", home / "Documents" / "mine.json"})
    EXPECT_FALSE(allowed(p.string())) << p;
  EXPECT_TRUE(allowed((home / "Documents" / "kdata-old" / "x.json").string()));
  EXPECT_TRUE(allowed((home / "Documents" / "other.json").string()));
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
