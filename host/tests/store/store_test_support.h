// Shared helpers of the data store tests: a throwaway home and working
// folder per test, and calls through the command router.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "command_request.h"
#include "data_store.h"

namespace kestrune::test {
namespace fs = std::filesystem;

inline fs::path make_temp_dir() {
  std::string pattern = (fs::temp_directory_path() / "kestrune-store-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

inline std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void write_text(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The text as a JSON string literal.
inline std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

inline std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The outcome of one routed command.
struct Call {
  bool handled = false;
  int answers = 0;
  bool ok = false;
  std::string text;
};

// The page's file-access scope in the test's HOME: Downloads, Documents and
// the home folder, as the compiled-in capability grants it.
inline FileScope page_scope() {
  const char* env = std::getenv("HOME");
  const std::string home = env ? env : "";
  return {{{"$DOWNLOAD/**", "$DOCUMENT/**", "$HOME/**"}, {}}, {home + "/Downloads", home + "/Documents", home}, {}};
}

inline Call route(CommandRequest req) {
  req.file_scope = page_scope();
  auto call = std::make_shared<Call>();
  req.reply = ReplyChannel([call](bool ok, std::string text) {
    ++call->answers;
    call->ok = ok;
    call->text = std::move(text);
  });
  call->handled = command_router_entry(std::move(req));
  return *call;
}

inline Call call(const std::string& name, const std::string& args_json = "{}") {
  CommandRequest req;
  req.name = name;
  req.args_json = args_json;
  return route(std::move(req));
}

inline Call call_bytes(const std::string& name) {
  CommandRequest req;
  req.name = name;
  req.is_bytes = true;
  req.bytes = {1, 2, 3};
  return route(std::move(req));
}

inline Call save(const std::string& document) {
  return call("save_app_data", "{\"data\":" + json_string(document) + "}");
}

// Each test gets its own HOME and working folder; XDG_DATA_HOME is unset.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = make_temp_dir();
    home_ = root_ / "home";
    cwd_ = root_ / "cwd";
    fs::create_directories(home_);
    fs::create_directories(cwd_);
    ::setenv("HOME", home_.c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    old_cwd_ = fs::current_path();
    fs::current_path(cwd_);
  }
  void TearDown() override {
    fs::current_path(old_cwd_);
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  fs::path data_dir() const { return home_ / ".local/share/kestrune/Kestrune/data"; }
  fs::path data_file() const { return data_dir() / "kestrune_data.json"; }
  fs::path backup_dir() const { return data_dir() / "backups"; }

  // A data file holding text, without going through a save.
  void put_data(const std::string& text) {
    fs::create_directories(data_dir());
    write_text(data_file(), text);
  }

  fs::path root_, home_, cwd_, old_cwd_;
};

}  // namespace kestrune::test
