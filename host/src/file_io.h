// File operations of the data store. Failures come back as descriptions:
// the system's message + " (os error N)".
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kestrune {

using Failure = std::optional<std::string>;  // null on success

std::string os_error_text(int error_number);

// Owns a file descriptor and closes it on every path out.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release();
  // Close reporting its error (errno) as false.
  bool close();

 private:
  int fd_ = -1;
};

// True when the metadata of path can be read.
bool path_exists(const std::filesystem::path& path);

// "not a regular file" unless fd is one; for a folder the system's own
// description of reading one.
Failure not_a_regular_file(int fd);
// Opens a regular file for reading; the open never blocks (a pipe with no
// writer, a device), and anything else is refused as by not_a_regular_file.
Failure open_regular_file(const std::filesystem::path& path, Fd& out);

// Whole regular file into out, with spare capacity of `padding` bytes after the text.
Failure read_file(const std::filesystem::path& path, std::string& out, std::size_t padding = 0);
// The same from an open descriptor, from its offset to the end.
Failure read_fd(int fd, std::string& out, std::size_t padding = 0);

// Replaces target by rename of a fully written and synced temporary file in
// the same folder, then syncs the folder. A failure leaves target as it was
// and no temporary file behind.
Failure write_file_atomic(const std::filesystem::path& target, std::string_view data);

// Makes `copy` a byte-exact copy of `source`, replacing a file of that name:
// a hard link when the file system allows, else a synced copy.
Failure snapshot_file(const std::filesystem::path& source, const std::filesystem::path& copy);

// Copies source over target in place (created or truncated); when target is
// source itself (or a hard link of it), leaves it.
Failure copy_file_contents(const std::filesystem::path& source, const std::filesystem::path& target);
// Copies the whole regular file source to fd's offset.
Failure copy_file_to(const std::filesystem::path& source, int fd);

// Opens an absolute path without following a symbolic link anywhere in it:
// each folder from the root down is opened relative to the one above it,
// then the file relative to its folder, so a link swapped in fails the open.
// The open never blocks (a pipe, a device); `flags` and `mode` as open(2).
Failure open_no_links(const std::filesystem::path& path, int flags, mode_t mode, Fd& out);

// The new file of a replacement as another thread may remove it: its folder
// (a descriptor of its own) and its name. Removed while the writer still
// runs, the writer's rename fails; after the rename it removes nothing.
struct StrayFile {
  Fd folder;
  std::string name;
  void remove() const;
};

// A file replaced only whole: a new file beside it in its folder, under a
// name from temp_file_name within the folder's limit of name length,
// written through fd() and renamed over it by commit(). Until the rename the
// file is as it was; a replacement that fails or is dropped before its
// commit removes its file.
class FileReplacement {
 public:
  FileReplacement() = default;
  FileReplacement(FileReplacement&& other) noexcept { *this = std::move(other); }
  FileReplacement& operator=(FileReplacement&& other) noexcept;
  ~FileReplacement() { discard(); }

  // Creates the new file in `folder` (an open folder, O_PATH will do) for
  // the entry `name`. It takes the permission bits of the regular file of
  // that name, or `mode` under the umask when there is none.
  Failure begin(Fd folder, std::string name, mode_t mode);
  int fd() const { return file_.get(); }
  // Syncs and closes the new file, renames it over the entry and syncs the
  // folder. On failure the new file is removed.
  Failure commit();
  // Removes the new file; the entry stays as it was.
  void discard();
  // The new file, for a program that must end before its writer does.
  StrayFile stray() const;

 private:
  Fd folder_, file_;
  std::string name_, temp_;  // temp_ is set while the new file exists
};

// Begins replacing the file at an absolute path whole, its folder opened as
// open_no_links opens it. Only a file this process may open for writing is
// replaced: the target is opened for writing first (no truncation, no link
// followed, never blocking), so a folder, a link, a file without write
// permission fail as that open fails; any other file that is not a regular
// one is refused as not_a_regular_file. A missing target is created with
// `mode` under the umask.
Failure begin_replace_no_links(const std::filesystem::path& path, mode_t mode, FileReplacement& out);

// Writes all of data at fd's offset.
Failure write_all(int fd, std::string_view data);
// The same, then closes fd.
Failure write_and_close(Fd& fd, std::string_view data);

// A fresh name for the temporary file that write_file_atomic, snapshot_file
// and FileReplacement write beside a file named target_name, in a folder
// whose names have at most name_max bytes: "." + target_name + ".tmp-" +
// pid + "-" + digits, which no listing counts as a json file. Where that
// would pass name_max, target_name is cut to its longest head that fits
// with "~" behind it, never inside a UTF-8 character:
// "." + head + "~" + ".tmp-" + pid + "-" + digits.
std::string temp_file_name(std::string_view target_name, std::size_t name_max);

// The writer's process id when `name` is a temporary name that
// temp_file_name gives target_name uncut: "." + target_name + ".tmp-" + pid
// + "-" + digits. A cut name answers only for its cut form (head + "~").
std::optional<long> temp_file_writer(std::string_view target_name, std::string_view name);

}  // namespace kestrune
