// Download destinations: suggested names kept, never over an existing file,
// never outside the folder, never hidden, within the name limit, each taken
// by one download only.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "download_path.h"

using namespace kestrune;
namespace fs = std::filesystem;

namespace {

// Each run uses a folder named by process id, emptied first, so leftover files never shift the
// numbering.
class DownloadPath : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = (fs::temp_directory_path() / ("kestrune-dl-" + std::to_string(::getpid()))).string();
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  // Writes one byte, so the name exists and counts as taken.
  void touch(const std::string& name) { std::ofstream(dir + "/" + name) << "x"; }
  // Returns only the path, which is empty when the reservation fails.
  std::string reserve(std::string_view suggested) { return reserve_download_destination(dir, suggested).path; }
  std::string dir;
};

TEST_F(DownloadPath, KeepsTheNameWhenFreeAndTakesIt) {
  EXPECT_EQ(reserve("kestrune_backup_2025-01-02.json"), dir + "/kestrune_backup_2025-01-02.json");
  EXPECT_EQ(reserve("loads export.csv"), dir + "/loads export.csv");
  // Reserving creates the file empty. That is why an immediate second reservation of the same name
  // gets " (1)".
  EXPECT_EQ(fs::file_size(dir + "/loads export.csv"), 0u);
  // A second download of the same name at once gets the next name.
  EXPECT_EQ(reserve("loads export.csv"), dir + "/loads export (1).csv");
}

TEST_F(DownloadPath, NeitherWritesThroughALinkNorFailsSilently) {
  // The link's target does not exist. The link still counts as taken and is not written through,
  // so elsewhere.json never appears.
  fs::create_symlink(dir + "/elsewhere.json", dir + "/link.json");
  EXPECT_EQ(reserve("link.json"), dir + "/link (1).json");
  EXPECT_FALSE(fs::exists(dir + "/elsewhere.json"));
  // When the folder is missing, the path is empty, the cleaned name is still reported, and the
  // failure reads "<system message> (os error N)".
  const DownloadDestination missing = reserve_download_destination(dir + "/missing", "a.json");
  EXPECT_EQ(missing.path, "");
  EXPECT_EQ(missing.name, "a.json");
  EXPECT_EQ(missing.failure, "No such file or directory (os error 2)");
}

// Numbers start at 1 and skip taken names. The number goes before the last extension, or at the
// end when there is none. ".hidden" loses its dot and collides with "hidden". A dangling link also
// counts as taken.
TEST_F(DownloadPath, NumbersTheNameInsteadOfOverwriting) {
  touch("a.json");
  EXPECT_EQ(reserve("a.json"), dir + "/a (1).json");
  touch("a (1).json");
  EXPECT_EQ(reserve("a.json"), dir + "/a (2).json");
  touch("README");
  EXPECT_EQ(reserve("README"), dir + "/README (1)");
  touch("hidden");
  EXPECT_EQ(reserve(".hidden"), dir + "/hidden (1)");
  fs::create_symlink("/nonexistent/target", dir + "/dangling.json");
  EXPECT_EQ(reserve("dangling.json"), dir + "/dangling (1).json");
}

// Only the text after the last '/' or '\' is kept. "..", ".", "" and a trailing separator fall
// back to "download". Each file is removed so the next case is not numbered.
TEST_F(DownloadPath, StaysInTheFolder) {
  const std::pair<const char*, const char*> cases[] = {
      {"../../etc/passwd", "/passwd"},
      {"a/b/c.json", "/c.json"},
      {"..\\x.json", "/x.json"},
      {"..", "/download"},
      {".", "/download"},
      {"", "/download"},
      {"dir/", "/download"},
  };
  for (const auto& [suggested, path] : cases) {
    EXPECT_EQ(reserve(suggested), dir + path) << suggested;
    fs::remove(dir + path);
  }
}

// n = 0 adds no number. All leading dots are stripped. C0, DEL and C1 controls are dropped, so ESC
// goes but "[31m" stays. Other non-ASCII characters and a trailing dot are kept.
TEST_F(DownloadPath, NamesHoldNoControlCharactersAndNeverStartWithADot) {
  const std::pair<const char*, const char*> cases[] = {
      {".bash_profile", "bash_profile"},
      {"...json", "json"},
      {"..x.tar.gz", "x.tar.gz"},
      {"notes/.ssh", "ssh"},
      {"\x01.bashrc", "bashrc"},
      {"kestrune\n-loads\t.csv", "kestrune-loads.csv"},
      {"a\x7f\x1b[31mb.json", "a[31mb.json"},
      {"a\u0085\u009fb.json", "ab.json"},  // C1 controls
      {"caf\u00e9\u00a0\U0001F3AF.json", "caf\u00e9\u00a0\U0001F3AF.json"},
      {"\r\n", "download"},
      {"a.b.", "a.b."},
  };
  for (const auto& [suggested, name] : cases) EXPECT_EQ(download_file_name(suggested, 0, 255), name) << suggested;
}

// With max 20 and ".json" at 5 bytes, 15 bytes remain for the stem. " (3)" takes 4, leaving 11; "
// (12)" takes 5, leaving 10. For "README.first" at max 8, ".first" leaves 2 bytes, giving "RE".
// The é and 🎯 cases never split a character.
TEST_F(DownloadPath, LongNamesAreCutOnACharacterToFitWithTheirNumberAndExtension) {
  struct Case {
    const char* suggested;
    int n;
    std::size_t max;
    const char* name;
  };
  const Case cases[] = {
      {"abcdefghijklmnopqrstuvwxyz.json", 0, 20, "abcdefghijklmno.json"},
      {"abcdefghijklmnopqrstuvwxyz.json", 3, 20, "abcdefghijk (3).json"},
      {"abcdefghijklmnopqrstuvwxyz.json", 12, 20, "abcdefghij (12).json"},
      {"short.json", 1, 20, "short (1).json"},
      // Two-byte é: 15 bytes of room hold seven of them.
      {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9.json", 0, 20,
       "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9.json"},
      // Four-byte 🎯: 6 bytes of room hold one.
      {"\xf0\x9f\x8e\xaf\xf0\x9f\x8e\xaf\xf0\x9f\x8e\xaf.csv", 0, 10, "\xf0\x9f\x8e\xaf.csv"},
      {"README.first", 0, 8, "RE.first"},
      {"README.extension", 0, 8, "README.e"},  // an extension that leaves no room is cut with the name
      {"abcdefghij", 2, 8, "abcd (2)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(download_file_name(c.suggested, c.n, c.max), c.name) << c.suggested << " " << c.n;
  }
}

// A shared recipe whose bullet name is 300 characters: every numbered name
// fits the folder's limit, keeps ".json" and is taken.
TEST_F(DownloadPath, TakesANameTooLongForTheFolderShortened) {
  // Letters of 1, 2 and 4 bytes, repeated 300 times, push the name past 255 bytes.
  for (const std::string letter : {"x", "\xc3\xa9", "\xf0\x9f\x8e\xaf"}) {
    std::string bullet;
    for (int i = 0; i < 300; ++i) bullet += letter;
    const std::string suggested = "-308-winchester-175gr-" + bullet + ".json";
    std::string first;
    for (int n = 0; n < 12; ++n) {
      const DownloadDestination d = reserve_download_destination(dir, suggested);
      ASSERT_NE(d.path, "") << d.failure;
      EXPECT_EQ(d.path, dir + "/" + d.name);
      EXPECT_LE(d.name.size(), 255u);
      // 255 - 4 - 5 = 246. A name may lose at most one 4-byte letter's worth of space beyond the
      // room needed for " (11)".
      EXPECT_GT(d.name.size(), 255u - 4 - std::string(" (11)").size());
      if (n == 0) {
        EXPECT_TRUE(d.name.ends_with(letter + ".json")) << d.name;
        // The first name minus ".json" is the stem. Every numbered name's text before " (" must be
        // a prefix of it, that is, the same stem cut shorter.
        first = d.name.substr(0, d.name.size() - 5);
      } else {
        EXPECT_TRUE(d.name.ends_with(" (" + std::to_string(n) + ").json")) << d.name;
        EXPECT_TRUE(first.starts_with(d.name.substr(0, d.name.rfind(" (")))) << d.name;
      }
      // Each reservation leaves a regular file, so the next pass sees the name taken and moves to
      // the next number.
      EXPECT_TRUE(fs::is_regular_file(d.path));
    }
  }
}

}  // namespace
