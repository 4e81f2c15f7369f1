// The embedded page files and how a request path finds one of them.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kestrune {

// One embedded file: its key ("/" + path below the page folder) and its
// Brotli stream; `size` is the decompressed size.
struct AssetEntry {
  const char* key;
  const unsigned char* data;
  std::size_t stored_size;
  std::size_t size;
};

// Entries plus the perfect-hash lookup generated at build time.
struct AssetTable {
  const AssetEntry* entries = nullptr;
  std::size_t count = 0;
  const AssetEntry* (*find)(std::string_view key) = nullptr;
};

// The table of the page folder src/, generated at build time.
AssetTable embedded_asset_table();

// All entries of the table.
std::span<const AssetEntry> asset_entries(const AssetTable& table);
// The file's bytes, decompressed anew, or nothing when the key is absent.
std::optional<std::string> asset_get(const AssetTable& table, std::string_view key);

// Path of a local-scheme address: cut at the first "?" or "#", the origin
// prefix removed, percent escapes decoded; "" for an address without it.
std::string request_path(std::string_view uri);
// "%XX" escapes decoded; malformed escapes are kept as they are.
std::string percent_decode(std::string_view s);
// "/" + the path's parts joined with "/" ("/" and "\" both separate parts).
std::string asset_key(std::string_view path);

struct ServedAsset {
  std::string key;  // the entry that answered
  std::string body;
  std::string content_type;
};
// Told before each fallback: the key not found and the path tried next.
using FallbackNote = std::function<void(std::string_view missing, std::string_view next)>;
// The entry for a request path with the fallbacks ".html", "/index.html"
// and "index.html"; nothing only when even "/index.html" is missing.
std::optional<ServedAsset> lookup_asset(const AssetTable& table, std::string_view path,
                                        const FallbackNote& note = nullptr);

// Content type by the key's file extension.
std::string content_type_for(std::string_view key);

}  // namespace kestrune
