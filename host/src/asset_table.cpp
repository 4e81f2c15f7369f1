/*
 * Serves embedded page files. An address becomes a path through request_path, the path becomes a
 * normalized key through asset_key, and lookup_asset tries that key and its fallbacks through the
 * table's generated find function. The found entry's Brotli body is decompressed on every lookup,
 * and its content type is chosen from the key's extension.
 */
#include "asset_table.h"

#include <brotli/decode.h>

#include <array>
#include <utility>

#include "local_origin.h"

namespace kestrune {

std::span<const AssetEntry> asset_entries(const AssetTable& table) { return {table.entries, table.count}; }

namespace {

// The buffer is sized to the recorded decompressed size, and the result is kept only when Brotli
// succeeds with exactly that many bytes; any other outcome counts as absent.
std::optional<std::string> decompress(const AssetEntry& entry) {
  std::string out(entry.size, '\0');
  size_t size = entry.size;
  auto* dst = reinterpret_cast<uint8_t*>(out.data());
  if (BrotliDecoderDecompress(entry.stored_size, entry.data, &size, dst) != BROTLI_DECODER_RESULT_SUCCESS ||
      size != entry.size)
    return std::nullopt;
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // A "%" with fewer than two characters after it, or followed by non-hex characters as in
    // "%zz", is copied as it stands.
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

std::optional<std::string> asset_get(const AssetTable& table, std::string_view key) {
  const AssetEntry* entry = table.find ? table.find(key) : nullptr;
  if (!entry) return std::nullopt;
  return decompress(*entry);
}

std::string request_path(std::string_view uri) {
  uri = uri.substr(0, uri.find_first_of("?#"));
  const std::string_view origin = local_origin;
  // Query and fragment are cut before decoding, so an escaped "%3F" becomes a "?" that stays part
  // of the path.
  if (!uri.starts_with(origin)) return "";
  return percent_decode(uri.substr(origin.size()));
}

std::string asset_key(std::string_view path) {
  std::string key;
  size_t start = 0;
  // "<=" lets the last part be read when the path ends without a separator; empty parts and "."
  // are dropped while ".." is kept, so "a//./b\c" becomes "/a/b/c" and "" becomes "/".
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") {
      key += '/';
      key += part;
    }
    start = end + 1;
  }
  return key.empty() ? "/" : key;
}

std::optional<ServedAsset> lookup_asset(const AssetTable& table, std::string_view path, const FallbackNote& note) {
  if (path.starts_with('/')) path.remove_prefix(1);
  const std::string p = path.empty() ? std::string("index.html") : std::string(path);
  // For "/docs" the keys tried are "/docs", "/docs.html", "/docs/index.html" and "/index.html";
  // note hears of the first three misses, but not of the last.
  const std::array<std::string, 4> tries = {p, p + ".html", p + "/index.html", "index.html"};
  for (size_t i = 0; i < tries.size(); ++i) {
    const std::string key = asset_key(tries[i]);
    if (auto body = asset_get(table, key)) return ServedAsset{key, std::move(*body), content_type_for(key)};
    if (note && i + 1 < tries.size()) note(key, tries[i + 1]);
  }
  return std::nullopt;
}

std::string content_type_for(std::string_view key) {
  static constexpr std::pair<std::string_view, std::string_view> types[] = {
      {".html", "text/html"},      {".htm", "text/html"},         {".css", "text/css"},     {".js", "text/javascript"},
      {".mjs", "text/javascript"}, {".json", "application/json"}, {".png", "image/png"},    {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},     {".gif", "image/gif"},         {".webp", "image/webp"},  {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},    {".woff", "font/woff"},        {".woff2", "font/woff2"}, {".ttf", "font/ttf"},
      {".txt", "text/plain"},      {".wasm", "application/wasm"},
  };
  // Only the last extension of the final name counts, lowercased, so "a.tar.JS" gives
  // "text/javascript; charset=utf-8".
  const size_t slash = key.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  if (dot != std::string_view::npos) {
    std::string ext(name.substr(dot));
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    for (const auto& [e, type] : types)
      if (e == ext) return type.starts_with("text/") ? std::string(type) + "; charset=utf-8" : std::string(type);
  }
  return "application/octet-stream";
}

}  // namespace kestrune
