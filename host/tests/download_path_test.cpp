// Download destinations: suggested names kept, never over an existing file,
// never outside the folder, each taken by one download only.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "download_path.h"

using namespace kestrune;
namespace fs = std::filesystem;

namespace {

class DownloadPath : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = (fs::temp_directory_path() / ("kestrune-dl-" + std::to_string(::getpid()))).string();
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  void touch(const std::string& name) { std::ofstream(dir + "/" + name) << "x"; }
  std::string dir;
};

TEST_F(DownloadPath, KeepsTheNameWhenFreeAndTakesIt) {
  EXPECT_EQ(reserve_download_destination(dir, "kestrune_backup_2025-01-02.json"),
            dir + "/kestrune_backup_2025-01-02.json");
  EXPECT_EQ(reserve_download_destination(dir, "loads export.csv"), dir + "/loads export.csv");
  EXPECT_EQ(fs::file_size(dir + "/loads export.csv"), 0u);
  // A second download of the same name at once gets the next name.
  EXPECT_EQ(reserve_download_destination(dir, "loads export.csv"), dir + "/loads export (1).csv");
}

TEST_F(DownloadPath, NeitherWritesThroughALinkNorFailsSilently) {
  fs::create_symlink(dir + "/elsewhere.json", dir + "/link.json");
  EXPECT_EQ(reserve_download_destination(dir, "link.json"), dir + "/link (1).json");
  EXPECT_FALSE(fs::exists(dir + "/elsewhere.json"));
  EXPECT_EQ(reserve_download_destination(dir + "/missing", "a.json"), "");
}

TEST_F(DownloadPath, NumbersTheNameInsteadOfOverwriting) {
  touch("a.json");
  EXPECT_EQ(reserve_download_destination(dir, "a.json"), dir + "/a (1).json");
  touch("a (1).json");
  EXPECT_EQ(reserve_download_destination(dir, "a.json"), dir + "/a (2).json");
  touch("README");
  EXPECT_EQ(reserve_download_destination(dir, "README"), dir + "/README (1)");
  touch(".hidden");
  EXPECT_EQ(reserve_download_destination(dir, ".hidden"), dir + "/.hidden (1)");
  fs::create_symlink("/nonexistent/target", dir + "/dangling.json");
  EXPECT_EQ(reserve_download_destination(dir, "dangling.json"), dir + "/dangling (1).json");
}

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
    EXPECT_EQ(reserve_download_destination(dir, suggested), dir + path) << suggested;
    fs::remove(dir + path);
  }
}

}  // namespace
