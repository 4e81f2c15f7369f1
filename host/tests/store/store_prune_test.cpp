// Which backup folder entries count, their order, and what a save prunes.
#include "data_store_internal.h"
#include "store_test_support.h"

namespace kestrune::test {
namespace {

class Prune : public StoreTest {};

// Each name is checked as a bare directory entry under cwd_ and is never created, so each case
// tests the name alone. "a.b.json" and "..json" count because the text after the last dot is
// exactly lower-case "json". ".json" does not count, and neither do upper or mixed case, a
// trailing ".bak" or a trailing dot.
TEST_F(Prune, JsonExtensionIsTheExactTextAfterTheLastDot) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"a.json", true},   {"a.b.json", true}, {"backup_20250114_093015.json", true},
      {"..json", true},   {".json", false},   {"json", false},
      {"a.JSON", false},  {"a.Json", false},  {"a.json.bak", false},
      {"a.json.", false}, {"a.jsonx", false}, {".kestrune_data.json.tmp-1-2", false},
  };
  for (const auto& [name, expected] : cases)
    EXPECT_EQ(has_json_extension(fs::directory_entry(cwd_ / name)), expected) << name;
}

// Each pair is checked in both directions, so the order is strict. 'B' (0x42) sorts before 'a'
// (0x61), and "…json" sorts before "…json.x" because it is a prefix. "backup_" sorts before
// "pre_import_" because 'b' < 'p', and the UTF-8 lead byte 0xC3 sorts after every ASCII name.
TEST_F(Prune, BackupOrderIsByteOrderOfTheNames) {
  std::vector<std::string> sorted = {"B.json",
                                     "a.json",
                                     "backup_20250101_000000.json",
                                     "backup_20250101_000000.json.x",
                                     "backup_20251231_235959.json",
                                     "pre_import_20200101_000000.json",
                                     "\xC3\xA9.json"};
  for (std::size_t i = 0; i + 1 < sorted.size(); ++i) {
    fs::directory_entry a(backup_dir() / sorted[i]), b(backup_dir() / sorted[i + 1]);
    EXPECT_TRUE(backup_path_less(a, b)) << sorted[i] << " < " << sorted[i + 1];
    EXPECT_FALSE(backup_path_less(b, a));
  }
}

// The number is zero-padded to six digits so byte order matches numeric order: 9 gives
// "…_000009.json", which sorts before "…_000010.json".
std::string backup_name(int n) {
  char name[64];
  std::snprintf(name, sizeof name, "backup_20200101_%06d.json", n);
  return name;
}
// These names all sort after every backup_name, since 'p' > 'b'.
std::string pre_import_name(int n) {
  char name[64];
  std::snprintf(name, sizeof name, "pre_import_20200101_%06d.json", n);
  return name;
}

// These names sort after both other kinds, and after "x.json", since 'y' > 'x'.
std::string foreign_name(int n) {
  char name[64];
  std::snprintf(name, sizeof name, "y_%02d.json", n);
  return name;
}

// One save scenario: what the backup folder holds before the save, and which of those entries it
// must still hold afterwards.
struct PruneCase {
  std::string title;
  std::vector<std::string> files;    // present in the backup folder before the save
  std::vector<std::string> folders;  // folders there
  std::vector<std::string> kept;     // of those, what remains after the save
  // Counts every entry with a JSON extension after the save, folders included.
  std::size_t json_entries_after;    // including the new copy
};

// Half-open range: range(backup_name, 0, 3) gives numbers 0, 1 and 2.
std::vector<std::string> range(std::string (*name)(int), int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i < to; ++i) out.push_back(name(i));
  return out;
}
std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Each case: the save copies the old data file into the folder and prunes JSON entries down to
// ten. In case two, 8 + 4 + 1 new = 13, so three go: backup 0 to 2. In the folder case, 11 + 1 + 1
// = 13 with the folder x.json byte-first, so x.json, y_00 and y_01 are picked, the folder stays
// and 11 JSON entries remain. In the last case, 15 entries lose five, but the new copy is exempt,
// so pre_import 0 and 1 go instead.
TEST_F(Prune, SaveThatReplacesTheFilePrunesToTen) {
  const std::vector<PruneCase> cases = {
      {"ten backups: the oldest goes", range(backup_name, 0, 10), {}, range(backup_name, 1, 10), 10},
      {"eight backups, four safety copies: three oldest backups go",
       join(range(backup_name, 0, 8), range(pre_import_name, 0, 4)),
       {},
       join(range(backup_name, 3, 8), range(pre_import_name, 0, 4)),
       10},
      {"foreign files: a.json counts and goes first, others never count",
       join(range(backup_name, 0, 9), {"a.json", "notes.txt", "old.JSON"}),
       {},
       join(range(backup_name, 0, 9), {"notes.txt", "old.JSON"}),
       10},
      {"a folder named x.json counts, cannot be deleted, and leaves the list",
       range(foreign_name, 0, 11),
       {"x.json"},
       range(foreign_name, 2, 11),
       11},
      {"few files: nothing goes", range(backup_name, 0, 3), {}, range(backup_name, 0, 3), 4},
      {"the copy just made survives eleven foreign files after backup_",
       join(range(backup_name, 0, 3), range(pre_import_name, 0, 11)),
       {},
       range(pre_import_name, 2, 11),
       10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    // Every case shares the fixture's HOME, so the whole data folder is wiped to start each case
    // from nothing.
    fs::remove_all(data_dir());
    // A previous data file has to exist for the save to make a backup copy; the last test shows
    // that without one nothing is pruned.
    put_data("[\"before\"]");
    fs::create_directories(backup_dir());
    for (const auto& name : c.files) write_text(backup_dir() / name, "[]");
    for (const auto& name : c.folders) fs::create_directory(backup_dir() / name);

    // ASSERT ends the loop on failure, because later checks would only repeat the same error.
    ASSERT_TRUE(save("[\"after\"]").ok);

    std::vector<std::string> kept, made;
    std::size_t json_entries = 0;
    for (const auto& name : names_in(backup_dir())) {
      if (has_json_extension(fs::directory_entry(backup_dir() / name))) ++json_entries;
      // An entry that was there before is checked against kept; any other entry that is not a
      // planted folder must be the copy this save made.
      bool old = std::find(c.files.begin(), c.files.end(), name) != c.files.end();
      bool folder = std::find(c.folders.begin(), c.folders.end(), name) != c.folders.end();
      if (old)
        kept.push_back(name);
      else if (!folder)
        made.push_back(name);
    }
    // names_in returns sorted names, so the expected list is sorted the same way before comparing.
    auto expected = c.kept;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(kept, expected);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_TRUE(made[0].starts_with("backup_2")) << made[0];
    // The backup holds the data from before the save, not the new document.
    EXPECT_EQ(read_text(backup_dir() / made[0]), "[\"before\"]");
    EXPECT_EQ(json_entries, c.json_entries_after);
    for (const auto& name : c.folders) EXPECT_TRUE(fs::is_directory(backup_dir() / name));
  }
}

// Pruning alone, with no new copy, keeps the ten byte-largest of 15, so numbers 5 to 14 remain.
TEST_F(Prune, PruningAloneKeepsTheTenLargestNames) {
  fs::create_directories(backup_dir());
  for (const auto& name : range(backup_name, 0, 15)) write_text(backup_dir() / name, "[]");
  prune_backups();
  EXPECT_EQ(names_in(backup_dir()), range(backup_name, 5, 15));
}

// With no earlier data file there is nothing to back up, and all 14 existing backups are left
// untouched.
TEST_F(Prune, NoPruningWithoutAPreviousDataFile) {
  fs::create_directories(backup_dir());
  for (const auto& name : range(backup_name, 0, 14)) write_text(backup_dir() / name, "[]");
  ASSERT_TRUE(save("[]").ok);
  EXPECT_EQ(names_in(backup_dir()).size(), 14u);
}

}  // namespace
}  // namespace kestrune::test
