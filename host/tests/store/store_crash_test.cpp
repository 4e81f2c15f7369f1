// A saving process killed at random moments leaves a whole document behind.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "data_store_internal.h"
#include "json_check.h"
#include "store_test_support.h"

namespace kestrune::test {
namespace {

class CrashSafety : public StoreTest {
 protected:
  std::size_t temp_files_of_the_data_file() const {
    const auto names = names_in(data_dir());
    return static_cast<std::size_t>(std::count_if(names.begin(), names.end(), [](const std::string& name) {
      return name.starts_with(".kestrune_data.json.tmp-");
    }));
  }
};

std::string document(char fill, std::size_t size) {
  return "{\"photo\":\"" + std::string(size, fill) + "\",\"n\":[1,2,3]}";
}

int rounds() {
  const char* env = std::getenv("KESTRUNE_CRASH_ROUNDS");
  return env ? std::max(1, std::atoi(env)) : 60;
}

TEST_F(CrashSafety, KilledSavesLeaveTheOldOrTheNewDocument) {
  const std::vector<std::string> versions = {document('a', 3 << 20), document('b', 2 << 20), document('c', 1 << 20)};
  ASSERT_TRUE(save(versions[0]).ok);
  std::mt19937 random(12345);
  int torn = 0;
  for (int round = 0; round < rounds(); ++round) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the test
      for (std::size_t i = 1;; ++i) save(versions[i % versions.size()]);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(1000 + random() % 20000));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);

    std::string text = read_text(data_file());
    bool whole = std::find(versions.begin(), versions.end(), text) != versions.end();
    if (!whole) ++torn;
    EXPECT_TRUE(whole) << "round " << round << ": data file of " << text.size() << " bytes";
    for (const auto& name : names_in(backup_dir())) {
      if (!has_json_extension(fs::directory_entry(backup_dir() / name))) continue;
      auto copy = read_text(backup_dir() / name);
      EXPECT_TRUE(std::find(versions.begin(), versions.end(), copy) != versions.end())
          << "round " << round << ": backup " << name << " of " << copy.size() << " bytes";
    }
    // The killed save leaves at most its own temporary file, and the next
    // start of the host removes it: they never pile up.
    EXPECT_LE(temp_files_of_the_data_file(), 1u) << "round " << round;
    remove_stale_temp_files();
    EXPECT_EQ(temp_files_of_the_data_file(), 0u) << "round " << round;
    if (torn > 2) break;
  }
  // The folder still works: the next save succeeds and loads back.
  ASSERT_TRUE(save("[\"after\"]").ok);
  EXPECT_EQ(call("load_app_data").text, "[\"after\"]");
}

// Saves killed while their temporary file is being written leave it behind;
// each start of the host removes it, so they never pile up.
TEST_F(CrashSafety, TemporaryFilesOfKilledSavesAreRemovedAtTheNextStart) {
  const std::string doc = document('t', 3 << 20);
  ASSERT_TRUE(save(doc).ok);
  int left = 0;
  for (int round = 0; round < 10; ++round) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      for (;;) save(doc);
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (temp_files_of_the_data_file() == 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    left += temp_files_of_the_data_file() > 0;
    remove_stale_temp_files();  // what the host does when it starts
    EXPECT_EQ(temp_files_of_the_data_file(), 0u) << "round " << round;
  }
  EXPECT_GT(left, 0) << "no save was killed in the middle of its write";
  EXPECT_EQ(read_text(data_file()), doc);
}

}  // namespace
}  // namespace kestrune::test
