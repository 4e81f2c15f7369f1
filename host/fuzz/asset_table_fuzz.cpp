// The asset path lookup on any bytes, as an address of the local scheme and
// as a request path, over the table of the fixture page: keys are normal
// ("/" parts, no empty or "." part), every lookup answers with an entry of
// the table (the index page at worst), and each fallback names a key that
// is absent.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "asset_table.h"
#include "fuzz_check.h"
#include "local_origin.h"

namespace kestrune {
AssetTable fixture_asset_table();
}

namespace {

using namespace kestrune;

bool is_normal_key(std::string_view key) {
  if (key == "/") return true;
  if (!key.starts_with('/') || key.ends_with('/') || key.ends_with("/.")) return false;
  return key.find('\\') == std::string_view::npos && key.find("//") == std::string_view::npos &&
         key.find("/./") == std::string_view::npos;
}

void check_key(std::string_view path) {
  const std::string key = asset_key(path);
  FUZZ_CHECK(is_normal_key(key));
  FUZZ_CHECK(asset_key(key) == key);
}

void check_lookup(const AssetTable& table, std::string_view path) {
  int notes = 0;
  const auto served = lookup_asset(table, path, [&](std::string_view missing, std::string_view next) {
    ++notes;
    FUZZ_CHECK(is_normal_key(missing));
    FUZZ_CHECK(!asset_get(table, missing).has_value());
    FUZZ_CHECK(!next.empty());
  });
  FUZZ_CHECK(served.has_value());
  FUZZ_CHECK(notes <= 3);
  FUZZ_CHECK(is_normal_key(served->key));
  const AssetEntry* entry = table.find(served->key);
  FUZZ_CHECK(entry != nullptr && served->key == entry->key);
  FUZZ_CHECK(served->body.size() == entry->size);
  FUZZ_CHECK(!served->content_type.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const AssetTable table = fixture_asset_table();
  const std::string input(reinterpret_cast<const char*>(data), size);

  // Any key found is exactly the key asked for.
  if (const AssetEntry* entry = table.find(input)) FUZZ_CHECK(input == entry->key);
  FUZZ_CHECK(!content_type_for(input).empty());
  FUZZ_CHECK(percent_decode(input).size() <= input.size());
  check_key(input);
  check_lookup(table, input);

  const std::string path = request_path(std::string(local_origin) + input);
  FUZZ_CHECK(path == percent_decode(input.substr(0, input.find_first_of("?#"))));
  FUZZ_CHECK(request_path(input).empty() || input.starts_with(local_origin));
  check_key(path);
  check_lookup(table, path);
  return 0;
}
