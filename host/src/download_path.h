// Where a download of the web view is saved, and under which name.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrune {

// The n-th file name for a suggested one: n = 0 the name itself, else
// "stem (n).ext". Only its last path part is kept, without control
// characters and without leading dots (never a hidden file); "download" when
// nothing is left. A name longer than name_max bytes loses the end of its
// stem, cut on a UTF-8 character boundary, and keeps its extension.
std::string download_file_name(std::string_view suggested, int n, std::size_t name_max);

// A file taken for a download, or why none could be.
struct DownloadDestination {
  std::string path;     // empty when no file could be created
  std::string name;     // the file's name (the one tried first when none was taken)
  std::string failure;  // the system's error when none was taken
  dev_t device = 0;     // identity of the empty file created
  ino_t inode = 0;
};

// dir + the first of the suggestion's names (download_file_name, within the
// folder's name limit) that no file has yet: an existing file is never
// replaced. The name is taken at once: the file is created empty
// (exclusively, never through a link), so that downloads deciding at the same
// moment get different files.
DownloadDestination reserve_download_destination(const std::string& dir, std::string_view suggested);

}  // namespace kestrune
