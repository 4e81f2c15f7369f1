// The data store's own helpers, open to its tests.
#pragma once

#include <filesystem>

namespace kestrune {

// True when the text after the last "." of the entry's name (a leading "."
// excepted) is exactly json.
bool has_json_extension(const std::filesystem::directory_entry& entry);
// Ascending order of the entries' full paths, component by component.
bool backup_path_less(const std::filesystem::directory_entry& a, const std::filesystem::directory_entry& b);

}  // namespace kestrune
