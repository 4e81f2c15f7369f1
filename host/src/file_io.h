// File operations of the data store. Failures come back as descriptions:
// the system's message + " (os error N)".
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

using Failure = std::optional<std::string>;  // null on success

std::string os_error_text(int error_number);

// True when the metadata of path can be read.
bool path_exists(const std::filesystem::path& path);

// Whole file into out, with spare capacity of `padding` bytes after the text.
Failure read_file(const std::filesystem::path& path, std::string& out, std::size_t padding = 0);

// Replaces target by rename of a fully written and synced temporary file in
// the same folder, then syncs the folder. A failure leaves target as it was
// and no temporary file behind.
Failure write_file_atomic(const std::filesystem::path& target, std::string_view data);

// Makes `copy` a byte-exact copy of `source`, replacing a file of that name:
// a hard link when the file system allows, else a synced copy.
Failure snapshot_file(const std::filesystem::path& source, const std::filesystem::path& copy);

// Copies source over target in place (created or truncated).
Failure copy_file_contents(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace kestrune
