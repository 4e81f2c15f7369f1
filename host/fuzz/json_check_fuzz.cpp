// The JSON and UTF-8 checks on any bytes: the same answer whatever lies in the
// spare capacity of a padded text, agreement with simdjson's validating DOM
// parser where the two are meant to agree, and a located message on refusal.
#include <simdjson.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "json_check.h"

namespace {

using namespace kestrune;

int depth_of(simdjson::dom::element e) {
  int deepest = 0;
  if (auto array = e.get_array(); !array.error()) {
    for (auto child : array.value_unsafe()) deepest = std::max(deepest, depth_of(child));
    return deepest + 1;
  }
  if (auto object = e.get_object(); !object.error()) {
    for (auto field : object.value_unsafe()) deepest = std::max(deepest, depth_of(field.value));
    return deepest + 1;
  }
  return 0;
}

// The text with `fill` in the spare bytes that json_error may read in place.
std::string padded_copy(const std::string& text, char fill) {
  std::string padded = text + std::string(json_padding, fill);
  padded.resize(text.size());
  return padded;
}

void check_utf8(const std::string& text) {
  const auto fault = first_utf8_fault(text);
  FUZZ_CHECK(is_valid_utf8(text) == !fault.has_value());
  if (fault) {
    FUZZ_CHECK(fault->length >= 1 && fault->length <= 3);
    FUZZ_CHECK(fault->offset + fault->length <= text.size());
    FUZZ_CHECK(is_valid_utf8(std::string_view(text).substr(0, fault->offset)));
  }
  const std::string lossy = utf8_lossy(text);
  FUZZ_CHECK(is_valid_utf8(lossy));
  if (!fault) FUZZ_CHECK(lossy == text);
}

void check_message(const std::string& text, const std::string& error) {
  const auto at = error.rfind(" at line ");
  FUZZ_CHECK(at != std::string::npos && at > 0);
  const auto column = error.find(" column ", at);
  FUZZ_CHECK(column != std::string::npos);
  const long line = std::stol(error.substr(at + 9, column - at - 9));
  FUZZ_CHECK(line >= 1 && line <= 1 + std::count(text.begin(), text.end(), '\n'));
  FUZZ_CHECK(std::stol(error.substr(column + 8)) >= 1);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool is_json_number(std::string_view s) {
  std::size_t i = 0;
  auto digits = [&] {
    const std::size_t from = i;
    while (i < s.size() && is_digit(s[i])) ++i;
    return i > from;
  };
  if (i < s.size() && s[i] == '-') ++i;
  if (i < s.size() && s[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < s.size() && s[i] == '.' && (++i, !digits())) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == s.size();
}

// An exponent of 19 digits or more, leading zeros included: a limit of the
// reader (valid JSON such as 1e0000000000000000000001 is refused).
bool has_long_exponent(std::string_view text) {
  for (std::size_t i = 0; (i = text.find_first_of("eE", i)) != std::string_view::npos;) {
    if (++i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t digits = 0;
    for (; i < text.size() && is_digit(text[i]); ++i) ++digits;
    if (digits >= 19) return true;
  }
  return false;
}

// "\uD800" to "\uDFFF" at the start of s.
bool is_surrogate_escape(std::string_view s) {
  return s.size() >= 6 && s[0] == '\\' && s[1] == 'u' && (s[2] == 'd' || s[2] == 'D') &&
         std::string_view("89abcdefABCDEF").find(s[3]) != std::string_view::npos && is_hex(s[4]) && is_hex(s[5]);
}

// The text with what the check accepts beyond the reference replaced by what
// both accept: every well-formed number by 0, every surrogate escape by \u0041.
std::string without_big_numbers_and_surrogates(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') {
      out += c;
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        if (is_surrogate_escape(text.substr(i))) {
          out += "\\u0041";
          i += 5;
        } else if (text[i] == '\\' && i + 1 < text.size()) {
          out += text.substr(i, 2);
          ++i;
        } else {
          out += text[i];
        }
      }
      if (i < text.size()) out += text[i++];
    } else if (c == '-' || is_digit(c)) {
      const std::size_t end = std::min(text.find_first_of(" \t\r\n,:[]{}\"", i), text.size());
      const std::string_view token = text.substr(i, end - i);
      out += is_json_number(token) ? std::string_view("0") : token;
      i = end;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  check_utf8(text);

  const auto error = json_error(text);
  static constexpr char fills[] = {'"', '\\', ']', '}', '0', ' '};
  FUZZ_CHECK(json_error(padded_copy(text, fills[size % sizeof fills])) == error);
  if (error) {
    check_message(text, *error);
  } else {
    FUZZ_CHECK(is_valid_utf8(text));
  }

  static simdjson::dom::parser reference;
  simdjson::dom::element root;
  if (!reference.parse(simdjson::padded_string(text)).get(root)) {
    // Valid JSON: refused only for its depth or a very long exponent.
    const bool too_deep = depth_of(root) > json_max_depth;
    FUZZ_CHECK(error.has_value() == too_deep || (!too_deep && has_long_exponent(text)));
  } else if (!error) {
    // Accepted where the reference refuses: only for integers beyond 64 bits
    // and escaped lone surrogates.
    const auto plain = simdjson::padded_string(without_big_numbers_and_surrogates(text));
    FUZZ_CHECK(reference.parse(plain).error() == simdjson::SUCCESS);
  }
  return 0;
}
