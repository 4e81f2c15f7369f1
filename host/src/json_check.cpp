/*
 * Decides whether stored text is exactly one strict JSON value and, if it is not, builds a message
 * that ends with a line and column; it also finds and repairs invalid UTF-8. json_error calls
 * check_text. check_text reads the string in place with simdjson's on-demand parser when the
 * string's spare capacity covers the padding, and reads a padded copy otherwise. check_value then
 * visits every value so that each one is actually parsed, and check_escapes validates the string
 * escapes that the reader leaves unchecked. root_atom_answer overrides the verdict for a lone
 * true, false or null, and trailing_content_error replaces the message when a valid value is
 * followed by more content.
 */
#include "json_check.h"

#include <simdjson.h>

#include <algorithm>
#include <cstring>

namespace kestrune {
namespace {

namespace od = simdjson::ondemand;
using simdjson::error_code;

// With this assert, a std::string reserved with json_padding spare bytes always passes
// check_text's capacity test and is read without a copy.
static_assert(json_padding >= simdjson::SIMDJSON_PADDING);

// Shared by every check of one document: end bounds each search for a closing quote, and
// check_padded prefers where, once set, over the reader's own location.
struct Walk {
  const char* begin;
  const char* end;
  const char* where = nullptr;  // exact error position when known
};

// The reader leaves escapes of raw strings unchecked; any \uXXXX passes,
// so lone surrogates are accepted as JSON.stringify writes them.
error_code check_escapes(const char* p, Walk& w) {
  // The search stops at w.end, so a string with no closing quote yields null instead of a match
  // past the text.
  auto find_quote = [&](const char* from) {
    return static_cast<const char*>(std::memchr(from, '"', static_cast<std::size_t>(w.end - from)));
  };
  const char* quote = find_quote(p);
  if (!quote) return simdjson::UNCLOSED_STRING;
  for (;;) {
    // Only backslashes before the current quote matter. Example: for the content a, backslash,
    // quote, b, quote, the first quote found is the escaped one at offset 2; that escape moves p
    // to 3, past it, so the search resumes and finds the closing quote at 4 with no backslash
    // before it.
    auto* slash = static_cast<const char*>(std::memchr(p, '\\', static_cast<std::size_t>(quote - p)));
    if (!slash) return simdjson::SUCCESS;
    char c = slash[1];
    if (c == 'u') {
      // The && chain stops at the first byte that is not hex, and the closing quote is not hex, so
      // these reads never pass it.
      if (!(is_hex(slash[2]) && is_hex(slash[3]) && is_hex(slash[4]) && is_hex(slash[5]))) {
        w.where = slash;
        return simdjson::STRING_ERROR;
      }
      p = slash + 6;
    } else if (c != '\0' && std::strchr("\"\\/bfnrt", c)) {
      p = slash + 2;
    } else {
      w.where = slash;
      return simdjson::STRING_ERROR;
    }
    // An escape that consumed the quote just found was an escaped quote, so the real closing quote
    // lies further on.
    if (p > quote) {
      quote = find_quote(p);
      if (!quote) return simdjson::UNCLOSED_STRING;
    }
  }
}

template <class V>
error_code open_too_deep(V& v, Walk& w) {
  // The position is recorded only when the reader can give one; otherwise check_padded chooses the
  // offset itself.
  const char* at = nullptr;
  if (!v.current_location().get(at)) w.where = at;
  return simdjson::DEPTH_ERROR;
}

// Visits every value so that the reader checks each one.
template <class V>
error_code check_value(V& v, int depth, Walk& w) {
  od::json_type type;
  if (auto e = v.type().get(type)) return e;
  switch (type) {
    case od::json_type::array: {
      // The root is at depth 0, so containers can open at depths 0 to json_max_depth - 1. With
      // 127, the 127th nested bracket is accepted and the 128th fails.
      if (depth == json_max_depth) return open_too_deep(v, w);
      od::array array;
      if (auto e = v.get_array().get(array)) return e;
      for (auto element : array) {
        od::value child;
        if (auto e = std::move(element).get(child)) return e;
        if (auto e = check_value(child, depth + 1, w)) return e;
      }
      return simdjson::SUCCESS;
    }
    case od::json_type::object: {
      if (depth == json_max_depth) return open_too_deep(v, w);
      od::object object;
      if (auto e = v.get_object().get(object)) return e;
      for (auto member : object) {
        od::field field;
        if (auto e = std::move(member).get(field)) return e;
        // Keys are read raw, so their escapes need the same check as string values.
        if (auto e = check_escapes(field.key().raw(), w)) return e;
        od::value child = field.value();
        if (auto e = check_value(child, depth + 1, w)) return e;
      }
      return simdjson::SUCCESS;
    }
    case od::json_type::number: {
      double number;  // any size of integer parses as a double
      // Only the error matters; the parsed number is discarded.
      return v.get_double().get(number);
    }
    case od::json_type::string: {
      od::raw_json_string raw;
      // The raw form is taken so that the reader does not unescape the string, which leaves
      // check_escapes as the only judge of its escapes.
      if (auto e = v.get_raw_json_string().get(raw)) return e;
      return check_escapes(raw.raw(), w);
    }
    case od::json_type::boolean: {
      bool value;
      return v.get_bool().get(value);
    }
    case od::json_type::null: {
      bool is_null = false;
      // type() looks only at the first byte; is_null confirms the whole literal, and a false
      // answer means a token that merely starts with n.
      if (auto e = v.is_null().get(is_null)) return e;
      return is_null ? simdjson::SUCCESS : simdjson::INCORRECT_TYPE;
    }
  }
  // Reached only for a json_type value that the cases above do not handle.
  return simdjson::INCORRECT_TYPE;
}

// First control character inside a string.
std::size_t unescaped_char_offset(std::string_view text) {
  // Rescans the original text and tracks only whether the position is inside a string; the result
  // places an UNESCAPED_CHARS error, which stage one reports without a position.
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (!in_string) {
      in_string = c == '"';
    } else if (c == '\\') {
      // Skips the escaped byte, so an escaped quote does not end the string.
      ++i;
    } else if (c == '"') {
      in_string = false;
    } else if (c < 0x20) {
      // Example: for a quote, a, and a raw tab, the tab's offset 2 is returned; when nothing is
      // found, the text's size is returned.
      return i;
    }
  }
  return text.size();
}

// Errors from parser.iterate carry no position. The two kinds that can be located are found by
// rescanning the text, and every other kind is placed at the end of the text.
std::size_t stage1_error_offset(error_code e, std::string_view text) {
  switch (e) {
    case simdjson::UTF8_ERROR: {
      auto fault = first_utf8_fault(text);
      return fault ? fault->offset : text.size();
    }
    case simdjson::UNESCAPED_CHARS: return unescaped_char_offset(text);
    default: return text.size();
  }
}

std::string at_position(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  auto head = text.substr(0, offset);
  // The line is one plus the number of newlines before offset.
  std::size_t line = 1 + static_cast<std::size_t>(std::count(head.begin(), head.end(), '\n'));
  std::size_t line_start = head.rfind('\n');
  line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
  std::size_t column = 1;
  for (std::size_t i = line_start; i < offset; ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++column;
  return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::string describe(error_code e, std::string_view text, std::size_t offset) {
  std::string message = simdjson::error_message(e);
  // Drops the final period of the reader's message so that the position reads as part of the same
  // sentence, but keeps a period that closes etc.
  if (message.ends_with('.') && !message.ends_with("etc.")) message.pop_back();
  return message + at_position(text, offset);
}

// The four white-space bytes that JSON allows between tokens.
constexpr std::string_view json_space = " \t\r\n";

std::optional<std::string> check_padded(std::string_view text, std::size_t capacity) {
  od::parser parser;
  od::document doc;
  // capacity tells the reader how many bytes it may read from text.data(); callers pass at least
  // SIMDJSON_PADDING beyond the size.
  simdjson::padded_string_view view(text.data(), text.size(), capacity);
  if (auto e = parser.iterate(view).get(doc)) return describe(e, text, stage1_error_offset(e, text));

  Walk walk{text.data(), text.data() + text.size()};
  error_code e = check_value(doc, 0, walk);
  const char* at = nullptr;
  // After a successful walk, the reader has a location only if a token remains after the root
  // value; at the end of the text it returns an error instead.
  if (!e && !doc.current_location().get(at)) {  // a token after the value
    walk.where = at;
    e = simdjson::TRAILING_CONTENT;
  }
  if (!e) return std::nullopt;

  std::size_t offset = text.size();
  // An incomplete array or object stays placed at the end of the text, where the missing bracket
  // belongs, rather than at the reader's location.
  if (walk.where) {
    offset = static_cast<std::size_t>(walk.where - text.data());
  } else if (e != simdjson::INCOMPLETE_ARRAY_OR_OBJECT && !doc.current_location().get(at)) {
    offset = static_cast<std::size_t>(at - text.data());
  }
  return describe(e, text, offset);
}

// simdjson 3.0.1 reads a document that is a lone true, false or null through
// a six-byte buffer: it takes "falsex" for false, and it looks one byte past
// "null", refusing "null\n" unless the byte after the text is white space.
// Such a document is judged by its token instead.
std::optional<std::string> root_atom_answer(std::string_view text, std::optional<std::string> error) {
  // Empty or all-space text, or a root that cannot start one of the three literals, keeps the
  // reader's verdict unchanged.
  const std::size_t first = text.find_first_not_of(json_space);
  if (first == std::string_view::npos || std::string_view("tfn").find(text[first]) == std::string_view::npos)
    return error;
  // The token is the text without its surrounding white space, so any trailing content stays part
  // of it.
  const std::string_view token = text.substr(first, text.find_last_not_of(json_space) + 1 - first);
  // An exact literal is accepted even when the reader refused it.
  if (token == "true" || token == "false" || token == "null") return std::nullopt;
  // The reader accepted something that is not exactly a literal, such as falsex, so it is reported
  // as an incorrect type at its first byte.
  if (!error) return describe(simdjson::INCORRECT_TYPE, text, first);
  return error;
}

std::optional<std::string> check_text(const std::string& text) {
  // The string's own buffer is read in place when its capacity leaves the padding spare; otherwise
  // a padded copy is made, and its view gets size plus padding as capacity.
  if (text.capacity() >= text.size() + simdjson::SIMDJSON_PADDING)
    return root_atom_answer(text, check_padded(text, text.capacity()));
  simdjson::padded_string copy(text);
  return root_atom_answer(
      text, check_padded(std::string_view(copy.data(), copy.size()), copy.size() + simdjson::SIMDJSON_PADDING));
}

// What ends a number or a literal: white space, a structural character, a quote.
constexpr std::string_view token_stop = " \t\r\n[]{},:\"";

// Where the value that starts at `from` ends, found by its brackets and
// quotes only (whether it is valid is not checked), or npos when it does not.
std::size_t value_end(std::string_view text, std::size_t from) {
  // A number or literal ends at the first stop byte. A stop byte at from is itself a one-byte
  // value, and a token with no stop byte after it ends at the end of the text.
  const char first = text[from];
  if (first != '[' && first != '{' && first != '"') {
    const std::size_t end = text.find_first_of(token_stop, from);
    return end == from ? from + 1 : std::min(end, text.size());
  }
  // Both kinds of bracket share one depth counter, and bytes inside strings are ignored. Example:
  // [1,[2]] 3 read from offset 0 gives 7.
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
      else
        continue;
      // A top-level string ends at its closing quote; inside a container, a quote only toggles the
      // string state.
      if (!in_string && depth == 0) return i + 1;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      ++depth;
    } else if ((c == ']' || c == '}') && --depth == 0) {
      return i + 1;
    }
  }
  // Unbalanced text never returns to depth 0, so no end is known.
  return std::string_view::npos;
}

// What the content at `at` is, for a message: "number `2`", "`x`", "string"...
std::string what_is_at(std::string_view text, std::size_t at) {
  const char c = text[at];
  if (c == '[') return "array";
  if (c == '{') return "object";
  if (c == '"') return "string";
  if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return "control character";
  const std::size_t end = value_end(text, at);
  // At most 20 bytes of the token are shown, and the cut moves back while the byte after it is a
  // continuation byte. Example: seven three-byte characters make 21 bytes, cut to 20, then 19,
  // then 18, which is six whole characters.
  std::size_t length = std::min<std::size_t>(end - at, 20);  // cut on a character boundary
  while (length > 1 && at + length < text.size() && (static_cast<unsigned char>(text[at + length]) & 0xC0) == 0x80)
    --length;
  const std::string_view token = text.substr(at, length);
  // A leading minus or digit marks a number, so [1] 2 names number `2`, while [1] x names `x`.
  const bool number = c == '-' || (c >= '0' && c <= '9');
  return std::string(number ? "number `" : "`") + std::string(token) + "`";
}

// For a text that is one whole value followed by more content, the error
// names that content and where it begins.
std::optional<std::string> trailing_content_error(const std::string& text) {
  const std::size_t start = text.find_first_not_of(json_space);
  // Only valid UTF-8 is excerpted, so an encoding error keeps the reader's message.
  if (start == std::string::npos || !is_valid_utf8(text)) return std::nullopt;
  const std::size_t end = value_end(text, start);
  if (end == std::string_view::npos) return std::nullopt;
  const std::size_t extra = text.find_first_not_of(json_space, end);
  if (extra == std::string::npos || check_text(text.substr(0, end))) return std::nullopt;
  return "Unexpected " + what_is_at(text, extra) + " after the JSON value" + at_position(text, extra);
}

}  // namespace

std::optional<std::string> json_error(const std::string& text) {
  auto error = check_text(text);
  // A valid text returns at once; the trailing-content message is built only for a text that
  // fails.
  if (!error) return error;
  if (auto trailing = trailing_content_error(text)) return trailing;
  return error;
}

// Follows the Unicode table of well-formed UTF-8 sequences: lead bytes 80 to C1 and F5 to FF fail
// alone, and the second-byte ranges set below rule out overlong forms, surrogates and values above
// U+10FFFF.
std::optional<Utf8Fault> first_utf8_fault(std::string_view text) {
  auto* p = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    unsigned c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t need = 0;
    unsigned lo = 0x80, hi = 0xBF;  // range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      need = 1;
    } else if (c == 0xE0) {
      need = 2, lo = 0xA0;
    } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
      need = 2;
    } else if (c == 0xED) {
      need = 2, hi = 0x9F;
    } else if (c == 0xF0) {
      need = 3, lo = 0x90;
    } else if (c >= 0xF1 && c <= 0xF3) {
      need = 3;
    } else if (c == 0xF4) {
      need = 3, hi = 0x8F;
    } else {
      return Utf8Fault{i, 1};
    }
    for (std::size_t k = 1; k <= need; ++k) {
      // A sequence cut off by the end of the text is a fault made of the bytes present. Example:
      // E2 82 as the last two bytes gives offset i and length 2.
      if (i + k >= n) return Utf8Fault{i, k};
      unsigned b = p[i + k];
      bool ok = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
      // The length stops before the offending byte, so utf8_lossy resumes at that byte. Example:
      // E2 82 41 gives length 2, and 41 is then read as an ASCII byte.
      if (!ok) return Utf8Fault{i, k};
    }
    i += need + 1;
  }
  return std::nullopt;
}

// Gives only yes or no; first_utf8_fault is used where the position is needed.
bool is_valid_utf8(std::string_view text) { return simdjson::validate_utf8(text.data(), text.size()); }

std::string utf8_lossy(std::string_view text) {
  std::string out;
  while (auto fault = first_utf8_fault(text)) {
    out.append(text.substr(0, fault->offset));
    // This is U+FFFD in UTF-8, and each fault, whatever its length, becomes one replacement. Every
    // fault has length at least 1, so the loop always advances. Example: a, E2 82, A becomes a,
    // U+FFFD, A.
    out.append("\xEF\xBF\xBD");
    text.remove_prefix(fault->offset + fault->length);
  }
  out.append(text);
  return out;
}

}  // namespace kestrune
