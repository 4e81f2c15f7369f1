// Where the data store keeps its files.
#pragma once

#include <filesystem>
#include <string_view>

namespace kestrune {

inline constexpr std::string_view DATA_FILE_NAME = "kestrune_data.json";
inline constexpr std::string_view BACKUPS_FOLDER_NAME = "backups";

// XDG data home + kestrune/Kestrune/data, or "." when no data home can be
// found. Creates nothing.
std::filesystem::path data_dir_location();

}  // namespace kestrune
