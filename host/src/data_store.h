// The data file, its backup folder and the five data commands.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "data_location.h"
#include "file_scope.h"

namespace kestrune {

// Most json entries that prune_backups leaves in the backup folder.
inline constexpr std::size_t MAX_BACKUPS = 10;

// What load_app_data answers when there is no data file (243 bytes).
inline constexpr std::string_view DEFAULT_DOCUMENT =
    R"({"firearms":[],"loads":[],"sessions":[],"inventory":{"powder":[],"primers":[],)"
    R"("bullets":[],"brass":[],"shellholders":[],"dies":[],"misc":[]},"analysis":{"ocwTests":[],)"
    R"("ladderTests":[],"groupTests":[],"sdTests":[],"tempTests":[]},"settings":{}})";

// Largest file that import_data reads; a real document never comes near it.
inline constexpr std::size_t MAX_IMPORT_SIZE = std::size_t{1} << 30;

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

// Reads the data file; the caller waits first while an ending program holds
// the data folder (see hold_data_folder).
CommandResult load_app_data();
// Spare capacity of json_padding bytes in `data` saves a copy of it.
CommandResult save_app_data(const std::string& data);
// The path must pass the caller's file-access scope (so never the data
// folder); export_data replaces a file there only whole (a failed export
// leaves it as it was), import_data reads only a regular file of at most
// MAX_IMPORT_SIZE.
CommandResult export_data(const std::string& path, const FileScope& scope);
CommandResult import_data(const std::string& path, const FileScope& scope);
CommandResult get_data_location();

// The data folder's advisory lock (flock). A program that is ending holds it
// exclusively from the moment its close begins until its data file can no
// longer change (the kernel lets go however it ends), while its last saves
// reach the disk; a program started meanwhile loads the data file once it is
// let go. Programs side by side never hold it.
//
// The folder held exclusively, or an invalid Fd while another program holds
// it (never blocks).
Fd hold_data_folder();
// True while another program holds the data folder exclusively.
bool data_folder_held();

// Removes the temporary files that saves killed in the middle of their write
// left beside the data file and in the backup folder (only names of exactly
// the store's form, for the data file or a backup copy, whose writer is
// gone). Run when the host starts; creates nothing.
void remove_stale_temp_files();

}  // namespace kestrune
