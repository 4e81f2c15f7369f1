#include "download_path.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace kestrune {

namespace {

// The n-th name for a suggestion: n = 0 the name itself, else "stem (n).ext".
class Candidates {
 public:
  Candidates(const std::string& dir, std::string_view suggested) : dir_(dir) {
    const size_t slash = suggested.find_last_of("/\\");
    std::string name(suggested.substr(slash == std::string_view::npos ? 0 : slash + 1));
    if (name.empty() || name == "." || name == "..") name = "download";
    const size_t dot = name.rfind('.');
    const bool has_ext = dot != std::string::npos && dot != 0;
    stem_ = has_ext ? name.substr(0, dot) : name;
    ext_ = has_ext ? name.substr(dot) : "";
  }
  std::string operator()(int n) const { return dir_ + "/" + stem_ + (n ? " (" + std::to_string(n) + ")" : "") + ext_; }

 private:
  std::string dir_, stem_, ext_;
};

}  // namespace

std::string reserve_download_destination(const std::string& dir, std::string_view suggested) {
  const Candidates name(dir, suggested);
  for (int n = 0; n < 100000; ++n) {
    const std::string path = name(n);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    if (errno != EEXIST) return {};
  }
  return {};
}

}  // namespace kestrune
