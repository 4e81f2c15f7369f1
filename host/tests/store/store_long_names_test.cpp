// Files with names up to the folder's limit of 255 bytes: the name of the
// temporary file beside them, and the replacement and export that write them.
#include <unistd.h>

#include <climits>
#include <optional>

#include "file_io.h"
#include "json_check.h"
#include "store_test_support.h"

namespace kestrune::test {
namespace {

// Characters of each UTF-8 length (a, é, Cyrillic Zhe, €, a musical
// symbol), and a mix of all four.
const std::vector<std::string> alphabets = {
    "a", "\xC3\xA9", "\xD0\x96", "\xE2\x82\xAC", "\xF0\x9D\x84\x9E", "a\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E"};

// A name of exactly `bytes` bytes: ASCII up front, then whole repeats of `unit`.
std::string name_of(std::size_t bytes, const std::string& unit) {
  std::string name(bytes % unit.size(), 'x');
  while (name.size() < bytes) name += unit;
  return name;
}

std::size_t utf8_length_at(const std::string& text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// Every length of name up to the limit, in every alphabet, and limits below
// 255 as some file systems report: the temporary name fits the limit; a
// name that fits with its suffix is kept whole and recognised as its own,
// a longer one is cut between characters as little as fits, marked, and
// recognised only in its cut form.
TEST(TempFileName, FitsTheFolderAndCutsBetweenCharacters) {
  const std::string pid = std::to_string(::getpid());
  for (std::size_t limit : {std::size_t{NAME_MAX}, std::size_t{143}, std::size_t{60}}) {
    for (const std::string& unit : alphabets) {
      for (std::size_t bytes = 1; bytes <= limit; ++bytes) {
        const std::string name = name_of(bytes, unit);
        const std::string temp = temp_file_name(name, limit);
        SCOPED_TRACE("limit " + std::to_string(limit) + ", " + std::to_string(bytes) + " bytes: " + temp);
        ASSERT_LE(temp.size(), limit);
        const std::size_t at = temp.rfind(".tmp-" + pid + "-");
        ASSERT_NE(at, std::string::npos);
        const std::string suffix = temp.substr(at);
        if (1 + bytes + suffix.size() <= limit) {
          EXPECT_EQ(temp, "." + name + suffix);
          EXPECT_EQ(temp_file_writer(name, temp), std::optional<long>(::getpid()));
          continue;
        }
        ASSERT_TRUE(temp.starts_with('.') && at >= 2 && temp[at - 1] == '~');
        const std::string head = temp.substr(1, at - 2);
        EXPECT_TRUE(name.starts_with(head));
        EXPECT_TRUE(is_valid_utf8(head));
        EXPECT_GT(temp.size() + utf8_length_at(name, head.size()), limit) << "cut more than needed";
        EXPECT_EQ(temp_file_writer(name, temp), std::nullopt);
        EXPECT_EQ(temp_file_writer(head + "~", temp), std::optional<long>(::getpid()));
      }
    }
  }
}

class LongNames : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    fs::create_directories(docs());
    if (::pathconf(docs().c_str(), _PC_NAME_MAX) < NAME_MAX) GTEST_SKIP() << "this folder takes names under 255 bytes";
  }
  fs::path docs() const { return home_ / "Documents"; }

  // The longest name whose temporary name is never cut (its suffix has at
  // most 20 random digits).
  static std::size_t uncut() {
    return NAME_MAX - 1 - std::string(".tmp-" + std::to_string(::getpid()) + "-").size() - 20;
  }
  // Names that the folder takes: 255 bytes in every alphabet; the longest
  // name never cut, one byte more, and 254 bytes.
  static std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const std::string& unit : alphabets) out.push_back(name_of(NAME_MAX - 5, unit) + ".json");
    for (std::size_t bytes : {uncut(), uncut() + 1, std::size_t{NAME_MAX - 1}})
      for (const std::string& unit : {alphabets[1], alphabets[4]}) out.push_back(name_of(bytes - 5, unit) + ".json");
    return out;
  }
};

// The text lands whole over the earlier file; while it is written, the one
// file beside it has a name of whole characters, the whole target name
// where it fits.
TEST_F(LongNames, AreReplacedWholeThroughTheScope) {
  for (const std::string& name : names()) {
    SCOPED_TRACE(std::to_string(name.size()) + " bytes: " + name);
    const fs::path file = docs() / name;
    write_text(file, "earlier");
    ScopedReplacement r = replace_in_scope(page_scope(), file.string());
    ASSERT_FALSE(r.forbidden);
    ASSERT_EQ(r.failure, std::nullopt);
    const auto during = names_in(docs());
    ASSERT_EQ(during.size(), 2u);
    const std::string& temp = during[0] == name ? during[1] : during[0];
    EXPECT_TRUE(is_valid_utf8(temp)) << temp;
    if (name.size() <= uncut()) {
      EXPECT_TRUE(temp.starts_with("." + name + ".tmp-")) << temp;
    }
    ASSERT_EQ(write_all(r.file.fd(), "new " + name), std::nullopt);
    ASSERT_EQ(r.file.commit(), std::nullopt);
    EXPECT_EQ(read_text(file), "new " + name);
    EXPECT_EQ(names_in(docs()), std::vector<std::string>{name});
    fs::remove(file);
  }
}

TEST_F(LongNames, AreExportedWhole) {
  const std::string doc = R"({"firearms":[{"id":"1"}],"loads":[]})";
  put_data(doc);
  for (const std::string& name : names()) {
    SCOPED_TRACE(std::to_string(name.size()) + " bytes: " + name);
    const fs::path file = docs() / name;
    write_text(file, std::string(1000, 'z'));
    const Call r = call("export_data", "{\"path\":" + json_string(file.string()) + "}");
    EXPECT_TRUE(r.ok) << r.text;
    EXPECT_EQ(read_text(file), doc);
    EXPECT_EQ(names_in(docs()), std::vector<std::string>{name});
    fs::remove(file);
  }
}

}  // namespace
}  // namespace kestrune::test
