#include "bridge_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "json_check.h"

namespace kestrune {
namespace {

constexpr std::size_t first_room = 64 * 1024;
// Largest text and most parts a call may have.
constexpr std::size_t most_units = std::size_t{1} << 30;
constexpr std::size_t most_parts = 4096;

}  // namespace

std::size_t next_room(std::size_t arrived, std::size_t announced) {
  const std::size_t next = std::max(arrived * 8, first_room);
  if (arrived < announced) return std::min(next, announced);
  if (announced) return arrived + std::max(arrived / 4, first_room);
  return next;
}

std::size_t utf16_units(std::string_view bytes) {
  // Eight bytes at a time, a counter in each byte: a continuation byte
  // (10xxxxxx) adds nothing, a lead byte of four (11110xxx) one more.
  constexpr std::uint64_t high = 0x8080808080808080ULL;
  constexpr std::uint64_t pairs = 0x00FF00FF00FF00FFULL;
  const auto lanes_sum = [&](std::uint64_t lanes) {
    const std::uint64_t wide = (lanes & pairs) + ((lanes >> 8) & pairs);
    return static_cast<std::size_t>((wide * 0x0001000100010001ULL) >> 48);
  };
  const char* p = bytes.data();
  std::size_t n = bytes.size(), units = n;
  while (n >= 8) {
    std::uint64_t continuations = 0, fours = 0;
    for (int k = 0; k < 255 && n >= 8; ++k, p += 8, n -= 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      continuations += (w & ~(w << 1) & high) >> 7;
      fours += (w & (w << 1) & (w << 2) & (w << 3) & high) >> 7;
    }
    units += lanes_sum(fours);
    units -= lanes_sum(continuations);
  }
  for (; n; ++p, --n) {
    const auto b = static_cast<unsigned char>(*p);
    units += static_cast<std::size_t>(b >= 0xF0);
    units -= static_cast<std::size_t>((b & 0xC0) == 0x80);
  }
  return units;
}

bool TextParts::begin(std::size_t units, std::size_t parts) {
  if (units > most_units || parts == 0 || parts > most_parts) return false;
  units_ = units;
  expected_ = units;
  parts_.assign(parts, Part{});
  return true;
}

bool TextParts::announce(std::size_t index, std::size_t at, std::size_t units) {
  if (index >= parts_.size() || parts_[index].announced || at > units_ || units > units_ - at) return false;
  parts_[index] = {true, at, units};
  return true;
}

std::span<char> TextParts::room() {
  // UTF-8 is at least as long as its UTF-16 units, and as long for ASCII.
  if (size_ == text_.size()) text_.resize(next_room(size_, expected_ + json_padding));
  return {text_.data() + size_, text_.size() - size_};
}

void TextParts::took(std::size_t n) { size_ += n; }

bool TextParts::part_done() {
  const Part& part = parts_[current_];
  const std::string_view bytes(text_.data() + part_start_, size_ - part_start_);
  if (!part.announced || part.at != at_ || utf16_units(bytes) != part.units) return false;
  at_ += part.units;
  part_start_ = size_;
  ++current_;
  expect_rest();
  return true;
}

// Text wider than ASCII takes more bytes than units: the rest is expected at
// the width of the parts so far, and a sixteenth more, so that the buffer
// grows once, early, rather than in steps of a whole text's copy at its end.
void TextParts::expect_rest() {
  if (size_ <= at_ || at_ == 0) return;
  const double width = static_cast<double>(size_) / static_cast<double>(at_);
  const auto rest = static_cast<std::size_t>(static_cast<double>(units_ - at_) * width * 1.0625);
  expected_ = std::max(expected_, std::min(size_ + rest, units_ * 3));
}

std::optional<std::string> TextParts::finish(std::string& out) {
  if (current_ < parts_.size())
    return "part " + std::to_string(current_ + 1) + " of " + std::to_string(parts_.size()) +
           " is not the text it announced";
  if (at_ != units_) return std::string("the parts do not make up the text");
  text_.resize(size_);
  if (text_.capacity() < size_ + json_padding) text_.reserve(size_ + json_padding);
  out = std::move(text_);
  return std::nullopt;
}

}  // namespace kestrune
