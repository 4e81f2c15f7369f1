// The framework's argument reader: one named string argument of a command.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "command_request.h"

namespace kestrune {

// Reads the JSON string member `key` of the request's arguments into out
// (with spare capacity for the JSON check). Null on success, else the
// rejection text. May pad req.args_json in place, or decode a long value in
// its buffer and move that buffer into out; a value carried beside the
// arguments (req.text_key) is moved into out as it is.
std::optional<std::string> read_string_arg(CommandRequest& req, std::string_view key, std::string& out);

}  // namespace kestrune
