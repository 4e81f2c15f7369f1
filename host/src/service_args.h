// Reading the named arguments of the platform services' commands.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command_request.h"

namespace kestrune {

// The command part of "plugin:<service>|<command>" (the whole name otherwise).
std::string_view service_command_name(std::string_view name);

// A text argument (also one carried beside the arguments object); on
// failure `error` holds the rejection text.
std::optional<std::string> read_text_arg(const CommandRequest& req, std::string_view key, std::string& error);

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct SaveDialogOptions {
  std::string default_path;
  std::vector<FileFilter> filters;
  std::string title;
};

// The `options` argument of the save dialog.
std::optional<SaveDialogOptions> read_save_dialog_options(const CommandRequest& req, std::string& error);

// JSON text of a string value.
std::string json_quote(std::string_view text);

}  // namespace kestrune
