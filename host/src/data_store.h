// The data file, its backup folder and the five data commands.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace kestrune {

// Most json entries that prune_backups leaves in the backup folder.
inline constexpr std::size_t MAX_BACKUPS = 10;

// What load_app_data answers when there is no data file (243 bytes).
inline constexpr std::string_view DEFAULT_DOCUMENT =
    R"({"firearms":[],"loads":[],"sessions":[],"inventory":{"powder":[],"primers":[],)"
    R"("bullets":[],"brass":[],"shellholders":[],"dies":[],"misc":[]},"analysis":{"ocwTests":[],)"
    R"("ladderTests":[],"groupTests":[],"sdTests":[],"tempTests":[]},"settings":{}})";

inline constexpr std::string_view DATA_FILE_NAME = "kestrune_data.json";

// XDG data home + kestrune/Kestrune/data, created (errors ignored);
// "." when no data home can be found.
std::filesystem::path app_data_dir();
// app_data_dir() + backups, created (errors ignored).
std::filesystem::path backups_dir();

// Deletes the smallest json entries of the backup folder until MAX_BACKUPS
// remain; `keep` (a file of that folder) is never deleted but counts.
void prune_backups(const std::filesystem::path& keep = {});

// A command's answer: its success text or its failure text.
struct CommandResult {
  bool ok;
  std::string text;
};

CommandResult load_app_data();
// Spare capacity of json_padding bytes in `data` saves a copy of it.
CommandResult save_app_data(const std::string& data);
CommandResult export_data(const std::string& path);
CommandResult import_data(const std::string& path);
CommandResult get_data_location();

}  // namespace kestrune
