// The argument reader on any bytes, as the arguments themselves and as the
// value of "data": a value read in the arguments' own buffer reads as the
// reader reads it beside a longer member, and valid arguments read as
// simdjson's validating DOM parser reads them.
#include <simdjson.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "command_args.h"
#include "command_request.h"
#include "fuzz_check.h"
#include "json_check.h"

namespace {

using namespace kestrune;

struct Read {
  std::optional<std::string> rejection;
  std::string value;
};

Read read_data(std::string args) {
  CommandRequest req;
  req.name = "save_app_data";
  req.args_json = std::move(args);
  Read r;
  r.rejection = read_string_arg(req, "data", r.value);
  if (r.rejection) {
    FUZZ_CHECK(!r.rejection->empty());
  } else {
    FUZZ_CHECK(r.value.capacity() >= r.value.size() + json_padding);
  }
  return r;
}

// The arguments as the reference reads them, when it can.
void check_against_reference(const std::string& args, const Read& r) {
  static simdjson::dom::parser reference;
  simdjson::dom::object object;
  if (reference.parse(simdjson::padded_string(args)).get_object().get(object)) return;
  simdjson::dom::element value;
  if (object.at_key("data").get(value)) {
    FUZZ_CHECK(r.rejection == "command save_app_data missing required key data");
    return;
  }
  std::string_view text;
  if (value.get_string().get(text)) {
    FUZZ_CHECK(r.rejection.has_value());
    return;
  }
  FUZZ_CHECK(!r.rejection.has_value());
  FUZZ_CHECK(r.value == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);

  check_against_reference(input, read_data(input));

  // The input as the value: most of the arguments, then a small part of them.
  const std::string long_args = "{\"data\":" + input + "}";
  const std::string short_args = "{\"pad\":\"" + std::string(2 * size + 64, 'p') + "\",\"data\":" + input + "}";
  const Read long_read = read_data(long_args);
  const Read short_read = read_data(short_args);
  FUZZ_CHECK(long_read.rejection == short_read.rejection);
  FUZZ_CHECK(long_read.value == short_read.value);
  check_against_reference(long_args, long_read);
  return 0;
}
