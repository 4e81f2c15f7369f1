#include "download_path.h"

#include <filesystem>

namespace kestrune {

std::string download_destination(const std::string& dir, std::string_view suggested) {
  std::string name(suggested.substr(
      suggested.find_last_of("/\\") == std::string_view::npos ? 0 : suggested.find_last_of("/\\") + 1));
  if (name.empty() || name == "." || name == "..") name = "download";
  const size_t dot = name.rfind('.');
  const bool has_ext = dot != std::string::npos && dot != 0;
  const std::string stem = has_ext ? name.substr(0, dot) : name;
  const std::string ext = has_ext ? name.substr(dot) : "";
  std::string path = dir + "/" + name;
  std::error_code ec;
  for (int n = 1; std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found; ++n)
    path = dir + "/" + stem + " (" + std::to_string(n) + ")" + ext;
  return path;
}

}  // namespace kestrune
