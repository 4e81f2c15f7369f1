/*
 * Picks the data folder: XDG_DATA_HOME when it is absolute, else HOME/.local/share, then the
 * application's subfolder; "." when neither is usable.
 */
#include "data_location.h"

#include <cstdlib>

namespace kestrune {
namespace fs = std::filesystem;

namespace {

fs::path data_home() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && fs::path(xdg).is_absolute()) return xdg;
  const char* home = std::getenv("HOME");
  if (home && *home) return fs::path(home) / ".local" / "share";
  return {};
}

}  // namespace

fs::path data_dir_location() {
  const fs::path home = data_home();
  if (home.empty()) return ".";
  return home / "kestrune" / "Kestrune" / "data";
}

}  // namespace kestrune
