// The five data commands: their outcomes, texts and what they leave on disk.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <functional>

#include "file_io.h"
#include "json_check.h"
#include "store_test_support.h"

namespace kestrune::test {
namespace {

class Commands : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    fs::create_directories(docs());
  }
  // A folder of the page's file-access scope.
  fs::path docs() const { return home_ / "Documents"; }
  static Call with_path(const std::string& command, const fs::path& path) {
    return call(command, "{\"path\":" + json_string(path.string()) + "}");
  }
  std::vector<std::string> backups() const { return names_in(backup_dir()); }
  std::vector<std::string> temp_files() const {
    std::vector<std::string> temps;
    for (auto& name : names_in(data_dir()))
      if (name.find(".tmp-") != std::string::npos) temps.push_back(name);
    for (auto& name : names_in(backup_dir()))
      if (name.find(".tmp-") != std::string::npos) temps.push_back(name);
    return temps;
  }
};

const std::string doc_a = R"({"firearms":[{"id":"1"}],"loads":[]})";
const std::string doc_b = R"({"firearms":[],"loads":[{"id":"2","qty":100000000000000000000}]})";

TEST(DefaultDocument, Is243BytesOfValidJson) {
  EXPECT_EQ(DEFAULT_DOCUMENT.size(), 243u);
  EXPECT_EQ(DEFAULT_DOCUMENT.find_first_of(" \n\t\r"), std::string_view::npos);
  EXPECT_FALSE(json_error(std::string(DEFAULT_DOCUMENT)).has_value());
}

TEST_F(Commands, FirstLoadAnswersTheDefaultDocumentAndCreatesTheFolder) {
  auto r = call("load_app_data");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.text, DEFAULT_DOCUMENT);
  EXPECT_TRUE(fs::is_directory(data_dir()));
  EXPECT_FALSE(fs::exists(data_file()));
}

TEST_F(Commands, LoadAnswersTheStoredTextUnparsed) {
  put_data("not json at all \xC3\xA9\n");
  auto r = call("load_app_data");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.text, "not json at all \xC3\xA9\n");
}

TEST_F(Commands, LoadFailures) {
  put_data("[\"\xFF\"]");
  EXPECT_EQ(call("load_app_data").text, "Failed to load data: stream did not contain valid UTF-8");
  fs::remove(data_file());
  fs::create_directory(data_file());
  auto r = call("load_app_data");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text, "Failed to load data: Is a directory (os error 21)");
}

// A pipe or a device in place of the data file is refused at once; before,
// the open waited for a writer (or the read never ended) and alarm() ends
// the test.
TEST_F(Commands, ADataFileThatIsNotARegularFileIsRefusedWithoutBlocking) {
  const std::vector<std::pair<std::string, std::function<void(const fs::path&)>>> kinds = {
      {"a named pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"a link to a pipe",
       [this](const fs::path& p) {
         ASSERT_EQ(::mkfifo((root_ / "pipe").c_str(), 0600), 0);
         fs::create_symlink(root_ / "pipe", p);
       }},
      {"a link to a device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
  };
  for (const auto& [what, make] : kinds) {
    SCOPED_TRACE(what);
    fs::create_directories(data_dir());
    make(data_file());
    ::alarm(20);
    EXPECT_EQ(call("load_app_data").text, "Failed to load data: not a regular file");
    EXPECT_EQ(with_path("export_data", docs() / "out.json").text, "Failed to export: not a regular file");
    ::alarm(0);
    EXPECT_TRUE(call("get_data_location").ok);
    fs::remove(data_file());
    fs::remove(root_ / "pipe");
  }
}

TEST_F(Commands, FirstSaveWritesTheFileAndMakesNoBackup) {
  auto r = save(doc_a);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.text, "Data saved successfully");
  EXPECT_EQ(read_text(data_file()), doc_a);
  EXPECT_TRUE(backups().empty());
  EXPECT_TRUE(temp_files().empty());
}

TEST_F(Commands, SaveKeepsAByteExactCopyOfThePreviousFile) {
  const std::string old_text = "{ \"firearms\" : [ ] }\r\n";  // odd spacing kept as is
  put_data(old_text);
  ASSERT_TRUE(save(doc_b).ok);
  auto names = backups();
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(names[0].starts_with("backup_"));
  EXPECT_EQ(names[0].size(), std::string("backup_20250114_093015.json").size());
  EXPECT_EQ(read_text(backup_dir() / names[0]), old_text);
  EXPECT_EQ(read_text(data_file()), doc_b);
  // The copy stays the old text after the data file is replaced again.
  ASSERT_TRUE(save(doc_a).ok);
  ASSERT_TRUE(save(doc_a).ok);  // an equal text still makes a copy
  for (auto& name : backups()) {
    auto text = read_text(backup_dir() / name);
    EXPECT_TRUE(text == old_text || text == doc_b || text == doc_a) << name;
  }
  EXPECT_TRUE(temp_files().empty());
}

TEST_F(Commands, TwoSavesInOneSecondShareOneBackupName) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    fs::remove_all(data_dir());
    put_data("[0]");
    auto before = std::time(nullptr);
    ASSERT_TRUE(save("[1]").ok);
    ASSERT_TRUE(save("[2]").ok);
    if (std::time(nullptr) != before) continue;  // crossed a second: try again
    auto names = backups();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(read_text(backup_dir() / names[0]), "[1]");
    return;
  }
  GTEST_SKIP() << "could not fit two saves into one second";
}

TEST_F(Commands, InvalidJsonIsRefusedAndChangesNothing) {
  put_data(doc_a);
  for (std::string bad : {"", " ", "[1,]", "{\"a\":1} x", "\xEF\xBB\xBF{}", "[\"\\ud800\\x\"]"}) {
    SCOPED_TRACE(bad);
    auto r = save(bad);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.text.starts_with("Invalid JSON: ")) << r.text;
    EXPECT_NE(r.text.find(" at line 1 column "), std::string::npos) << r.text;
  }
  EXPECT_EQ(read_text(data_file()), doc_a);
  EXPECT_TRUE(backups().empty());
}

TEST_F(Commands, ReplacingTheFileKeepsItsPermissionsAndItsLink) {
  put_data(doc_a);
  fs::permissions(data_file(), fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(save(doc_b).ok);
  EXPECT_EQ(fs::status(data_file()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  auto elsewhere = root_ / "synced" / "kestrune_data.json";
  fs::create_directories(elsewhere.parent_path());
  fs::rename(data_file(), elsewhere);
  fs::create_symlink(elsewhere, data_file());
  ASSERT_TRUE(save(doc_a).ok);
  EXPECT_TRUE(fs::is_symlink(data_file()));
  EXPECT_EQ(read_text(elsewhere), doc_a);
  auto names = backups();
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(read_text(backup_dir() / names.back()), doc_b);
}

// A data file on another file system cannot be hard-linked into the backup
// folder: the backup is then a real copy.
TEST_F(Commands, BackupIsACopyWhereAHardLinkCannotBeMade) {
  struct stat here, shm;
  if (::stat("/dev/shm", &shm) != 0 || ::stat(root_.c_str(), &here) != 0 || here.st_dev == shm.st_dev)
    GTEST_SKIP() << "needs /dev/shm on a file system of its own";
  fs::path other = fs::path("/dev/shm") / ("kestrune-test-" + std::to_string(::getpid()) + ".json");
  write_text(other, doc_a);
  fs::create_directories(data_dir());
  fs::create_symlink(other, data_file());
  EXPECT_TRUE(save(doc_b).ok);
  auto names = backups();
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(read_text(backup_dir() / names[0]), doc_a);
  EXPECT_EQ(read_text(other), doc_b);
  EXPECT_TRUE(temp_files().empty());
  fs::remove(other);
}

// A failed save keeps the data file, so the next one in the same second
// links that same file under the same backup name again.
TEST_F(Commands, ABackupTakenTwiceOfTheSameFileLeavesNoTemporaryFile) {
  put_data(doc_a);
  fs::create_directories(backup_dir());
  const fs::path copy = backup_dir() / "backup_20250114_093015.json";
  ASSERT_FALSE(snapshot_file(data_file(), copy).has_value());
  ASSERT_FALSE(snapshot_file(data_file(), copy).has_value());
  EXPECT_EQ(read_text(copy), doc_a);
  EXPECT_EQ(backups(), std::vector<std::string>{copy.filename().string()});
  EXPECT_TRUE(temp_files().empty());
}

TEST_F(Commands, AnyJsonValueIsStoredAsSent) {
  for (const std::string& good :
       std::vector<std::string>{"[]", "42", "\"text\"", "null", doc_a + "\n", " \t\r\n{}\n"}) {
    ASSERT_TRUE(save(good).ok) << good;
    EXPECT_EQ(read_text(data_file()), good);
  }
}

// Runs body in a child whose files may not grow past `limit` bytes, as on a
// full disk, and returns the child's exit status.
template <class Body>
int with_file_size_limit(rlim_t limit, Body body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit rl{limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &rl);
    ::_exit(body() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

TEST_F(Commands, AFailedWriteKeepsTheOldFileAndLeavesNoTemporaryFile) {
  put_data(doc_a);
  const std::string big = "[\"" + std::string(200000, 'x') + "\"]";
  int status = with_file_size_limit(4096, [&] {
    auto r = save(big);
    return r.text == "Failed to save data: File too large (os error 27)";
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(read_text(data_file()), doc_a);
  EXPECT_EQ(backups().size(), 1u);  // the copy was made before the write
  EXPECT_TRUE(temp_files().empty());

  fs::path source = docs() / "big.json";
  write_text(source, big);
  status = with_file_size_limit(4096, [&] {
    auto r = with_path("import_data", source);
    return r.text == "Failed to import: File too large (os error 27)";
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(read_text(data_file()), doc_a);
  EXPECT_TRUE(temp_files().empty());
}

// Large documents, sizes past whole 4 KiB blocks and 1 MiB steps, are stored
// byte for byte; a write that the file-size limit stops anywhere fails as
// any other write, leaving the earlier file.
TEST_F(Commands, LargeDocumentsAreStoredByteForByteAndFailAlike) {
  std::string photo;
  for (std::size_t i = 0; photo.size() < (3u << 20) + 4097; ++i) photo += static_cast<char>('A' + i * 7 % 26);
  const std::string large = "{\"photo\":\"" + photo + "\",\"note\":\"caf\xC3\xA9\"}\n";
  put_data(doc_a);
  ASSERT_TRUE(save(large).ok);
  EXPECT_TRUE(read_text(data_file()) == large);
  const std::string larger = large + std::string(5000, ' ');
  ASSERT_TRUE(save(larger).ok);
  EXPECT_TRUE(read_text(data_file()) == larger);

  for (rlim_t limit : {rlim_t{4096}, rlim_t{(1u << 20) + 1000}, rlim_t{large.size() - 5}}) {
    SCOPED_TRACE(limit);
    int status = with_file_size_limit(limit, [&] {
      auto r = save(large);
      return r.text == "Failed to save data: File too large (os error 27)";
    });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(read_text(data_file()) == larger);
    EXPECT_TRUE(temp_files().empty());
  }
}

TEST_F(Commands, ExportCopiesTheDataFile) {
  const fs::path out = docs() / "out.json";
  EXPECT_EQ(with_path("export_data", out).text, "No data to export");
  EXPECT_FALSE(fs::exists(out));

  put_data(doc_a);
  write_text(out, std::string(1000, 'z'));  // replaced, not appended to
  auto r = with_path("export_data", out);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.text, "Data exported to " + out.string());
  EXPECT_EQ(read_text(out), doc_a);

  r = call("export_data", "{\"path\":" + json_string(home_.string() + "//Documents/./new.json") + "}");
  EXPECT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.text, "Data exported to " + home_.string() + "//Documents/./new.json");
  EXPECT_EQ(read_text(docs() / "new.json"), doc_a);

  r = with_path("export_data", docs() / "no/such/folder/out.json");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text, "Failed to export: No such file or directory (os error 2)");
}

// A tmpfs of `size` (mount(8)'s form, "400k") on a new folder for the
// object's life; mounted() is false, and why() says why, where mounting is
// not permitted (CI and the sandbox run as root).
class SmallDisk {
 public:
  SmallDisk(const fs::path& dir, const std::string& size) : dir_(dir) {
    fs::create_directories(dir);
    const std::string options = "size=" + size + ",mode=0755";
    mounted_ = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0;
    if (!mounted_) why_ = std::strerror(errno);
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  std::string why() const { return "no tmpfs can be mounted here (" + why_ + "); mounting needs root"; }

 private:
  fs::path dir_;
  bool mounted_ = false;
  std::string why_;
};

// An export onto an earlier file replaces it only whole: 450 KB onto a disk
// of 400 KB that holds an earlier export of 250 KB fails with the disk's
// text and leaves the earlier file byte for byte, with nothing beside it;
// an export that fits takes the earlier file's permission bits.
TEST_F(Commands, AnExportThatTheDiskRefusesKeepsTheEarlierFile) {
  const fs::path small = docs() / "small";
  SmallDisk disk(small, "400k");
  if (!disk.mounted()) GTEST_SKIP() << disk.why();
  const fs::path out = small / "kestrune_backup.json";
  std::string earlier;
  for (int i = 0; earlier.size() < 250 * 1024; ++i) earlier += std::to_string(i) + ",";
  write_text(out, earlier);
  fs::permissions(out, fs::perms(0600));
  put_data("[\"" + std::string(450 * 1024, 'e') + "\"]");

  auto r = with_path("export_data", out);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text, "Failed to export: No space left on device (os error 28)");
  EXPECT_TRUE(read_text(out) == earlier) << "the earlier file, byte for byte";
  EXPECT_EQ(names_in(small), std::vector<std::string>{"kestrune_backup.json"});

  const std::string fits = "[\"" + std::string(100 * 1024, 'f') + "\"]";
  put_data(fits);
  r = with_path("export_data", out);
  EXPECT_TRUE(r.ok) << r.text;
  EXPECT_TRUE(read_text(out) == fits);
  EXPECT_EQ(fs::status(out).permissions(), fs::perms(0600));
  EXPECT_EQ(names_in(small), std::vector<std::string>{"kestrune_backup.json"});
}

// What cannot take an export fails as before: a folder with the system's
// text, a pipe without waiting for a reader; nothing is made beside them.
TEST_F(Commands, AnExportOntoAFolderOrAPipeFailsAndMakesNothing) {
  put_data(doc_a);
  fs::create_directory(docs() / "folder.json");
  ASSERT_EQ(::mkfifo((docs() / "pipe.json").c_str(), 0600), 0);
  EXPECT_EQ(with_path("export_data", docs() / "folder.json").text, "Failed to export: Is a directory (os error 21)");
  EXPECT_EQ(with_path("export_data", docs() / "pipe.json").text,
            "Failed to export: No such device or address (os error 6)");
  EXPECT_EQ(names_in(docs()), (std::vector<std::string>{"folder.json", "pipe.json"}));
}

// Export and import reach only what the page's text-file write may reach:
// never a relative path, a hidden file, a path outside the scope's folders,
// the data folder or its backups (by any link), and a refusal touches nothing.
TEST_F(Commands, ExportAndImportPathsMustPassTheFileAccessScope) {
  put_data(doc_a);
  fs::create_directories(backup_dir());
  write_text(backup_dir() / "backup_20250101_000000.json", doc_b);
  const fs::path outside = root_ / "outside";
  fs::create_directories(outside);
  fs::create_directory_symlink(outside, docs() / "escape");
  fs::create_directory_symlink(data_dir(), docs() / "to-data");
  const std::string shell_line = "export PATH=$HOME/bin:$PATH\n";
  const std::vector<std::string> paths = {
      "out.json",                                          // relative: the working folder
      (outside / "x.json").string(),                       // outside the folders
      (home_ / ".bashrc").string(),                        // hidden
      (docs() / "escape" / "x.json").string(),             // a link out of the scope
      home_.string() + "/Documents/../../outside/x.json",  // a ".." segment
      data_file().string(),                                // the data file
      (backup_dir() / "backup_20250101_000000.json").string(),
      (docs() / "to-data" / "kestrune_data.json").string(),  // the data file through a link
      (docs() / "to-data" / "backups" / "b.json").string(),
  };
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    write_text(cwd_ / "out.json", shell_line);
    write_text(home_ / ".bashrc", shell_line);
    write_text(outside / "x.json", doc_b);
    auto r = call("export_data", "{\"path\":" + json_string(path) + "}");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, "Failed to export: forbidden path: " + path);
    r = call("import_data", "{\"path\":" + json_string(path) + "}");
    EXPECT_FALSE(r.ok);
    if (fs::exists(path)) {
      EXPECT_EQ(r.text, "Failed to read file: forbidden path: " + path);
    }
    EXPECT_EQ(read_text(cwd_ / "out.json"), shell_line);
    EXPECT_EQ(read_text(home_ / ".bashrc"), shell_line);
    EXPECT_EQ(read_text(outside / "x.json"), doc_b);
    EXPECT_EQ(read_text(data_file()), doc_a);
    EXPECT_EQ(backups(), std::vector<std::string>{"backup_20250101_000000.json"});
    EXPECT_EQ(read_text(backup_dir() / "backup_20250101_000000.json"), doc_b);
  }
  EXPECT_FALSE(fs::exists(docs() / "to-data" / "backups" / "b.json"));
}

// Runs body in a child and gives it `seconds` to finish: an open or a read
// that blocks shows as a timeout (exit status 124) instead of a hung test.
template <class Body>
int within_seconds(int seconds, Body body) {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(body() ? 0 : 1);
  for (int waited = 0; waited < seconds * 20; ++waited) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
    ::usleep(50000);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return 124;
}

TEST_F(Commands, ImportReadsOnlyRegularFilesUpToOneGibibyte) {
  put_data(doc_a);
  const fs::path pipe = docs() / "pipe.json";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(within_seconds(
                10, [&] { return with_path("import_data", pipe).text == "Failed to read file: not a regular file"; }),
            0);
  // Written to through its pipe, an export does not wait for a reader either.
  EXPECT_EQ(within_seconds(10, [&] { return !with_path("export_data", pipe).ok; }), 0);

  const fs::path huge = docs() / "huge.json";
  {
    Fd fd(::open(huge.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    ASSERT_TRUE(fd.valid());
    ASSERT_EQ(::ftruncate(fd.get(), static_cast<off_t>(MAX_IMPORT_SIZE) + 1), 0);  // sparse
  }
  EXPECT_EQ(with_path("import_data", huge).text, "Failed to read file: the file is larger than 1 GiB");
  fs::create_directory(docs() / "folder.json");
  EXPECT_EQ(with_path("import_data", docs() / "folder.json").text, "Failed to read file: Is a directory (os error 21)");
  EXPECT_EQ(read_text(data_file()), doc_a);
  EXPECT_TRUE(backups().empty());
}

TEST_F(Commands, ExportOntoTheDataFileItselfIsRefusedAndLosesNothing) {
  put_data(doc_a);
  auto target = data_file().string();
  auto r = call("export_data", "{\"path\":" + json_string(target) + "}");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text, "Failed to export: forbidden path: " + target);
  EXPECT_EQ(read_text(data_file()), doc_a);
  // A hard link of the data file inside the scope is the data file: left as it is.
  fs::create_hard_link(data_file(), docs() / "linked.json");
  r = with_path("export_data", docs() / "linked.json");
  EXPECT_TRUE(r.ok) << r.text;
  EXPECT_EQ(read_text(data_file()), doc_a);
}

TEST_F(Commands, ImportFailures) {
  write_text(docs() / "bad.json", "[1,");
  EXPECT_TRUE(with_path("import_data", docs() / "bad.json").text.starts_with("Invalid JSON: "));
  EXPECT_EQ(with_path("import_data", docs() / "none.json").text, "Import file not found");
  EXPECT_FALSE(fs::exists(home_ / ".local"));  // the data folder is made only before the write

  put_data(doc_a);
  write_text(docs() / "latin1.json", "[\"caf\xE9\"]");
  write_text(docs() / "bom.json", "\xEF\xBB\xBF{}");
  write_text(docs() / "deep.json", std::string(128, '[') + std::string(128, ']'));
  struct Case {
    std::string path, text;
  };
  for (const auto& c : std::vector<Case>{
           {"", "Import file not found"},
           {(docs() / "missing.json").string(), "Import file not found"},
           {(docs() / "latin1.json").string(), "Failed to read file: stream did not contain valid UTF-8"},
       }) {
    auto r = call("import_data", "{\"path\":" + json_string(c.path) + "}");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, c.text);
  }
  for (std::string name : {"bom.json", "deep.json"}) {
    auto r = with_path("import_data", docs() / name);
    EXPECT_TRUE(r.text.starts_with("Invalid JSON: ")) << r.text;
  }
  EXPECT_EQ(read_text(data_file()), doc_a);
  EXPECT_TRUE(backups().empty());
}

TEST_F(Commands, ImportReplacesTheDataWithASafetyCopyAndNoPruning) {
  fs::create_directories(backup_dir());
  for (int i = 0; i < 12; ++i)
    write_text(backup_dir() / ("backup_20200101_0000" + std::to_string(10 + i) + ".json"), "[]");
  const fs::path in = docs() / "in.json";
  write_text(in, doc_b);

  // Without a data file: no safety copy.
  auto r = with_path("import_data", in);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.text, "Data imported successfully");
  EXPECT_EQ(read_text(data_file()), doc_b);
  EXPECT_EQ(backups().size(), 12u);

  write_text(in, doc_a);
  ASSERT_TRUE(with_path("import_data", in).ok);
  EXPECT_EQ(read_text(data_file()), doc_a);
  auto names = backups();
  ASSERT_EQ(names.size(), 13u);
  EXPECT_TRUE(names.back().starts_with("pre_import_"));
  EXPECT_EQ(read_text(backup_dir() / names.back()), doc_b);
  EXPECT_TRUE(temp_files().empty());
}

// The process id of a child that has ended: no process is writing under it.
pid_t ended_process() {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

TEST_F(Commands, StartRemovesOnlyStaleTemporaryFilesOfTheDataFile) {
  remove_stale_temp_files();
  EXPECT_FALSE(fs::exists(home_ / ".local"));  // creates nothing

  put_data(doc_a);
  const std::string dead = std::to_string(ended_process());
  const std::string alive = std::to_string(::getppid());
  const std::string own = std::to_string(::getpid());
  const std::vector<std::string> stale = {
      ".kestrune_data.json.tmp-" + dead + "-18446744073709551615",
      ".kestrune_data.json.tmp-" + dead + "-0",
      ".kestrune_data.json.tmp-" + own + "-42",  // a previous process of this id: none saves yet
      temp_file_name("kestrune_data.json", NAME_MAX),
  };
  const std::vector<std::string> kept = {
      ".kestrune_data.json.tmp-" + alive + "-42",  // a running copy may be saving
      ".kestrune_data.json.tmp-" + dead + "-",
      ".kestrune_data.json.tmp--42",
      ".kestrune_data.json.tmp-" + dead + "-42x",
      ".kestrune_data.json.tmp-" + dead + "-42.json",
      ".kestrune_data.json.tmp-" + dead + "-4-2",
      "kestrune_data.json.tmp-" + dead + "-42",
      ".kestrune_data.json.tmp" + dead + "-42",
      ".other.json.tmp-" + dead + "-42",
      // Cut names of longer targets that begin with the data file's name.
      ".kestrune_data.json~.tmp-" + dead + "-42",
      temp_file_name("kestrune_data.json" + std::string(NAME_MAX - 18, 'x'), NAME_MAX),
      "backups",
      "kestrune_data.json",
      "notes.txt",
  };
  for (const auto& name : stale) write_text(data_dir() / name, doc_b);
  for (const auto& name : kept)
    if (!fs::exists(data_dir() / name)) write_text(data_dir() / name, doc_b);
  remove_stale_temp_files();
  std::vector<std::string> expected = kept;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(data_dir()), expected);
  EXPECT_EQ(read_text(data_file()), doc_a);
}

TEST_F(Commands, StartRemovesOnlyStaleTemporaryFilesOfBackupCopies) {
  fs::create_directories(backup_dir());
  const std::string dead = std::to_string(ended_process());
  const std::string alive = std::to_string(::getppid());
  const std::vector<std::string> stale = {
      ".backup_20250114_093015.json.tmp-" + dead + "-123",
      ".pre_import_20250114_093015.json.tmp-" + dead + "-0",
      temp_file_name("backup_20250114_093015.json", NAME_MAX),
  };
  const std::vector<std::string> kept = {
      ".backup_20250114_093015.json.tmp-" + alive + "-123",  // a running copy may be writing it
      ".backup_2025011_093015.json.tmp-" + dead + "-123",
      ".backup_20250114_0930155.json.tmp-" + dead + "-123",
      ".backup_20250114-093015.json.tmp-" + dead + "-123",
      ".backup_2025011x_093015.json.tmp-" + dead + "-123",
      ".backup_20250114_093015.JSON.tmp-" + dead + "-123",
      ".backup_20250114_093015.json.tmp-" + dead + "-12x",
      ".notes_20250114_093015.json.tmp-" + dead + "-123",
      ".kestrune_data.json.tmp-" + dead + "-123",  // the data file's form belongs beside it
      "backup_20250114_093015.json.tmp-" + dead + "-123",
      ".backup_20250114_093015.json~.tmp-" + dead + "-123",
      temp_file_name("backup_20250114_093015.json" + std::string(NAME_MAX - 27, '0'), NAME_MAX),
      "backup_20250114_093015.json",
      "notes.txt",
  };
  for (const auto& name : stale) write_text(backup_dir() / name, doc_b);
  for (const auto& name : kept) write_text(backup_dir() / name, doc_b);
  remove_stale_temp_files();
  std::vector<std::string> expected = kept;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(backup_dir()), expected);
}

TEST_F(Commands, DataFolderFollowsTheXdgDataHome) {
  auto xdg = root_ / "xdg";
  ::setenv("XDG_DATA_HOME", xdg.c_str(), 1);
  EXPECT_EQ(call("get_data_location").text, (xdg / "kestrune/Kestrune/data").string());
  EXPECT_TRUE(fs::is_directory(xdg / "kestrune/Kestrune/data"));

  ::setenv("XDG_DATA_HOME", "relative/xdg", 1);  // not absolute: ignored
  EXPECT_EQ(call("get_data_location").text, data_dir().string());
  EXPECT_FALSE(fs::exists(cwd_ / "relative"));
}

TEST_F(Commands, WithoutAHomeEverythingLivesInTheWorkingFolder) {
  ::unsetenv("HOME");
  EXPECT_EQ(call("get_data_location").text, ".");
  EXPECT_TRUE(names_in(cwd_).empty());
  ASSERT_TRUE(save("[1]").ok);
  ASSERT_TRUE(save("[2]").ok);
  EXPECT_EQ(read_text(cwd_ / "kestrune_data.json"), "[2]");
  ASSERT_EQ(names_in(cwd_ / "backups").size(), 1u);
  EXPECT_EQ(call("load_app_data").text, "[2]");
}

TEST_F(Commands, DataLocationReplacesBytesThatAreNotUtf8) {
  auto odd_home = root_ / "h\xFFme";
  fs::create_directories(odd_home);
  ::setenv("HOME", odd_home.c_str(), 1);
  auto r = call("get_data_location");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.text, (root_ / "h\xEF\xBF\xBDme/.local/share/kestrune/Kestrune/data").string());
}

// An ending program's hold of the data folder, as another program sees it:
// flock locks of two opens conflict within one process as across two.
TEST_F(Commands, TheDataFolderHeldByAnEndingProgramIsSeenAndLetGo) {
  put_data(doc_a);
  EXPECT_FALSE(data_folder_held());
  {
    Fd hold = hold_data_folder();
    ASSERT_TRUE(hold.valid());
    EXPECT_TRUE(data_folder_held());
    EXPECT_FALSE(hold_data_folder().valid()) << "a second ending program waits for the first";
    Call load = call("load_app_data");  // a load never blocks; the platform waits before it
    EXPECT_TRUE(load.ok);
    EXPECT_EQ(load.text, doc_a);
  }
  EXPECT_FALSE(data_folder_held());
  EXPECT_TRUE(hold_data_folder().valid());
  EXPECT_TRUE(save(doc_b).ok) << "saves take no lock";
}

}  // namespace
}  // namespace kestrune::test
