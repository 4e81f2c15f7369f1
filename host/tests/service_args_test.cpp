// The argument reader of the platform services and its rejection texts.
#include <gtest/gtest.h>

#include "service_args.h"

using namespace kestrune;

namespace {

// Builds a request carrying only a command name and its arguments object as JSON text; tests that
// need a text carried beside the arguments or a bytes payload set those fields on the returned
// copy.
CommandRequest request(const char* name, const char* args) {
  CommandRequest req;
  req.name = name;
  req.args_json = args;
  return req;
}

TEST(ServiceArgs, TextArguments) {
  const struct {
    const char* args;
    const char* value;  // nullptr: rejected with `error`
    const char* error;
  } cases[] = {
      {R"({"path":"/a/b.json","contents":"x"})", "/a/b.json", nullptr},
      {R"({"path":"caf\u00e9 \"q\""})", "caf\xc3\xa9 \"q\"", nullptr},
      {R"({"path":""})", "", nullptr},
      {R"({})", nullptr, "command write_text_file missing required key path"},
      {R"(null)", nullptr, "command write_text_file missing required key path"},
      {R"([])", nullptr, "command write_text_file missing required key path"},
      {R"({"Path":"/a"})", nullptr, "command write_text_file missing required key path"},
      {R"({"path":1})", nullptr,
       "invalid args `path` for command `write_text_file`: invalid type: a number, expected a string"},
      {R"({"path":null})", nullptr,
       "invalid args `path` for command `write_text_file`: invalid type: null, expected a string"},
      {R"({"path":{"a":1}})", nullptr,
       "invalid args `path` for command `write_text_file`: invalid type: a map, expected a string"},
  };
  for (const auto& c : cases) {
    // A fresh error string per row, so a message left by an earlier row cannot satisfy this one.
    std::string error;
    const auto value = read_text_arg(request("plugin:fs|write_text_file", c.args), "path", error);
    if (c.value) {
      // ASSERT ends the test at the first accepted row that fails, printing the arguments and any
      // error.
      ASSERT_TRUE(value.has_value()) << c.args << " " << error;
      EXPECT_EQ(*value, c.value);
    } else {
      EXPECT_FALSE(value.has_value()) << c.args;
      EXPECT_EQ(error, c.error) << c.args;
    }
  }
}

// When the asked key equals text_key, the value is text_value; any other key is still read from
// args_json.
TEST(ServiceArgs, ATextCarriedBesideTheArgumentsIsItsMember) {
  CommandRequest req = request("plugin:fs|write_text_file", R"({"path":"/a/b.json"})");
  req.text_key = "contents";
  req.text_value = "{\"n\":\"caf\xc3\xa9\"}";
  std::string error;
  // The carried text comes back byte for byte, its quotes and braces not read as JSON.
  EXPECT_EQ(read_text_arg(req, "contents", error), std::optional<std::string>(req.text_value));
  EXPECT_EQ(read_text_arg(req, "path", error), std::optional<std::string>("/a/b.json"));
  // Once text_key names another key, "contents" fails with the same text as a key absent from the
  // arguments.
  req.text_key = "other";
  EXPECT_FALSE(read_text_arg(req, "contents", error).has_value());
  EXPECT_EQ(error, "command write_text_file missing required key contents");
}

// With is_bytes set, every key lookup fails with its own message naming the bytes payload,
// whatever args_json holds.
TEST(ServiceArgs, BytesPayloadCarriesNoNamedArguments) {
  CommandRequest req = request("plugin:fs|write_text_file", "");
  req.is_bytes = true;
  req.bytes = {'{', '}'};
  std::string error;
  EXPECT_FALSE(read_text_arg(req, "contents", error).has_value());
  EXPECT_EQ(error, "command write_text_file expected a value for key contents but the IPC call used a bytes payload");
}

// Both defaultPath and filters are optional: an empty options object gives an empty default path
// and no filters. Extensions keep their order, and "*" is kept as given.
TEST(ServiceArgs, SaveDialogOptions) {
  std::string error;
  auto options = read_save_dialog_options(request("plugin:dialog|save",
                                                  R"({"options":{"defaultPath":"kestrune_backup_2025-01-02.json",
                  "filters":[{"name":"JSON","extensions":["json"]},{"name":"All","extensions":["*","txt"]}]}})"),
                                          error);
  ASSERT_TRUE(options.has_value()) << error;
  EXPECT_EQ(options->default_path, "kestrune_backup_2025-01-02.json");
  ASSERT_EQ(options->filters.size(), 2u);
  EXPECT_EQ(options->filters[0].name, "JSON");
  EXPECT_EQ(options->filters[0].extensions, std::vector<std::string>{"json"});
  EXPECT_EQ(options->filters[1].extensions, (std::vector<std::string>{"*", "txt"}));

  options = read_save_dialog_options(request("plugin:dialog|save", R"({"options":{}})"), error);
  ASSERT_TRUE(options.has_value());
  EXPECT_TRUE(options->default_path.empty());
  EXPECT_TRUE(options->filters.empty());
}

// Errors inside the options object add where they happened: " at `defaultPath`" or " at `filters`"
// for a wrong type, " in `filters`" for a missing field, " in `extensions`" for a wrong element.
TEST(ServiceArgs, SaveDialogOptionsRefused) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({})", "command save missing required key options"},
      {R"({"options":"x.json"})", "invalid args `options` for command `save`: invalid type: a string, expected a map"},
      {R"({"options":{"defaultPath":3}})",
       "invalid args `options` for command `save`: invalid type: a number, expected a string at `defaultPath`"},
      {R"({"options":{"filters":{}}})",
       "invalid args `options` for command `save`: invalid type: a map, expected a sequence at `filters`"},
      {R"({"options":{"filters":[{"name":"JSON"}]}})",
       "invalid args `options` for command `save`: missing field `extensions` in `filters`"},
      {R"({"options":{"filters":[{"name":"JSON","extensions":[1]}]}})",
       "invalid args `options` for command `save`: invalid type: a number, expected a string in `extensions`"},
  };
  for (const auto& [args, text] : cases) {
    std::string error;
    EXPECT_FALSE(read_save_dialog_options(request("plugin:dialog|save", args), error).has_value()) << args;
    EXPECT_EQ(error, text) << args;
  }
}

TEST(ServiceArgs, CommandNameAndJsonQuote) {
  EXPECT_EQ(service_command_name("plugin:fs|write_text_file"), "write_text_file");
  EXPECT_EQ(service_command_name("load_app_data"), "load_app_data");
  EXPECT_EQ(json_quote("a\"b\\c\n\x01\xc3\xa9"), "\"a\\\"b\\\\c\\n\\u0001\xc3\xa9\"");
  EXPECT_EQ(json_quote(""), "\"\"");
}

}  // namespace
