/*
 * Reads one named string member from a command's JSON arguments with simdjson's on-demand parser,
 * and returns the refusal text built by the arg_errors helpers when the call carried bytes, the
 * arguments are not an object, the key is absent or the value is not a string. A value carried
 * beside the arguments is moved out directly. A string that is at least half the arguments text
 * and uses only standard escapes is decoded in place in the arguments' own buffer, and that buffer
 * is moved out, so a large saved document is never copied. Any other string is decoded by simdjson
 * and copied.
 */
#include "command_args.h"

#include <simdjson.h>

#include <algorithm>
#include <cstring>

#include "arg_errors.h"
#include "json_check.h"

namespace kestrune {
namespace {

namespace od = simdjson::ondemand;

// Names the JSON kind of a non-string value for the refusal. A number shows its raw token with
// trailing whitespace trimmed, so `42 ` gives number `42`. If the kind cannot be read, the generic
// text is used.
std::string type_mismatch(od::value& value) {
  od::json_type type;
  if (value.type().get(type)) return "invalid value, expected a string";
  std::string_view token;
  switch (type) {
    case od::json_type::number:
      token = value.raw_json_token();
      while (!token.empty() &&
             (token.back() == ' ' || token.back() == '\n' || token.back() == '\r' || token.back() == '\t'))
        token.remove_suffix(1);
      return invalid_type("number `" + std::string(token) + "`", "a string");
    case od::json_type::boolean: {
      bool b = false;
      if (value.get_bool().get(b)) return "invalid value, expected a string";
      return invalid_type(b ? "boolean `true`" : "boolean `false`", "a string");
    }
    case od::json_type::null: return invalid_type("null", "a string");
    case od::json_type::array: return invalid_type("sequence", "a string");
    case od::json_type::object: return invalid_type("map", "a string");
    case od::json_type::string: break;
  }
  return "invalid value, expected a string";
}

// The caller has already checked all four digits with is_hex. `c | 0x20` lowercases a letter, so
// 'A' and 'a' both give 10. For example, "00e9" gives 0xE9.
unsigned hex4(const char* p) {
  unsigned v = 0;
  for (int i = 0; i < 4; ++i) {
    const char c = p[i];
    v = v * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  return v;
}

// A high surrogate is D800–DBFF and a low one is DC00–DFFF. Only a high surrogate followed by a
// low one forms a valid pair.
bool is_high_surrogate(unsigned u) { return u >= 0xD800 && u < 0xDC00; }
bool is_low_surrogate(unsigned u) { return u >= 0xDC00 && u < 0xE000; }

// The \u escape at p (4 hex digits, or a surrogate pair of two escapes): its
// length, or 0 for a form left to the reader.
std::size_t unicode_escape_length(const char* p, const char* end) {
  if (end - p < 6 || !(is_hex(p[2]) && is_hex(p[3]) && is_hex(p[4]) && is_hex(p[5]))) return 0;
  const unsigned u = hex4(p + 2);
  if (is_low_surrogate(u)) return 0;
  if (!is_high_surrogate(u)) return 6;
  if (end - p < 12 || p[6] != '\\' || p[7] != 'u' ||
      !(is_hex(p[8]) && is_hex(p[9]) && is_hex(p[10]) && is_hex(p[11])) || !is_low_surrogate(hex4(p + 8)))
    return 0;
  return 12;
}

// True when every escape in the string text is one decode_plain_escapes
// decodes; anything else is left to the reader, which knows its failure.
bool has_plain_escapes(std::string_view text) {
  const char* p = text.data();
  const char* end = p + text.size();
  // Each escape is consumed whole, so the second backslash of an escaped backslash is never taken
  // as the start of a new escape.
  while (const auto* slash = static_cast<const char*>(std::memchr(p, '\\', static_cast<std::size_t>(end - p)))) {
    if (end - slash < 2) return false;
    const char c = slash[1];
    if (c == 'u') {
      const std::size_t n = unicode_escape_length(slash, end);
      if (!n) return false;
      p = slash + n;
    } else if (std::strchr("\"\\/bfnrt", c) && c != '\0') {
      p = slash + 2;
    } else {
      return false;
    }
  }
  return true;
}

// Writes 1 to 4 bytes; 0xE9 gives C3 A9. The output is never longer than the escape it replaces: 6
// escape bytes give at most 3, a 12-byte pair gives 4, and a two-character escape gives 1. This is
// what lets decoding run in place.
char* put_utf8(unsigned cp, char* out) {
  if (cp < 0x80) {
    *out++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out++ = static_cast<char>(0xC0 | (cp >> 6));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (cp >> 12));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (cp >> 18));
    *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

// Decodes string text checked by has_plain_escapes to out, which may be the
// text's own buffer at or before its start (the output is never longer).
// Returns the end of the output.
char* decode_plain_escapes(std::string_view text, char* out) {
  const char* p = text.data();
  const char* end = p + text.size();
  for (;;) {
    const auto* slash = static_cast<const char*>(std::memchr(p, '\\', static_cast<std::size_t>(end - p)));
    const std::size_t run = static_cast<std::size_t>((slash ? slash : end) - p);
    // memmove is needed because out may overlap p when decoding in place.
    std::memmove(out, p, run);
    out += run;
    if (!slash) return out;
    const char c = slash[1];
    if (c == 'u') {
      unsigned cp = hex4(slash + 2);
      p = slash + 6;
      if (is_high_surrogate(cp)) {
        // For D83D followed by DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        cp = 0x10000 + ((cp - 0xD800) << 10) + (hex4(slash + 8) - 0xDC00);
        p = slash + 12;
      }
      out = put_utf8(cp, out);
      continue;
    }
    switch (c) {
      case 'b': *out++ = '\b'; break;
      case 'f': *out++ = '\f'; break;
      case 'n': *out++ = '\n'; break;
      case 'r': *out++ = '\r'; break;
      case 't': *out++ = '\t'; break;
      default: *out++ = c; break;  // " \\ /
    }
    p = slash + 2;
  }
}

// The text between the quotes of a string value's token, without consuming
// the value.
std::string_view string_text(od::value& value) {
  // raw_json_token includes the quotes and any whitespace up to the next token.
  std::string_view token = value.raw_json_token();
  while (!token.empty() && token.back() != '"') token.remove_suffix(1);  // spaces before the next token
  // A token shorter than the two quotes gives an empty view.
  return token.size() >= 2 ? token.substr(1, token.size() - 2) : std::string_view();
}

}  // namespace

std::optional<std::string> read_string_arg(CommandRequest& req, std::string_view key, std::string& out) {
  if (req.is_bytes) return bytes_payload(req.name, key);
  if (!req.text_key.empty() && req.text_key == key) {
    out = std::move(req.text_value);
    return std::nullopt;
  }
  auto invalid = [&](std::string_view why) { return invalid_arg(req.name, key, why); };
  auto missing = missing_key(req.name, key);

  std::string& args = req.args_json;
  constexpr std::size_t padding = std::max<std::size_t>(simdjson::SIMDJSON_PADDING, json_padding);
  // simdjson needs SIMDJSON_PADDING readable bytes past the data. The reserve may reallocate, so
  // it must happen before data() is taken for the view.
  if (args.capacity() < args.size() + padding) args.reserve(args.size() + padding);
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
    // The key is unescaped before the comparison, so an escaped spelling of key still matches. The
    // first matching member wins.
    if (auto e = field.unescaped_key().get(name)) return invalid(simdjson::error_message(e));
    if (name != key) continue;
    od::value value = field.value();
    std::string_view text;
    od::json_type type;
    if (auto e = value.type().get(type)) return invalid(simdjson::error_message(e));
    if (type != od::json_type::string) return invalid(type_mismatch(value));
    // A value that is most of the arguments (the document of a save) is
    // decoded in the arguments' own buffer, which then becomes out.
    const std::string_view raw = string_text(value);
    // For example, 1000 bytes of arguments holding a 990-byte value: 990 >= 500, so the value is
    // decoded in place at the buffer's start. The shrink keeps the reserved capacity, which leaves
    // json_padding spare bytes in out.
    if (raw.size() >= args.size() / 2 && has_plain_escapes(raw)) {
      char* const begin = args.data();
      args.resize(static_cast<std::size_t>(decode_plain_escapes(raw, begin) - begin));
      out = std::move(args);
      return std::nullopt;
    }
    // The decoded view lives in the parser's buffer and dies with it, so it is copied into out.
    if (auto e = value.get_string().get(text)) return invalid(simdjson::error_message(e));
    out.clear();
    out.reserve(text.size() + json_padding);
    out.assign(text);
    return std::nullopt;
  }
  // No member had this key.
  return missing;
}

}  // namespace kestrune
