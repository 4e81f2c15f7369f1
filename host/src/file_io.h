// File operations of the data store. Failures come back as descriptions:
// the system's message + " (os error N)".
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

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

// Copies source over target in place (created or truncated).
Failure copy_file_contents(const std::filesystem::path& source, const std::filesystem::path& target);
// Copies the regular file source into the file open for writing at out
// (truncated first) and closes out; when out is source itself (or a hard
// link of it), leaves it.
Failure copy_file_into(const std::filesystem::path& source, Fd& out);

// Opens an absolute path without following a symbolic link anywhere in it:
// each folder from the root down is opened relative to the one above it,
// then the file relative to its folder, so a link swapped in fails the open.
// The open never blocks (a pipe, a device); `flags` and `mode` as open(2).
Failure open_no_links(const std::filesystem::path& path, int flags, mode_t mode, Fd& out);

// Writes all of data at fd's offset, then closes it.
Failure write_and_close(Fd& fd, std::string_view data);

// The writer's process id when `name` is one of the temporary names that
// write_file_atomic gives a file named target_name while it writes it:
// "." + target_name + ".tmp-" + pid + "-" + digits.
std::optional<long> temp_file_writer(std::string_view target_name, std::string_view name);

}  // namespace kestrune
