/*
 * Reads the named arguments of service commands out of a CommandRequest. member parses args_json
 * with a simdjson DOM parser that the caller owns and finds one key. It writes a rejection text,
 * built by the arg_errors helpers, into the caller's error string when the payload is bytes,
 * cannot be parsed, is not an object or lacks the key. read_text_arg and read_save_dialog_options
 * then check the value's type, and text_member reads optional strings inside the options map.
 * json_quote goes the other way and writes a string as JSON text.
 */
#include "service_args.h"

#include <simdjson.h>

#include "arg_errors.h"

namespace kestrune {

namespace {

using simdjson::dom::element;

// These are phrases for messages; all three numeric kinds read as a number.
const char* type_name(element e) {
  switch (e.type()) {
    case simdjson::dom::element_type::ARRAY: return "a sequence";
    case simdjson::dom::element_type::OBJECT: return "a map";
    case simdjson::dom::element_type::INT64:
    case simdjson::dom::element_type::UINT64:
    case simdjson::dom::element_type::DOUBLE: return "a number";
    case simdjson::dom::element_type::STRING: return "a string";
    case simdjson::dom::element_type::BOOL: return "a boolean";
    case simdjson::dom::element_type::NULL_VALUE: return "null";
  }
  return "a value";
}

// The member `key` of the arguments object, or the rejection text.
std::optional<element> member(simdjson::dom::parser& parser, const CommandRequest& req, std::string_view key,
                              std::string& error) {
  // Messages name the command without its plugin:<service>| prefix.
  const std::string_view cmd = service_command_name(req.name);
  if (req.is_bytes) {
    error = bytes_payload(cmd, key);
    return std::nullopt;
  }
  element root;
  // The returned element refers to the parser's storage, which is why the parser belongs to the
  // caller and has to outlive the value.
  if (auto err = parser.parse(req.args_json).get(root); err) {
    error = invalid_arg(cmd, key, simdjson::error_message(err));
    return std::nullopt;
  }
  element value;
  // A non-object root and an absent key give the same message; a key whose value is null counts as
  // present.
  if (!root.is_object() || root.get_object()[key].get(value)) {
    error = missing_key(cmd, key);
    return std::nullopt;
  }
  return value;
}

std::optional<std::string> text_member(element obj, std::string_view name, std::string& why) {
  element e;
  // Absent and null both mean an empty string; any other value that is not a string fails, and the
  // message names the field.
  if (obj.get_object()[name].get(e) || e.is_null()) return std::string();
  std::string_view s;
  if (e.get_string().get(s)) {
    why = invalid_type(type_name(e), "a string", "at `" + std::string(name) + "`");
    return std::nullopt;
  }
  return std::string(s);
}

}  // namespace

std::string_view service_command_name(std::string_view name) {
  const size_t bar = name.find('|');
  // Example: plugin:dialog|save gives save; a name without the plugin: prefix is returned whole,
  // even if it holds a bar.
  return name.starts_with("plugin:") && bar != std::string_view::npos ? name.substr(bar + 1) : name;
}

std::optional<std::string> read_text_arg(const CommandRequest& req, std::string_view key, std::string& error) {
  // A text carried beside the arguments under the asked key is returned without parsing; a bytes
  // request never takes this path.
  if (!req.is_bytes && !req.text_key.empty() && req.text_key == key) return req.text_value;
  simdjson::dom::parser parser;
  auto value = member(parser, req, key, error);
  if (!value) return std::nullopt;
  std::string_view s;
  if (value->get_string().get(s)) {
    error = invalid_arg(service_command_name(req.name), key, invalid_type(type_name(*value), "a string"));
    return std::nullopt;
  }
  return std::string(s);
}

std::optional<SaveDialogOptions> read_save_dialog_options(const CommandRequest& req, std::string& error) {
  simdjson::dom::parser parser;
  const std::string_view cmd = service_command_name(req.name);
  auto value = member(parser, req, "options", error);
  if (!value) return std::nullopt;
  if (!value->is_object()) {
    error = invalid_arg(cmd, "options", invalid_type(type_name(*value), "a map"));
    return std::nullopt;
  }
  SaveDialogOptions options;
  std::string why;
  auto default_path = text_member(*value, "defaultPath", why);
  auto title = text_member(*value, "title", why);
  // Both fields are read before this check; when both fail, why holds the title's message because
  // it is written last.
  if (!default_path || !title) {
    error = invalid_arg(cmd, "options", why);
    return std::nullopt;
  }
  options.default_path = *default_path;
  options.title = *title;
  element filters;
  // filters may be absent or null, either of which leaves the list empty.
  if (!value->get_object()["filters"].get(filters) && !filters.is_null()) {
    // The empty optional converts to the function's return type, so each failure below is a
    // one-line return.
    const auto bad = [&](const std::string& text) {
      error = invalid_arg(cmd, "options", text);
      return std::nullopt;
    };
    if (!filters.is_array()) return bad(invalid_type(type_name(filters), "a sequence", "at `filters`"));
    simdjson::dom::array filter_list;
    if (filters.get_array().get(filter_list)) return bad("expected a sequence at `filters`");
    for (element f : filter_list) {
      if (!f.is_object()) return bad(invalid_type(type_name(f), "a map", "in `filters`"));
      FileFilter filter;
      std::string_view name;
      simdjson::dom::array exts;
      // A name that is not a string and extensions that are not a sequence are both reported as
      // missing.
      if (f.get_object()["name"].get_string().get(name)) return bad("missing field `name` in `filters`");
      if (f.get_object()["extensions"].get_array().get(exts)) return bad("missing field `extensions` in `filters`");
      filter.name = std::string(name);
      for (element ext : exts) {
        std::string_view e;
        if (ext.get_string().get(e)) return bad(invalid_type(type_name(ext), "a string", "in `extensions`"));
        filter.extensions.emplace_back(e);
      }
      options.filters.push_back(std::move(filter));
    }
  }
  return options;
}

std::string json_quote(std::string_view text) {
  std::string out = "\"";
  out.reserve(text.size() + 2);
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          static const char hex[] = "0123456789abcdef";
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

}  // namespace kestrune
