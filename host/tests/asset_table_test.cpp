// Asset lookup, fallbacks, request paths and content types over a fixture
// table, and the completeness of the table embedded from src/.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "asset_table.h"

namespace kestrune {
// The fixture table, whose entries' bodies are compared with the files under fixture_dir.
AssetTable fixture_asset_table();
}

using namespace kestrune;

namespace {

// The whole file as bytes; a file that cannot be opened reads as empty.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The path comes from the build.
const std::filesystem::path fixture_dir = KESTRUNE_FIXTURE_PAGE_DIR;

// A requested path and the key of the entry expected to be served for it.
struct LookupCase {
  const char* path;
  const char* key;
};

class AssetLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(AssetLookup, ServesTheEntryWithFallbacks) {
  const auto table = fixture_asset_table();
  const auto served = lookup_asset(table, GetParam().path);
  ASSERT_TRUE(served.has_value());
  EXPECT_EQ(served->key, GetParam().key);
  // The key without its leading slash names the fixture file, so the body must equal that file's
  // bytes.
  EXPECT_EQ(served->body, read_file(fixture_dir / std::string(GetParam().key).substr(1)));
}

// Empty, slash and /index all reach /index.html. Backslashes, doubled slashes and dot parts are
// normalised, and a folder gets its index.html. A path with no entry, including a folder without
// an index, falls back to /index.html.
INSTANTIATE_TEST_SUITE_P(Paths, AssetLookup,
                         ::testing::Values(LookupCase{"", "/index.html"}, LookupCase{"/", "/index.html"},
                                           LookupCase{"/index", "/index.html"},
                                           LookupCase{"/index.html", "/index.html"},
                                           LookupCase{"index.html", "/index.html"},
                                           LookupCase{"/Previous html", "/Previous html/index.html"},
                                           LookupCase{"/Previous html/", "/Previous html/index.html"},
                                           LookupCase{"/styles/main.css", "/styles/main.css"},
                                           LookupCase{"\\styles\\main.css", "/styles/main.css"},
                                           LookupCase{"/styles//main.css", "/styles/main.css"},
                                           LookupCase{"/./styles/main.css", "/styles/main.css"},
                                           LookupCase{"/styles", "/index.html"},       // a folder without index
                                           LookupCase{"/favicon.ico", "/index.html"},  // asked for by the engine
                                           LookupCase{"/no/such/file.png", "/index.html"},
                                           LookupCase{"/styles/../index.html", "/index.html"},
                                           LookupCase{"/INDEX.HTML", "/index.html"},  // keys are case-sensitive
                                           LookupCase{"/indexPicNoGrp.html", "/indexPicNoGrp.html"}));

TEST(AssetTable, EachFallbackIsNotedBeforeItIsTried) {
  std::vector<std::pair<std::string, std::string>> notes;
  const auto note = [&](std::string_view missing, std::string_view next) { notes.emplace_back(missing, next); };
  const auto table = fixture_asset_table();
  // A path that is found directly produces no note.
  ASSERT_TRUE(lookup_asset(table, "/styles/main.css", note));
  EXPECT_TRUE(notes.empty());
  ASSERT_TRUE(lookup_asset(table, "/Previous html", note));
  // Each pair is the path just missed and the next candidate: /Previous html misses, then the
  // .html name misses, then the folder's index.html is found.
  EXPECT_EQ(notes, (std::vector<std::pair<std::string, std::string>>{
                       {"/Previous html", "Previous html.html"}, {"/Previous html.html", "Previous html/index.html"}}));
  notes.clear();
  ASSERT_TRUE(lookup_asset(table, "/nope", note));
  // An unknown path passes through three fallbacks, the last of which is the start page.
  EXPECT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes.back().second, "index.html");
}

TEST(AssetTable, SameBytesShareOneStoredStream) {
  const auto table = fixture_asset_table();
  const AssetEntry* a = table.find("/index.html");
  const AssetEntry* b = table.find("/indexPicNoGrp.html");
  ASSERT_TRUE(a && b);
  // Entries with identical bytes point at the same stored data, and both keys give equal bodies.
  EXPECT_EQ(a->data, b->data);
  EXPECT_EQ(asset_get(table, "/index.html"), asset_get(table, "/indexPicNoGrp.html"));
}

TEST(AssetTable, AbsentKeysGiveNothing) {
  const auto table = fixture_asset_table();
  // asset_get matches keys exactly: it adds no leading slash, tries no index or extension fallback
  // and trims nothing.
  for (const char* key : {"", "/", "index.html", "/index", "/styles", "/styles/main.cs", "/index.html "})
    EXPECT_FALSE(asset_get(table, key).has_value()) << key;
}

// Keys are compared by length and bytes: a NUL byte is part of the key, and
// a key that starts with one meets no empty slot of the hash.
TEST(AssetTable, KeysWithNulBytesGiveNothing) {
  using namespace std::string_view_literals;
  const auto table = fixture_asset_table();
  for (std::string_view key : {"\0"sv, "\0n.jZ2?}+]%.c\xFF\xFF%.%c\x9F\x99"sv, "\0index.html"sv, "/index.html\0"sv,
                               "/index\0html"sv, "/data.json\0\0"sv})
    EXPECT_FALSE(asset_get(table, key).has_value()) << key.size();
}

TEST(AssetTable, WithoutIndexEveryFallbackFails) {
  // The table has no data, no entries and a finder that never succeeds, so even the final index
  // fallback misses and nothing is served.
  const AssetEntry* (*none)(std::string_view) = [](std::string_view) -> const AssetEntry* { return nullptr; };
  EXPECT_FALSE(lookup_asset(AssetTable{nullptr, 0, none}, "/").has_value());
}

TEST(RequestPath, CutsQueryAndFragmentAndRemovesTheOrigin) {
  // The path is cut at whichever of query and fragment comes first, and the origin is removed.
  // Percent escapes are decoded, an encoded slash included, while malformed escapes stay as
  // written. Another scheme or host gives an empty path.
  const std::pair<const char*, const char*> cases[] = {
      {"kestrune://localhost/index.html?x=1#top", "/index.html"},
      {"kestrune://localhost/index.html#a?b", "/index.html"},
      {"kestrune://localhost", ""},
      {"kestrune://localhost/", "/"},
      {"kestrune://localhost/?q", "/"},
      {"kestrune://localhost/Previous%20html", "/Previous html"},
      {"kestrune://localhost/a%2Fb", "/a/b"},
      {"kestrune://localhost/bad%zz%4", "/bad%zz%4"},
      {"http://localhost/index.html", ""},
      {"kestrune://other/index.html", ""},
  };
  for (const auto& [uri, path] : cases) EXPECT_EQ(request_path(uri), path) << uri;
}

TEST(AssetKey, JoinsPartsWithSlashes) {
  // Backslashes become slashes, empty and dot parts are dropped, a leading slash is added and a
  // trailing one is removed.
  const std::pair<const char*, const char*> cases[] = {
      {"index.html", "/index.html"}, {"/a/b", "/a/b"},
      {"a\\b\\c.js", "/a/b/c.js"},   {"a//b/", "/a/b"},
      {"./a/./b", "/a/b"},           {"Previous html/x.html", "/Previous html/x.html"},
  };
  for (const auto& [path, key] : cases) EXPECT_EQ(asset_key(path), key) << path;
}

TEST(ContentType, ByExtension) {
  // Extensions match case-insensitively. A name with no extension, a dot file and a dot only in a
  // folder name all get application/octet-stream.
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/Previous html/index.HTML", "text/html; charset=utf-8"},
      {"/styles/base.css", "text/css; charset=utf-8"},
      {"/scripts/app.js", "text/javascript; charset=utf-8"},
      {"/data.json", "application/json"},
      {"/Images/logo.png", "image/png"},
      {"/a.jpeg", "image/jpeg"},
      {"/a.svg", "image/svg+xml"},
      {"/a.webp", "image/webp"},
      {"/notes.TXT", "text/plain; charset=utf-8"},
      {"/README", "application/octet-stream"},
      {"/.hidden", "application/octet-stream"},
      {"/dir.d/file", "application/octet-stream"},
  };
  for (const auto& [key, type] : cases) EXPECT_EQ(content_type_for(key), type) << key;
}

// Every file of src/ is embedded under its key with exactly its bytes.
TEST(EmbeddedPage, CarriesEveryFileOfThePageFolder) {
  const auto table = embedded_asset_table();
  const std::filesystem::path page = KESTRUNE_PAGE_DIR;
  size_t files = 0;
  // Walks src/ recursively and counts only regular files.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(page)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    // The key is the path relative to the folder, with forward slashes and a leading slash.
    const std::string key = "/" + std::filesystem::relative(entry.path(), page).generic_string();
    const auto body = asset_get(table, key);
    ASSERT_TRUE(body.has_value()) << key;
    EXPECT_EQ(*body, read_file(entry.path())) << key;
  }
  // Equal counts mean the table holds no entry beyond the folder's files.
  EXPECT_EQ(asset_entries(table).size(), files);
  // The root request resolves to the start page, served as HTML.
  const auto start = lookup_asset(table, "/");
  ASSERT_TRUE(start.has_value());
  EXPECT_EQ(start->key, "/index.html");
  EXPECT_EQ(start->content_type, "text/html; charset=utf-8");
}

}  // namespace
