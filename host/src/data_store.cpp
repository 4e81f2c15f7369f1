/*
 * Keeps one JSON data file in the data folder and implements the data commands on it. Save and
 * import validate the text, snapshot the current file into the backup folder under a prefixed
 * timestamp name, and then replace the file through write_file_atomic; a save also prunes the
 * backups. Export and import pass the outside path through FileScope checks before opening it. A
 * flock on the data folder lets programs detect an ending program's hold, and a startup sweep
 * deletes temporary files whose writing process no longer exists.
 */
#include "data_store.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <system_error>
#include <vector>

#include "data_store_internal.h"
#include "file_io.h"
#include "json_check.h"

namespace kestrune {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view not_utf8 = "stream did not contain valid UTF-8";

// Names of the copies in the backup folder: prefix + YYYYMMDD_HHMMSS + ".json".
constexpr std::string_view save_backup_prefix = "backup_";
constexpr std::string_view import_backup_prefix = "pre_import_";
// 'd' stands for any digit and every other character must match exactly; is_backup_name compares
// stamps against this form.
constexpr std::string_view timestamp_form = "dddddddd_dddddd";

fs::path data_file() { return app_data_dir() / DATA_FILE_NAME; }

// Local wall-clock time as YYYYMMDD_HHMMSS.
std::string timestamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::size_t n = std::strftime(text, sizeof text, "%Y%m%d_%H%M%S", &local);
  return std::string(text, n);
}

// True when name is a copy's name as make_safety_copy gives it.
bool is_backup_name(std::string_view name) {
  for (std::string_view prefix : {save_backup_prefix, import_backup_prefix}) {
    if (!name.starts_with(prefix) || !name.ends_with(".json")) continue;
    // The stamp is what lies between the prefix and ".json"; for "backup_" it is 27 − 7 − 5 = 15
    // characters.
    const std::string_view stamp = name.substr(prefix.size(), name.size() - prefix.size() - 5);
    return stamp.size() == timestamp_form.size() &&
           std::equal(stamp.begin(), stamp.end(), timestamp_form.begin(),
                      [](char c, char form) { return form == 'd' ? c >= '0' && c <= '9' : c == form; });
  }
  return false;
}

fs::path make_safety_copy(const fs::path& file, std::string_view prefix) {
  fs::path copy = backups_dir() / (std::string(prefix) + timestamp() + ".json");
  // An empty result gives prune_backups nothing to protect.
  if (snapshot_file(file, copy)) return {};  // failure ignored
  return copy;
}

CommandResult fail(std::string_view prefix, std::string_view description) {
  return {false, std::string(prefix) + std::string(description)};
}

// fstat is called on the opened descriptor, so the size checked is that of the file actually being
// read.
Failure too_large_to_import(const Fd& fd) {
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return os_error_text(errno);
  if (static_cast<std::uint64_t>(st.st_size) > MAX_IMPORT_SIZE) return std::string("the file is larger than 1 GiB");
  return std::nullopt;
}

// A process that can no longer be writing: gone, or this one before its first save.
bool writer_gone(long pid) {
  if (pid == ::getpid()) return true;
  // kill with signal 0 only probes the process. Only ESRCH counts as gone; EPERM means the process
  // exists, so its file is kept.
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// The file the temporary file `name` was written for, as temp_file_name
// names it ("." + target + ".tmp-..."), or "" when name has no such form.
// For a cut name it is the cut form, which ends in "~" as no store name does.
std::string_view temp_file_target(std::string_view name) {
  // ".kestrune_data.json.tmp-123" gives "kestrune_data.json". rfind makes the last ".tmp-" the one
  // that counts.
  const std::size_t tmp = name.rfind(".tmp-");
  if (!name.starts_with('.') || tmp == std::string_view::npos) return {};
  return name.substr(1, tmp - 1);
}

Fd open_folder(const fs::path& dir) { return Fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); }

// flock(2) without waiting: 0, or the error (EWOULDBLOCK: held elsewhere).
int lock_without_waiting(const Fd& folder, int operation) {
  // LOCK_NB means the call never waits. EINTR retries, and any other error is returned.
  while (::flock(folder.get(), operation | LOCK_NB) != 0)
    if (errno != EINTR) return errno;
  return 0;
}

// Unlinks the entries of dir that are temporary files of a dead writer for a
// target that `owned` accepts. A folder that cannot be listed is left.
template <class Owned>
void remove_stale_temp_files_in(const fs::path& dir, Owned owned) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    const std::string_view target = temp_file_target(name);
    if (!owned(target)) continue;
    // A file is removed only when temp_file_writer yields a pid and that process is gone.
    const auto pid = temp_file_writer(target, name);
    if (pid && writer_gone(*pid)) ::unlink(it->path().c_str());  // failure ignored
  }
}

}  // namespace

fs::path app_data_dir() {
  fs::path dir = data_dir_location();
  // The "." fallback is never created.
  if (dir == ".") return dir;
  std::error_code ignored;
  fs::create_directories(dir, ignored);
  return dir;
}

fs::path backups_dir() {
  fs::path dir = app_data_dir() / BACKUPS_FOLDER_NAME;
  std::error_code ignored;
  fs::create_directories(dir, ignored);
  return dir;
}

bool has_json_extension(const fs::directory_entry& entry) {
  std::string name = entry.path().filename().string();
  auto dot = name.rfind('.');
  // A name such as ".json" is a hidden file with no extension.
  if (dot == std::string::npos || dot == 0) return false;
  return name.compare(dot + 1, std::string::npos, "json") == 0;
}

bool backup_path_less(const fs::directory_entry& a, const fs::directory_entry& b) {
  return a.path().compare(b.path()) < 0;
}

void prune_backups(const fs::path& keep) {
  std::error_code ec;
  fs::directory_iterator it(backups_dir(), ec);
  if (ec) return;
  std::vector<fs::directory_entry> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (has_json_extension(*it)) entries.push_back(*it);
  }
  // All entries share one folder, so this is byte order of file names: every "backup_" copy sorts
  // before every "pre_import_" copy, and within a prefix the oldest stamp comes first. Other json
  // files are counted and deleted too.
  if (entries.size() >= 2) std::sort(entries.begin(), entries.end(), backup_path_less);

  std::size_t remaining = entries.size();
  for (const auto& entry : entries) {
    if (remaining <= MAX_BACKUPS) break;
    // With 12 entries and keep first in order, keep is skipped and the 2nd and 3rd entries are
    // deleted.
    if (!keep.empty() && entry.path().filename() == keep.filename()) continue;
    ::unlink(entry.path().c_str());  // a folder or a locked file stays; ignored
    // The count drops even when unlink fails, so at most entries.size() − MAX_BACKUPS unlinks are
    // tried.
    --remaining;
  }
}

CommandResult load_app_data() {
  fs::path file = data_file();
  // A missing file is not an error, and nothing is created.
  if (!path_exists(file)) return {true, std::string(DEFAULT_DOCUMENT)};
  std::string text;
  if (auto failure = read_file(file, text)) return fail("Failed to load data: ", *failure);
  if (!is_valid_utf8(text)) return fail("Failed to load data: ", not_utf8);
  return {true, std::move(text)};
}

CommandResult save_app_data(const std::string& data) {
  fs::path file = data_file();
  // Validation runs before any backup or write, so invalid JSON leaves the file and the backups
  // untouched.
  if (auto error = json_error(data)) return fail("Invalid JSON: ", *error);
  // The copy and the pruning happen before the write, so they stand even if the write then fails.
  if (path_exists(file)) prune_backups(make_safety_copy(file, save_backup_prefix));
  if (auto failure = write_file_atomic(file, data)) return fail("Failed to save data: ", *failure);
  return {true, "Data saved successfully"};
}

CommandResult export_data(const std::string& path, const FileScope& scope) {
  fs::path file = data_file();
  if (!path_exists(file)) return {false, "No data to export"};
  ScopedReplacement target = replace_in_scope(scope, path, 0666);
  if (target.forbidden) return fail("Failed to export: ", forbidden_path_refusal(path));
  if (target.failure) return fail("Failed to export: ", *target.failure);
  // Data goes to the replacement's descriptor; only commit puts it at the target path.
  if (auto failure = copy_file_to(file, target.file.fd())) return fail("Failed to export: ", *failure);
  if (auto failure = target.file.commit()) return fail("Failed to export: ", *failure);
  return {true, "Data exported to " + path};
}

CommandResult import_data(const std::string& path, const FileScope& scope) {
  // Existence is tested on the raw path before the scope check, so a missing path gets "not found"
  // rather than the forbidden refusal.
  if (!path_exists(path)) return {false, "Import file not found"};
  ScopedFile source = open_in_scope(scope, path, O_RDONLY);
  if (source.forbidden) return fail("Failed to read file: ", forbidden_path_refusal(path));
  if (source.failure) return fail("Failed to read file: ", *source.failure);
  if (auto refusal = not_a_regular_file(source.fd.get())) return fail("Failed to read file: ", *refusal);
  if (auto refusal = too_large_to_import(source.fd)) return fail("Failed to read file: ", *refusal);
  std::string text;
  if (auto failure = read_fd(source.fd.get(), text, json_padding)) return fail("Failed to read file: ", *failure);
  if (!is_valid_utf8(text)) return fail("Failed to read file: ", not_utf8);
  if (auto error = json_error(text)) return fail("Invalid JSON: ", *error);
  fs::path file = data_file();
  // Pre-import copies are not pruned here.
  if (path_exists(file)) make_safety_copy(file, import_backup_prefix);
  if (auto failure = write_file_atomic(file, text)) return fail("Failed to import: ", *failure);
  return {true, "Data imported successfully"};
}

CommandResult get_data_location() { return {true, utf8_lossy(app_data_dir().native())}; }

Fd hold_data_folder() {
  Fd folder = open_folder(app_data_dir());
  // A folder that cannot be opened and a lock held elsewhere both give an invalid Fd.
  if (!folder.valid() || lock_without_waiting(folder, LOCK_EX) != 0) return Fd();
  return folder;
}

bool data_folder_held() {
  const Fd folder = open_folder(app_data_dir());
  // A shared request fails with EWOULDBLOCK only under an exclusive hold elsewhere; any other
  // error counts as not held.
  return folder.valid() && lock_without_waiting(folder, LOCK_SH) == EWOULDBLOCK;
}

void remove_stale_temp_files() {
  const fs::path dir = data_dir_location();
  remove_stale_temp_files_in(dir, [](std::string_view target) { return target == DATA_FILE_NAME; });
  remove_stale_temp_files_in(dir / BACKUPS_FOLDER_NAME, is_backup_name);
}

}  // namespace kestrune
