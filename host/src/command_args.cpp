#include "command_args.h"

#include <simdjson.h>

#include "json_check.h"

namespace kestrune {
namespace {

namespace od = simdjson::ondemand;

std::string type_mismatch(od::value& value) {
  od::json_type type;
  if (value.type().get(type)) return "invalid value, expected a string";
  std::string_view token;
  switch (type) {
    case od::json_type::number:
      token = value.raw_json_token();
      while (!token.empty() && (token.back() == ' ' || token.back() == '\n' || token.back() == '\r' ||
                                token.back() == '\t'))
        token.remove_suffix(1);
      return "invalid type: number `" + std::string(token) + "`, expected a string";
    case od::json_type::boolean: {
      bool b = false;
      if (value.get_bool().get(b)) return "invalid value, expected a string";
      return std::string("invalid type: boolean `") + (b ? "true" : "false") + "`, expected a string";
    }
    case od::json_type::null:
      return "invalid type: null, expected a string";
    case od::json_type::array:
      return "invalid type: sequence, expected a string";
    case od::json_type::object:
      return "invalid type: map, expected a string";
    case od::json_type::string:
      break;
  }
  return "invalid value, expected a string";
}

}  // namespace

std::optional<std::string> read_string_arg(CommandRequest& req, std::string_view key, std::string& out) {
  const std::string k(key);
  if (req.is_bytes)
    return "command " + req.name + " expected a value for key " + k + " but the IPC call used a bytes payload";
  auto invalid = [&](const std::string& why) {
    return "invalid args `" + k + "` for command `" + req.name + "`: " + why;
  };
  auto missing = "command " + req.name + " missing required key " + k;

  std::string& args = req.args_json;
  if (args.capacity() < args.size() + simdjson::SIMDJSON_PADDING) args.reserve(args.size() + simdjson::SIMDJSON_PADDING);
  od::parser parser;
  od::document doc;
  simdjson::padded_string_view view(args.data(), args.size(), args.capacity());
  if (auto e = parser.iterate(view).get(doc)) return invalid(simdjson::error_message(e));
  od::object object;
  if (doc.get_object().get(object)) return missing;  // no object, no members
  for (auto member : object) {
    od::field field;
    if (auto e = std::move(member).get(field)) return invalid(simdjson::error_message(e));
    std::string_view name;
    if (auto e = field.unescaped_key().get(name)) return invalid(simdjson::error_message(e));
    if (name != key) continue;
    od::value value = field.value();
    std::string_view text;
    od::json_type type;
    if (auto e = value.type().get(type)) return invalid(simdjson::error_message(e));
    if (type != od::json_type::string) return invalid(type_mismatch(value));
    if (auto e = value.get_string().get(text)) return invalid(simdjson::error_message(e));
    out.clear();
    out.reserve(text.size() + json_padding);
    out.assign(text);
    return std::nullopt;
  }
  return missing;
}

}  // namespace kestrune
