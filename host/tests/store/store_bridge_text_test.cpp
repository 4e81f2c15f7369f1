// A long string argument carried in parts: the UTF-16 length of UTF-8 text,
// the parts joined in order into the text, a part that is not its text
// refused; the router takes such an argument as the member it stands for.
#include <gtest/gtest.h>

#include <random>

#include "bridge_text.h"
#include "json_check.h"
#include "store_test_support.h"

namespace kestrune::test {
namespace {

// UTF-16 units of UTF-8 text, one character at a time.
std::size_t units_by_characters(const std::string& text) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    units += length == 4 ? 2 : 1;
    i += length;
  }
  return units;
}

// A text of ASCII runs and characters of two, three and four bytes at random places.
std::string mixed_text(std::size_t characters, unsigned seed) {
  const std::string wide[] = {"\xC3\xA9", "\xC2\xB0", "\xE2\x82\xAC", "\xE4\xB8\xAD", "\xF0\x9F\x8E\xAF"};
  std::mt19937 random(seed);
  std::string text;
  for (std::size_t i = 0; i < characters; ++i) {
    const unsigned pick = random() % 40;
    text += pick < 5 ? wide[pick] : std::string(1, static_cast<char>('a' + pick % 26));
  }
  return text;
}

TEST(BridgeText, Utf16UnitsCountEveryCharacterAndSurrogatePair) {
  EXPECT_EQ(utf16_units(""), 0u);
  EXPECT_EQ(utf16_units("plain"), 5u);
  EXPECT_EQ(utf16_units("caf\xC3\xA9 21 \xC2\xB0"
                        "C"),
            10u);
  EXPECT_EQ(utf16_units("\xE2\x82\xAC\xF0\x9F\x8E\xAF"), 3u);
  // past the eight-byte steps and the 255 steps of a counter, at every offset
  for (std::size_t characters : {7u, 8u, 9u, 2039u, 2041u, 6000u, 100000u}) {
    for (unsigned seed = 1; seed <= 3; ++seed) {
      const std::string text = mixed_text(characters, seed);
      EXPECT_EQ(utf16_units(text), units_by_characters(text)) << characters << " " << seed;
    }
  }
}

// The place of each part as the page cuts a text: every `step` UTF-16
// units, a cut inside a surrogate pair moved before it; as UTF-8 byte ranges.
struct Cut {
  std::size_t at, units, byte, bytes;
};
std::vector<Cut> cuts(const std::string& text, std::size_t step) {
  std::vector<Cut> out;
  Cut part{0, 0, 0, 0};
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    const std::size_t units = length == 4 ? 2 : 1;
    if (part.units + units > step && part.units > 0) {
      out.push_back(part);
      part = {part.at + part.units, 0, i, 0};
    }
    part.units += units;
    part.bytes += length;
    i += length;
  }
  out.push_back(part);
  return out;
}

// Reads `bytes` as the current part in reads of at most `read` bytes.
void feed(TextParts& parts, std::string_view bytes, std::size_t read) {
  while (!bytes.empty()) {
    std::span<char> room = parts.room();
    const std::size_t n = std::min({room.size(), read, bytes.size()});
    std::copy_n(bytes.data(), n, room.data());
    parts.took(n);
    bytes.remove_prefix(n);
  }
}

TEST(BridgeText, PartsReadInOrderMakeTheTextByteForByte) {
  // Parts of 5 units cut around characters of two, three and four bytes
  // and surrogate pairs; a large text in parts of a few KiB.
  const std::string small =
      "abcd\xC3\xA9"
      "efg\xE2\x82\xAC"
      "hij\xF0\x9F\x8E\xAF"
      "kl\xF0\x9F\x8E\xAF\xF0\x9F\x8E\xAF"
      "m";
  for (const auto& [text, step, read] :
       std::vector<std::tuple<std::string, std::size_t, std::size_t>>{{small, 5, 1},
                                                                      {small, 5, 3},
                                                                      {small, 2, 100},
                                                                      {mixed_text(300000, 7), 4096, 1000},
                                                                      {std::string(200000, 'x'), 65536, 7000}}) {
    const std::vector<Cut> places = cuts(text, step);
    TextParts parts;
    ASSERT_TRUE(parts.begin(units_by_characters(text), places.size()));
    for (std::size_t i = places.size(); i-- > 0;) ASSERT_TRUE(parts.announce(i, places[i].at, places[i].units));
    for (const Cut& c : places) {
      feed(parts, std::string_view(text).substr(c.byte, c.bytes), read);
      ASSERT_TRUE(parts.part_done());
    }
    std::string out;
    ASSERT_EQ(parts.finish(out), std::nullopt);
    EXPECT_EQ(out, text);
    EXPECT_GE(out.capacity(), out.size() + json_padding);
  }
}

TEST(BridgeText, APartThatIsNotItsTextOrPlaceIsRefused) {
  const std::string text = "0123456789\xC3\xA9\xC3\xA9";  // 12 units in parts of 6
  struct Case {
    const char* what;
    std::string first;  // the bytes sent as part 1 (units 0..6)
    std::size_t at;     // the offset it announces
  };
  for (const Case& c : std::vector<Case>{{"cut", "01234", 0},
                                         {"longer", "0123456", 0},
                                         {"a character for a byte", "0123\xC3\xA9", 0},
                                         {"in another place", "012345", 1}}) {
    SCOPED_TRACE(c.what);
    TextParts parts;
    ASSERT_TRUE(parts.begin(12, 2));
    ASSERT_TRUE(parts.announce(0, c.at, 6));
    feed(parts, c.first, 64);
    EXPECT_FALSE(parts.part_done());
    std::string out;
    EXPECT_EQ(parts.finish(out), "part 1 of 2 is not the text it announced");
  }
  TextParts parts;
  ASSERT_TRUE(parts.begin(12, 2));
  ASSERT_TRUE(parts.announce(0, 0, 6));
  feed(parts, "012345", 64);
  ASSERT_TRUE(parts.part_done());
  std::string out;
  EXPECT_EQ(parts.finish(out), "part 2 of 2 is not the text it announced");  // never came
}

TEST(BridgeText, PlacesOutsideTheTextAndAnnouncedTwiceAreRefused) {
  TextParts parts;
  EXPECT_FALSE(parts.begin(10, 0));
  EXPECT_FALSE(parts.begin(10, 5000));
  EXPECT_FALSE(parts.begin(std::size_t{1} << 31, 2));
  ASSERT_TRUE(parts.begin(10, 2));
  EXPECT_FALSE(parts.announce(2, 0, 5));
  EXPECT_FALSE(parts.announce(0, 8, 5));
  EXPECT_FALSE(parts.announce(0, 11, 0));
  EXPECT_TRUE(parts.announce(0, 0, 5));
  EXPECT_FALSE(parts.announce(0, 0, 5));
  EXPECT_TRUE(parts.announce(1, 5, 5));
}

// A text wider than its units (three bytes a unit) grows its buffer once
// after its first part, to about its size, not in steps of a whole copy
// near its end (each step holds the old buffer and the new at once).
TEST(BridgeText, AWideTextIsReadWithOneMovePastItsFirstPart) {
  std::string text;
  for (int i = 0; i < 1 << 20; ++i) text += "\xE2\x82\xAC";
  const std::vector<Cut> places = cuts(text, 1 << 17);
  TextParts parts;
  ASSERT_TRUE(parts.begin(units_by_characters(text), places.size()));
  for (std::size_t i = 0; i < places.size(); ++i) ASSERT_TRUE(parts.announce(i, places[i].at, places[i].units));
  std::size_t taken = 0, moves = 0;
  const char* base = nullptr;
  for (std::size_t k = 0; k < places.size(); ++k) {
    std::string_view bytes = std::string_view(text).substr(places[k].byte, places[k].bytes);
    while (!bytes.empty()) {
      std::span<char> room = parts.room();
      const char* now = room.data() - taken;
      if (k > 0 && base && now != base) ++moves;
      base = now;
      const std::size_t n = std::min({room.size(), std::size_t{65536}, bytes.size()});
      std::copy_n(bytes.data(), n, room.data());
      parts.took(n);
      taken += n;
      bytes.remove_prefix(n);
    }
    ASSERT_TRUE(parts.part_done());
  }
  std::string out;
  ASSERT_EQ(parts.finish(out), std::nullopt);
  EXPECT_EQ(out, text);
  EXPECT_LE(moves, 1u);
  EXPECT_LE(out.capacity(), text.size() + text.size() / 8 + json_padding);
}

TEST(BridgeText, RoomGrowsWithWhatHasArrivedUpToTheAnnouncedLength) {
  EXPECT_EQ(next_room(0, 0), 65536u);
  EXPECT_EQ(next_room(65536, 0), 8u * 65536);
  EXPECT_EQ(next_room(0, 1 << 30), 65536u);  // nothing reserved on the announced length alone
  EXPECT_EQ(next_room(1 << 20, 3 << 20), 3u << 20);
  EXPECT_EQ(next_room(3 << 20, 3 << 20), (3u << 20) + (3u << 18));  // past it, a quarter more
}

class RouterTextArgument : public StoreTest {};

// save_app_data with its `data` carried beside the arguments object.
Call save_beside(const std::string& args_json, const std::string& key, const std::string& text) {
  CommandRequest req;
  req.name = "save_app_data";
  req.args_json = args_json;
  req.text_key = key;
  req.text_value = text;
  return route(std::move(req));
}

TEST_F(RouterTextArgument, IsTheMemberItStandsForAndChecked) {
  const std::string doc = R"({"firearms":[{"notes":"caf\u00e9 \"quoted\""}],"n":1e20})";
  auto saved = save_beside("{}", "data", doc);
  EXPECT_TRUE(saved.ok) << saved.text;
  EXPECT_EQ(read_text(data_file()), doc);  // as it came, escapes and all

  auto refused = save_beside("{}", "data", R"({"firearms":[)");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.text.rfind("Invalid JSON: ", 0), 0u) << refused.text;
  EXPECT_EQ(read_text(data_file()), doc);

  // another key stands for nothing the command reads
  auto other = save_beside("{}", "contents", doc);
  EXPECT_EQ(other.text, "command save_app_data missing required key data");
  auto wrong = save_beside(R"({"data":5})", "contents", doc);
  EXPECT_EQ(wrong.text, "invalid args `data` for command `save_app_data`: invalid type: number `5`, expected a string");
}

}  // namespace
}  // namespace kestrune::test
