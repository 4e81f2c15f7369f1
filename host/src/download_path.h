// Where a download of the web view is saved.
#pragma once

#include <string>
#include <string_view>

namespace kestrune {

// dir + the suggested file name (its last part only); when that file exists,
// "name (1).ext", "name (2).ext" and so on: an existing file is never replaced.
// The name is taken at once: the file is created empty (exclusively, never
// through a link), so that downloads deciding at the same moment get
// different files. Empty when no file can be created.
std::string reserve_download_destination(const std::string& dir, std::string_view suggested);

}  // namespace kestrune
