// The Windows resource script, compiled by the mingw resource compiler:
// version resource, manifest and icon group, all under language 1033.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app_context.h"

namespace {

// The type or name stays 0 when the entry gives it as a string rather than as a number.
struct Resource {
  uint32_t type = 0, name = 0;
  uint16_t language = 0;
  std::string data;
};

// Little-endian: bytes B0 04 give 0x04b0.
uint16_t u16(const std::string& s, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8);
}
// The low half comes first, then the high half shifted up by 16 bits.
uint32_t u32(const std::string& s, size_t at) { return u16(s, at) | static_cast<uint32_t>(u16(s, at + 2)) << 16; }
// Rounds up to a multiple of four: 5 gives 8, and 8 stays 8.
size_t align4(size_t n) { return (n + 3) & ~size_t{3}; }

// Numeric type and name ids only (all of ours are numeric).
std::vector<Resource> read_res(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  const std::string s = ss.str();
  std::vector<Resource> out;
  // Each entry starts with its data size and header size. A numeric type or name appears as 0xffff
  // followed by the id. The language sits 10 bytes before the header ends, so a 32-byte header has
  // it at offset 22. The next entry starts at the 4-aligned end of this entry's data.
  for (size_t at = 0; at + 32 <= s.size();) {
    const uint32_t data_size = u32(s, at), header_size = u32(s, at + 4);
    Resource r;
    if (u16(s, at + 8) == 0xffff) r.type = u16(s, at + 10);
    if (u16(s, at + 12) == 0xffff) r.name = u16(s, at + 14);
    r.language = u16(s, at + header_size - 10);
    r.data = s.substr(at + header_size, data_size);
    if (r.type != 0 || data_size != 0) out.push_back(r);  // skip the empty leading entry
    at = align4(at + header_size + data_size);
  }
  return out;
}

// Returns the first match as a pointer into all, valid only while that vector lives.
const Resource* find(const std::vector<Resource>& all, uint32_t type, uint32_t name) {
  for (const auto& r : all)
    if (r.type == type && r.name == name) return &r;
  return nullptr;
}

// Reads 16-bit characters up to a zero and keeps each one's low byte. end ends up just past the
// terminator.
std::string utf16_key(const std::string& s, size_t at, size_t& end) {
  std::string key;
  for (end = at; u16(s, end) != 0; end += 2) key += static_cast<char>(u16(s, end));
  end += 2;
  return key;
}

// Walks the version tree: "path/of/keys" -> text value (or raw value bytes).
void walk(const std::string& s, size_t at, size_t limit, const std::string& prefix,
          std::map<std::string, std::string>& out) {
  while (at + 6 <= limit) {
    const uint16_t length = u16(s, at), value_length = u16(s, at + 2), type = u16(s, at + 4);
    // A zero length could never advance the walk, so it ends there.
    if (length == 0) break;
    size_t end = 0;
    const std::string key = prefix + utf16_key(s, at + 6, end);
    size_t value_at = align4(end);
    std::string value;
    if (type == 1) {
      // Text lengths count 16-bit units including the terminator, which is dropped: "1.0.0" has
      // length 6 and gives five characters.
      for (size_t i = 0; i + 1 < value_length; ++i) value += static_cast<char>(u16(s, value_at + 2 * i));
      value_at = align4(value_at + 2 * value_length);
    } else {
      value = s.substr(value_at, value_length);
      value_at = align4(value_at + value_length);
    }
    out[key] = value;
    walk(s, value_at, at + length, key + "/", out);
    at = align4(at + length);
  }
}

// Each test re-reads the compiled resource file named by KESTRUNE_WINDOWS_RES.
class WindowsResource : public ::testing::Test {
 protected:
  std::vector<Resource> all = read_res(KESTRUNE_WINDOWS_RES);
};

TEST_F(WindowsResource, EveryResourceIsEnglishUnitedStates) {
  ASSERT_FALSE(all.empty());
  for (const auto& r : all) EXPECT_EQ(r.language, 1033) << "type " << r.type << " name " << r.name;
}

// Type 16 is the version resource. Its fixed block must be 52 bytes. The numeric version fields
// and the string-table versions are checked separately from each other.
TEST_F(WindowsResource, VersionStringsAndFixedNumbers) {
  const Resource* v = find(all, 16, 1);
  ASSERT_NE(v, nullptr);
  std::map<std::string, std::string> tree;
  walk(v->data, 0, v->data.size(), "", tree);
  const std::string fixed = tree["VS_VERSION_INFO"];
  ASSERT_EQ(fixed.size(), 52u);
  EXPECT_EQ(u32(fixed, 0), 0xfeef04bdu);
  EXPECT_EQ(u32(fixed, 8), 0x00000001u) << "file version 0.1";
  EXPECT_EQ(u32(fixed, 12), 0x00000000u) << "file version .0.0";
  EXPECT_EQ(u32(fixed, 16), 0x00000001u) << "product version 0.1";
  EXPECT_EQ(u32(fixed, 20), 0x00000000u);
  EXPECT_EQ(u32(fixed, 24), 0x3fu) << "flags mask";
  EXPECT_EQ(u32(fixed, 28), 0u) << "flags";
  EXPECT_EQ(u32(fixed, 32), 0x40004u) << "operating system";
  EXPECT_EQ(u32(fixed, 36), 1u) << "application";
  // The table key 000004b0 pairs with the Translation value checked below: 0x0000, then 0x04b0.
  const std::string table = "VS_VERSION_INFO/StringFileInfo/000004b0/";
  const std::map<std::string, std::string> strings = {{"CompanyName", "kestrune"},
                                                      {"FileDescription", "kestrune-app"},
                                                      {"FileVersion", "1.0.0"},
                                                      {"ProductName", "kestrune-app"},
                                                      {"ProductVersion", "1.0.0"}};
  for (const auto& [key, value] : strings) EXPECT_EQ(tree[table + key], value) << key;
  const std::string translation = tree["VS_VERSION_INFO/VarFileInfo/Translation"];
  ASSERT_EQ(translation.size(), 4u);
  EXPECT_EQ(u16(translation, 0), 0x0000);
  EXPECT_EQ(u16(translation, 2), 0x04b0);
}

// Type 24 is the manifest, matched by substrings of its text.
TEST_F(WindowsResource, ManifestDependsOnlyOnCommonControls) {
  const Resource* m = find(all, 24, 1);
  ASSERT_NE(m, nullptr);
  for (const char* part : {"name=\"Microsoft.Windows.Common-Controls\"", "version=\"6.0.0.0\"", "type=\"win32\"",
                           "processorArchitecture=\"*\"", "language=\"*\"", "publicKeyToken=\"6595b64144ccf1df\""})
    EXPECT_NE(m->data.find(part), std::string::npos) << part;
  for (const char* absent : {"dpiAware", "requestedExecutionLevel"})
    EXPECT_EQ(m->data.find(absent), std::string::npos) << absent;
}

// The group has a 6-byte header with the image count at offset 4, followed by 14-byte entries.
// Each entry holds the width (0 means 256), the bit depth at +6, the byte size at +8 and the image
// id at +12. The bitmap sizes are 40 header + n·n·4 pixels + n mask rows of 4-byte-padded bits.
// For 16 that is 40 + 1024 + 64 = 1128; for 128 it is 40 + 65536 + 2048 = 67624.
TEST_F(WindowsResource, IconGroupOfFourImages) {
  const Resource* group = find(all, 14, 32512);
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(u16(group->data, 4), 4) << "image count";
  const struct {
    unsigned width;
    uint32_t bytes;  // 0: a PNG of any size
  } expected[] = {{16, 1128}, {32, 4264}, {128, 67624}, {256, 0}};
  for (size_t i = 0; i < 4; ++i) {
    const size_t e = 6 + 14 * i;
    const unsigned width = static_cast<unsigned char>(group->data[e]);
    EXPECT_EQ(width == 0 ? 256u : width, expected[i].width);
    EXPECT_EQ(u16(group->data, e + 6), 32) << "bits per pixel";
    const Resource* image = find(all, 3, u16(group->data, e + 12));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->data.size(), u32(group->data, e + 8));
    if (expected[i].bytes) {
      EXPECT_EQ(image->data.size(), expected[i].bytes) << expected[i].width;
      EXPECT_EQ(u32(image->data, 0), 40u) << "bitmap header";
    } else {
      // Byte 0 of a PNG signature is not ASCII, so only bytes 1 to 3 are compared.
      EXPECT_EQ(image->data.substr(1, 3), "PNG");
    }
  }
}

// The window's default icon shows the picture of the 16-pixel image.
TEST_F(WindowsResource, DefaultWindowIconIsTheSixteenPixelImage) {
  const Resource* group = find(all, 14, 32512);
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(static_cast<unsigned char>(group->data[6]), 16) << "the first image is the 16-pixel one";
  const Resource* image = find(all, 3, u16(group->data, 6 + 12));
  ASSERT_NE(image, nullptr);
  // Covers the 40-byte header plus 16·16·4 pixel bytes.
  ASSERT_GE(image->data.size(), 40u + 1024u);
  for (size_t y = 0; y < 16; ++y)
    for (size_t x = 0; x < 16; ++x) {
      // The bitmap stores BGRA rows bottom-up, while the array stores RGBA rows top-down. Pixel
      // (0,0) is at bitmap offset 40 + 15·16·4 = 1000 and at array offset 0.
      const size_t bgra = 40 + ((15 - y) * 16 + x) * 4, rgba = (y * 16 + x) * 4;
      const unsigned char* window = &kestrune::default_window_icon_rgba[rgba];
      const auto bmp = [&](size_t i) { return static_cast<unsigned char>(image->data[bgra + i]); };
      EXPECT_TRUE(window[0] == bmp(2) && window[1] == bmp(1) && window[2] == bmp(0) && window[3] == bmp(3))
          << "pixel " << x << "," << y;
    }
}

}  // namespace

namespace {

std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Big-endian, as PNG and icns headers use.
uint32_t be32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(s[at + i]);
  return v;
}

// A PNG's width and height sit at bytes 16 and 20, inside IHDR. "@2x" means 256 pixels. The icns
// header's size must equal the whole file. The ico header gives type 1 and four images.
TEST(BundleIcons, PicturesOfTheirSizes) {
  const std::string dir = KESTRUNE_ICON_DIR;
  const std::pair<const char*, uint32_t> pngs[] = {{"32x32.png", 32}, {"128x128.png", 128}, {"128x128@2x.png", 256}};
  for (const auto& [name, size] : pngs) {
    const std::string png = read_bytes(dir + "/" + name);
    ASSERT_GT(png.size(), 24u) << name;
    EXPECT_EQ(png.substr(1, 3), "PNG") << name;
    EXPECT_EQ(be32(png, 16), size) << name;
    EXPECT_EQ(be32(png, 20), size) << name;
  }
  const std::string icns = read_bytes(dir + "/icon.icns");
  ASSERT_GT(icns.size(), 8u);
  EXPECT_EQ(icns.substr(0, 4), "icns");
  EXPECT_EQ(be32(icns, 4), icns.size());
  const std::string ico = read_bytes(dir + "/icon.ico");
  ASSERT_GT(ico.size(), 6u);
  EXPECT_EQ(u16(ico, 2), 1) << "icon type";
  EXPECT_EQ(u16(ico, 4), 4) << "image count";
}

}  // namespace
