/*
 * Chooses and reserves a file name for a download in a folder. download_file_name strips the
 * suggested name of controls, path parts and leading dots, then fits it with an optional " (n)"
 * counter into the file system's name limit. reserve_download_destination tries n = 0, 1, … and
 * creates each candidate exclusively until one is new. It reports that file's path, name, device
 * and inode, or the error.
 */
#include "download_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "file_io.h"

namespace kestrune {

namespace {

constexpr std::size_t default_name_max = 255;
constexpr int most_numbers = 100000;

// C0 controls, DEL and the C1 controls (U+0080 to U+009F, 0xC2 0x80-0x9F in UTF-8).
std::string without_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) continue;
    // A C1 control is the two bytes 0xC2 followed by 0x80–0x9F, and both are dropped.
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      ++i;
      continue;
    }
    out += text[i];
  }
  return out;
}

// The first `bytes` bytes of text, or fewer so as not to split a character.
std::string_view utf8_prefix(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
  return text.substr(0, bytes);
}

std::size_t name_max_of(const std::string& dir) {
  const long max = ::pathconf(dir.c_str(), _PC_NAME_MAX);
  // pathconf gives −1 for no limit or an error, and 255 is used then.
  return max > 0 ? static_cast<std::size_t>(max) : default_name_max;
}

}  // namespace

std::string download_file_name(std::string_view suggested, int n, std::size_t name_max) {
  std::string name = without_controls(suggested);
  const std::size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  // "../a/.b.txt" becomes ".b.txt" and then "b.txt".
  name.erase(0, name.find_first_not_of('.'));
  if (name.empty()) name = "download";

  const std::string number = n ? " (" + std::to_string(n) + ")" : "";
  const std::size_t dot = name.rfind('.');
  std::string_view stem = name, ext;
  // An extension too long to leave room for the stem is cut with it.
  if (dot != std::string::npos && dot != 0 && name.size() - dot + number.size() < name_max) {
    stem = std::string_view(name).substr(0, dot);
    ext = std::string_view(name).substr(dot);
  }
  const std::size_t room = name_max > ext.size() + number.size() ? name_max - ext.size() - number.size() : 0;
  return std::string(utf8_prefix(stem, room)) + number + std::string(ext);
}

DownloadDestination reserve_download_destination(const std::string& dir, std::string_view suggested) {
  const std::size_t name_max = name_max_of(dir);
  DownloadDestination out;
  for (int n = 0; n < most_numbers; ++n) {
    const std::string name = download_file_name(suggested, n, name_max);
    const std::string path = dir + "/" + name;
    // The first candidate's name is kept, so a failure still reports a name.
    if (n == 0) out.name = name;
    // O_CREAT|O_EXCL reserves the name atomically, and O_NOFOLLOW refuses a symlink at the last
    // component. The empty file stays on disk for the caller.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      struct stat st {};
      if (::fstat(fd, &st) == 0) {
        out.device = st.st_dev;
        out.inode = st.st_ino;
      }
      ::close(fd);
      out.path = path;
      out.name = name;
      return out;
    }
    // Any error other than EEXIST stops the search. After most_numbers taken names, EEXIST is
    // reported.
    if (errno != EEXIST) {
      out.failure = os_error_text(errno);
      return out;
    }
  }
  out.failure = os_error_text(EEXIST);
  return out;
}

}  // namespace kestrune
