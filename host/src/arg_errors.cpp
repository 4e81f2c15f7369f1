/*
 * Forms the refusal texts by plain concatenation; only invalid_type has an optional tail.
 */
#include "arg_errors.h"

namespace kestrune {

std::string missing_key(std::string_view cmd, std::string_view key) {
  return "command " + std::string(cmd) + " missing required key " + std::string(key);
}

std::string bytes_payload(std::string_view cmd, std::string_view key) {
  return "command " + std::string(cmd) + " expected a value for key " + std::string(key) +
         " but the IPC call used a bytes payload";
}

std::string invalid_arg(std::string_view cmd, std::string_view key, std::string_view why) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(cmd) + "`: " + std::string(why);
}

std::string invalid_type(std::string_view found, std::string_view expected, std::string_view where) {
  std::string text = "invalid type: " + std::string(found) + ", expected " + std::string(expected);
  // An empty `where` leaves the text ending at the expected type, with no trailing space.
  if (!where.empty()) text += " " + std::string(where);
  return text;
}

}  // namespace kestrune
