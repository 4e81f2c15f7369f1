/*
 * Turns POSIX descriptor calls into the store's file operations; each returns a Failure text made
 * by os_error_text from errno, or nothing on success. Whole-file writes go through
 * FileReplacement. begin creates a uniquely named temporary file beside the target with O_EXCL,
 * and the caller fills it through fd(). commit then syncs it, closes it, renames it over the
 * target and syncs the folder, while discard or the destructor removes it. write_file_atomic and
 * snapshot_file reach it through replace_atomically, the *_no_links functions reach the folder by
 * walking down from the root without following links, and copies go through copy_fd.
 */
#include "file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <random>
#include <system_error>
#include <utility>

namespace kestrune {
namespace fs = std::filesystem;

namespace {

Failure last_error() { return os_error_text(errno); }

// Copies from the current offset of `in` to its end.
Failure copy_fd(int in, int out) {
  for (;;) {
    // Copies up to 1 GiB per call from both current offsets, which advance; a return of 0 means
    // the input is at its end.
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, std::size_t{1} << 30, 0);
    if (n > 0) continue;
    if (n == 0) return std::nullopt;
    if (errno == EINTR) continue;
    // These four errors mean the copy is unsupported here, as across file systems; any other error
    // is a real failure.
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return last_error();
    break;  // not supported here: plain reads and writes
  }
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n == 0) return std::nullopt;
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (auto failure = write_all(out, std::string_view(buffer, static_cast<std::size_t>(n)))) return failure;
  }
}

// Marks a target name cut to fit its temporary name.
constexpr std::string_view cut_mark = "~";

// The longest head of name of at most `size` bytes that does not split a
// UTF-8 character.
std::string_view utf8_head(std::string_view name, std::size_t size) {
  if (size >= name.size()) return name;
  while (size > 0 && (static_cast<unsigned char>(name[size]) & 0xC0) == 0x80) --size;
  return name.substr(0, size);
}

// The most bytes of a name in a folder: NAME_MAX, or less where the folder's
// file system reports less (`reported`, from pathconf; -1 when unknown).
std::size_t name_limit(long reported) {
  // A reported 143 gives 143; -1, 0 or anything from NAME_MAX up gives NAME_MAX.
  return reported > 0 && reported < NAME_MAX ? static_cast<std::size_t>(reported) : NAME_MAX;
}

fs::path temp_name_for(const fs::path& target) {
  const fs::path folder = target.parent_path();
  const long reported = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  return folder / temp_file_name(target.filename().string(), name_limit(reported));
}

void sync_folder(int folder) {
  // fsync refuses an O_PATH descriptor, so a readable descriptor of the same folder is opened for
  // the sync.
  Fd fd(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.valid()) ::fsync(fd.get());  // best effort: the rename has happened
}

// The folder of an absolute path, each folder from the root down opened
// relative to the one above it without following a link.
Failure open_parent_no_links(const fs::path& path, Fd& out) {
  if (!path.is_absolute()) return os_error_text(EINVAL);
  Fd folder(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return last_error();
  // For "/a/b/c.txt" this opens "a" in "/", then "b" in "a"; the last part is left to the caller.
  for (const fs::path& part : path.parent_path().relative_path()) {
    Fd next(::openat(folder.get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) return last_error();
    folder = std::move(next);
  }
  out = std::move(folder);
  return std::nullopt;
}

// A symbolic link is written through, as writing in place would.
fs::path resolve_link(const fs::path& target) {
  struct stat st;
  // Only the last component is checked; a link that cannot be resolved, such as a dangling one, is
  // kept as given.
  if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return target;
  std::error_code ec;
  fs::path resolved = fs::canonical(target, ec);
  return ec ? target : resolved;
}

// Writes a temporary file with `fill`, syncs it and renames it over target.
// The new file keeps the permission bits of the one it replaces.
template <class Fill>
Failure replace_atomically(const fs::path& link_or_target, Fill fill) {
  const fs::path target = resolve_link(link_or_target);
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  Fd dir(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return last_error();
  FileReplacement replacement;
  // 0666 under the umask applies only when no regular file of that name exists yet.
  if (auto failure = replacement.begin(std::move(dir), target.filename().string(), 0666)) return failure;
  if (auto failure = fill(replacement.fd())) return failure;
  return replacement.commit();
}

}  // namespace

Fd& Fd::operator=(Fd&& other) noexcept {
  // Without the self-check, the descriptor would be closed and then taken back as a dead number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

int Fd::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

bool Fd::close() { return ::close(release()) == 0; }

std::string os_error_text(int error_number) {
  return std::system_category().message(error_number) + " (os error " + std::to_string(error_number) + ")";
}

bool path_exists(const fs::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

Failure not_a_regular_file(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return last_error();
  if (S_ISDIR(st.st_mode)) return os_error_text(EISDIR);
  if (!S_ISREG(st.st_mode)) return std::string("not a regular file");
  return std::nullopt;
}

Failure open_regular_file(const fs::path& path, Fd& out) {
  // O_NONBLOCK keeps the open from hanging on a FIFO with no writer; it is cleared once the file
  // is known to be regular.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return last_error();
  if (auto refusal = not_a_regular_file(fd.get())) return refusal;
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return last_error();
  out = std::move(fd);
  return std::nullopt;
}

Failure read_file(const fs::path& path, std::string& out, std::size_t padding) {
  out.clear();
  Fd fd;
  if (auto failure = open_regular_file(path, fd)) return failure;
  return read_fd(fd.get(), out, padding);
}

Failure read_fd(int fd, std::string& out, std::size_t padding) {
  out.clear();
  struct stat st;
  if (::fstat(fd, &st) != 0) return last_error();
  // For a pipe or other non-regular descriptor st_size means nothing, so everything is read by the
  // chunk loop.
  std::size_t expected = S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) : 0;
  std::string text;
  text.reserve(expected + padding);
  text.resize(expected);
  std::size_t size = 0;
  bool at_end = false;
  while (size < expected) {
    ssize_t n = ::read(fd, text.data() + size, expected - size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return last_error();
    if (n == 0) {
      at_end = true;
      break;
    }
    size += static_cast<std::size_t>(n);
  }
  text.resize(size);
  char chunk[1 << 16];
  while (!at_end) {  // the file grew, or its size was not known
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return last_error();
    if (n == 0) break;
    auto count = static_cast<std::size_t>(n);
    // Reserves twice the needed size plus padding, so padding stays spare: with 100 bytes held,
    // 65536 arriving and padding 16, it reserves 2 × 65636 + 16 = 131288.
    if (text.capacity() < text.size() + count + padding) text.reserve(2 * (text.size() + count) + padding);
    text.append(chunk, count);
  }
  out = std::move(text);
  return std::nullopt;
}

Failure write_file_atomic(const fs::path& target, std::string_view data) {
  return replace_atomically(target, [&](int fd) { return write_all(fd, data); });
}

Failure snapshot_file(const fs::path& source, const fs::path& copy) {
  fs::path temp = temp_name_for(copy);
  // AT_SYMLINK_FOLLOW links the file that source points to; the rename then replaces copy in one
  // atomic step.
  if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    if (::rename(temp.c_str(), copy.c_str()) == 0) {
      ::unlink(temp.c_str());  // left by rename when copy already is this file
      return std::nullopt;
    }
    auto failure = last_error();
    ::unlink(temp.c_str());
    return failure;
  }
  // Linking failed, for example across file systems, so the bytes are copied into a synced
  // replacement instead.
  Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.valid()) return last_error();
  return replace_atomically(copy, [&](int out) { return copy_fd(in.get(), out); });
}

Failure copy_file_contents(const fs::path& source, const fs::path& target) {
  // No O_TRUNC: the target is emptied only after the self-copy check, so copying a file onto
  // itself leaves it intact.
  Fd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
  if (!out.valid()) return last_error();
  Fd in;
  if (auto failure = open_regular_file(source, in)) return failure;
  struct stat from, to;
  if (::fstat(in.get(), &from) != 0 || ::fstat(out.get(), &to) != 0) return last_error();
  // Copying a file onto itself (or onto a hard link of it) would empty it.
  if (to.st_dev == from.st_dev && to.st_ino == from.st_ino) return std::nullopt;
  if (::ftruncate(out.get(), 0) != 0) return last_error();
  if (auto failure = copy_fd(in.get(), out.get())) return failure;
  // Closing here reports a deferred write error that the destructor would drop.
  if (!out.close()) return last_error();
  return std::nullopt;
}

Failure copy_file_to(const fs::path& source, int fd) {
  Fd in;
  if (auto failure = open_regular_file(source, in)) return failure;
  return copy_fd(in.get(), fd);
}

Failure open_no_links(const fs::path& path, int flags, mode_t mode, Fd& out) {
  Fd folder;
  if (auto failure = open_parent_no_links(path, folder)) return failure;
  out = Fd(::openat(folder.get(), path.filename().c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode));
  if (!out.valid()) return last_error();
  const int now = ::fcntl(out.get(), F_GETFL);
  // Clearing O_NONBLOCK gives later reads and writes their usual blocking behaviour.
  if (now < 0 || ::fcntl(out.get(), F_SETFL, now & ~O_NONBLOCK) != 0) return last_error();
  return std::nullopt;
}

FileReplacement& FileReplacement::operator=(FileReplacement&& other) noexcept {
  if (this != &other) {
    // This object's own temporary file goes first; exchange empties other's names, so its
    // destructor removes nothing.
    discard();
    folder_ = std::move(other.folder_);
    file_ = std::move(other.file_);
    name_ = std::exchange(other.name_, {});
    temp_ = std::exchange(other.temp_, {});
  }
  return *this;
}

Failure FileReplacement::begin(Fd folder, std::string name, mode_t mode) {
  discard();
  folder_ = std::move(folder);
  name_ = std::move(name);
  struct stat old_file;
  const bool keep_mode =
      ::fstatat(folder_.get(), name_.c_str(), &old_file, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old_file.st_mode);
  const std::size_t name_max = name_limit(::fpathconf(folder_.get(), _PC_NAME_MAX));
  // An O_EXCL clash just draws a fresh random name, up to 100 times; any other error ends begin.
  for (int attempt = 0; attempt < 100 && !file_.valid(); ++attempt) {
    std::string temp = temp_file_name(name_, name_max);
    Fd fd(::openat(folder_.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd.valid() && errno != EEXIST) return last_error();
    if (!fd.valid()) continue;
    file_ = std::move(fd);
    temp_ = std::move(temp);
  }
  if (!file_.valid()) return os_error_text(EEXIST);
  // The creation mode passed through the umask, so the old file's bits, setuid, setgid and sticky
  // included, are set explicitly.
  if (keep_mode && ::fchmod(file_.get(), old_file.st_mode & 07777) != 0) {
    Failure failure = last_error();
    discard();
    return failure;
  }
  return std::nullopt;
}

// Syncing before close and rename means the name afterwards leads to complete content, old or new,
// even after a crash.
Failure FileReplacement::commit() {
  Failure failure;
  if (temp_.empty()) failure = os_error_text(EBADF);
  if (!failure && ::fsync(file_.get()) != 0) failure = last_error();
  if (!failure && !file_.close()) failure = last_error();
  if (!failure && ::renameat(folder_.get(), temp_.c_str(), folder_.get(), name_.c_str()) != 0) failure = last_error();
  if (failure) {
    discard();
    return failure;
  }
  // Cleared so that discard never unlinks a later file of that name; the folder sync makes the
  // rename durable.
  temp_.clear();
  sync_folder(folder_.get());
  return std::nullopt;
}

void FileReplacement::discard() {
  file_ = Fd();
  if (!temp_.empty()) ::unlinkat(folder_.get(), temp_.c_str(), 0);
  temp_.clear();
}

StrayFile FileReplacement::stray() const {
  // The folder is duplicated so the StrayFile outlives this object; with no temporary file its
  // name is empty and remove does nothing.
  return {Fd(folder_.valid() ? ::fcntl(folder_.get(), F_DUPFD_CLOEXEC, 0) : -1), temp_};
}

void StrayFile::remove() const {
  if (folder.valid() && !name.empty()) ::unlinkat(folder.get(), name.c_str(), 0);
}

Failure begin_replace_no_links(const fs::path& path, mode_t mode, FileReplacement& out) {
  Fd folder;
  if (auto failure = open_parent_no_links(path, folder)) return failure;
  const std::string name = path.filename().string();
  if (name.empty()) return os_error_text(ENOENT);
  {
    // Opening for writing proves write permission; O_NONBLOCK keeps a FIFO from blocking, and the
    // descriptor closes at the end of the block.
    Fd existing(::openat(folder.get(), name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!existing.valid() && errno != ENOENT) return last_error();
    if (existing.valid())
      if (auto refusal = not_a_regular_file(existing.get())) return refusal;
  }
  return out.begin(std::move(folder), name, mode);
}

Failure write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    // write may store fewer bytes than asked, so the rest is retried.
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return std::nullopt;
}

Failure write_and_close(Fd& fd, std::string_view data) {
  if (auto failure = write_all(fd.get(), data)) return failure;
  if (!fd.close()) return last_error();
  return std::nullopt;
}

std::string temp_file_name(std::string_view target_name, std::size_t name_max) {
  std::random_device random;
  const std::string suffix =
      ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(random()) + std::to_string(random());
  if (1 + target_name.size() + suffix.size() <= name_max) return "." + std::string(target_name) + suffix;
  const std::size_t fixed = 1 + cut_mark.size() + suffix.size();
  // Example: name_max 255, a 250-byte target and a 30-byte suffix make 281, too long; fixed is 32,
  // so the head keeps 223 bytes and the result has exactly 255.
  const std::string_view head = utf8_head(target_name, name_max > fixed ? name_max - fixed : 0);
  return "." + std::string(head) + std::string(cut_mark) + suffix;
}

std::optional<long> temp_file_writer(std::string_view target_name, std::string_view name) {
  const std::string prefix = "." + std::string(target_name) + ".tmp-";
  if (!name.starts_with(prefix)) return std::nullopt;
  name.remove_prefix(prefix.size());
  const std::size_t dash = name.find('-');
  const auto digits = [](std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  // Allowing at most nine pid digits keeps stol from overflowing; the random part has no dash, so
  // the first dash splits the two.
  if (dash == std::string_view::npos || !digits(name.substr(0, dash)) || !digits(name.substr(dash + 1)) || dash > 9)
    return std::nullopt;
  return std::stol(std::string(name.substr(0, dash)));
}

}  // namespace kestrune
