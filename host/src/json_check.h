// Strict JSON (RFC 8259) and UTF-8 checks over text the host stores unparsed.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// Spare bytes after a text's end that let json_error read it in place.
// A std::string whose capacity exceeds its size by this much is not copied.
inline constexpr std::size_t json_padding = 64;

// Deepest nesting of lists and objects that json_error accepts.
inline constexpr int json_max_depth = 127;

// Null when text is exactly one JSON value with optional white space around
// it; otherwise the reader's message + " at line L column C" of the first
// error. Integers of any size and escaped lone surrogates are accepted.
std::optional<std::string> json_error(const std::string& text);

// A hex digit of a \u escape.
constexpr bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Byte offset and length of the first invalid UTF-8 sequence.
struct Utf8Fault {
  std::size_t offset;
  std::size_t length;
};
std::optional<Utf8Fault> first_utf8_fault(std::string_view text);

bool is_valid_utf8(std::string_view text);

// Invalid sequences replaced by U+FFFD.
std::string utf8_lossy(std::string_view text);

}  // namespace kestrune
