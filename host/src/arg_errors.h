// The rejection texts of the argument readers (command_args, service_args):
// each one formed here.
#pragma once

#include <string>
#include <string_view>

namespace kestrune {

// The arguments of command `cmd` have no member `key`.
std::string missing_key(std::string_view cmd, std::string_view key);

// Command `cmd` was asked for the value of `key` but carried bytes.
std::string bytes_payload(std::string_view cmd, std::string_view key);

// The argument `key` of command `cmd` is refused, for the reason `why`.
std::string invalid_arg(std::string_view cmd, std::string_view key, std::string_view why);

// A value of the type described by `found` stands where `expected` belongs,
// optionally followed by where (as "at `name`" or "in `list`").
std::string invalid_type(std::string_view found, std::string_view expected, std::string_view where = {});

}  // namespace kestrune
