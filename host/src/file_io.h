// File operations of the data store. Failures come back as descriptions:
// the system's message + " (os error N)".
#pragma once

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

// Whole file into out, with spare capacity of `padding` bytes after the text.
Failure read_file(const std::filesystem::path& path, std::string& out, std::size_t padding = 0);

// Replaces target by rename of a fully written and synced temporary file in
// the same folder, then syncs the folder. A failure leaves target as it was
// and no temporary file behind.
Failure write_file_atomic(const std::filesystem::path& target, std::string_view data);

// Makes `copy` a byte-exact copy of `source`, replacing a file of that name:
// a hard link when the file system allows, else a synced copy.
Failure snapshot_file(const std::filesystem::path& source, const std::filesystem::path& copy);

// Copies source over target in place (created or truncated).
Failure copy_file_contents(const std::filesystem::path& source, const std::filesystem::path& target);

// Opens path for a whole-file write, created (0644 under the umask) or
// truncated; a symbolic link at path is not followed.
Failure open_for_writing(const std::filesystem::path& path, Fd& out);

// Writes all of data at fd's offset, then closes it.
Failure write_and_close(Fd& fd, std::string_view data);

}  // namespace kestrune
