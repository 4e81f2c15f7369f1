// A long string argument that the page sends beside the arguments object,
// as raw UTF-8 bodies posted at once (the engine carries one large body much
// slower than the same bytes in parts), and the growth of a body's buffer.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// The size to give a buffer that is full with `arrived` bytes of a body
// whose sender announced `announced` bytes (0: none): eight times what has
// arrived, at least 64 KiB, but no more than the announced length while that
// is not reached; past it a quarter more at a time. Nothing is reserved on
// the announced length alone.
std::size_t next_room(std::size_t arrived, std::size_t announced);

// UTF-16 code units of the text that UTF-8 `bytes` encode: one per character,
// two for a character past U+FFFF. Counts lead bytes; does not validate.
std::size_t utf16_units(std::string_view bytes);

// A text that arrives as parts cut from it at UTF-16 offsets (never inside a
// surrogate pair), each sent as UTF-8 with its place: its index, offset and
// UTF-16 length. The parts are read one after the other, in their order,
// into one buffer, which grows with what has arrived (next_room, up to the
// text's UTF-16 length); each is checked to be the text it announced.
class TextParts {
 public:
  // A text of `units` UTF-16 units in `parts` parts; false when it cannot be one.
  bool begin(std::size_t units, std::size_t parts);
  std::size_t parts() const { return parts_.size(); }
  // Part `index` covers units [at, at + units); false when it lies outside
  // the text or was announced already.
  bool announce(std::size_t index, std::size_t at, std::size_t units);
  // The part to be read now (parts() once all are read).
  std::size_t current() const { return current_; }
  // Room for the current part's next bytes, and how many were read there.
  std::span<char> room();
  void took(std::size_t n);
  // The current part is read whole: false when its bytes are not the text
  // it announced (it does not follow the part before it, or is cut or longer).
  bool part_done();
  // The whole text, with json_padding spare bytes behind it, once every part
  // is done; otherwise why it is not whole.
  std::optional<std::string> finish(std::string& out);

 private:
  struct Part {
    bool announced = false;
    std::size_t at = 0, units = 0;
  };
  void expect_rest();

  std::size_t units_ = 0;
  std::vector<Part> parts_;
  std::size_t current_ = 0;
  std::size_t at_ = 0;  // UTF-16 units of the parts done
  std::string text_;    // its first size_ bytes read so far
  std::size_t size_ = 0;
  std::size_t part_start_ = 0;  // where the current part's bytes begin
  std::size_t expected_ = 0;    // bytes the whole text is expected to take (at least units_)
};

}  // namespace kestrune
