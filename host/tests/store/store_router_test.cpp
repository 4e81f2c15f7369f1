// Routing by exact name, the argument reader's failures, one reply per call.
#include "command_args.h"
#include "json_check.h"
#include "store_test_support.h"

namespace kestrune::test {
namespace {

class Router : public StoreTest {};

// Routing matches names exactly: a different case, a leading or trailing space, a newline, a
// prefix or an extra suffix is not handled and gets no reply at all.
TEST_F(Router, NamesThatAreNoCommandAreNotFoundAndTouchNothing) {
  for (std::string name : {"Load_app_data", "SAVE_APP_DATA", "save_app_data ", " load_app_data", "save_app",
                           "load_app_data_", "get_data", "", "save_app_data\n", "import"}) {
    SCOPED_TRACE("name: [" + name + "]");
    auto c = call(name, R"({"data":"[]","path":"x.json"})");
    EXPECT_FALSE(c.handled);
    EXPECT_EQ(c.answers, 0);
  }
  // Even the path argument "x.json" causes no write, and no data folder appears under HOME.
  EXPECT_FALSE(fs::exists(home_ / ".local"));
  EXPECT_TRUE(names_in(cwd_).empty());
}

struct ArgCase {
  std::string name;
  std::string args;
  std::string rejection;
};

// Required keys are looked up at the top level only and by exact case, so "Data" and a nested
// "data" both count as missing. A key that is present but not a string is rejected with a message
// naming the JSON type it found.
TEST_F(Router, ArgumentErrorsRejectWithTheReaderTextAndCreateNoFolder) {
  const std::vector<ArgCase> cases = {
      {"save_app_data", "{}", "command save_app_data missing required key data"},
      {"save_app_data", R"({"Data":"[]","path":"[]"})", "command save_app_data missing required key data"},
      {"save_app_data", R"({"inner":{"data":"[]"}})", "command save_app_data missing required key data"},
      {"export_data", R"({"data":"x"})", "command export_data missing required key path"},
      {"import_data", "{}", "command import_data missing required key path"},
      {"save_app_data", R"({"data":5})",
       "invalid args `data` for command `save_app_data`: invalid type: number `5`, expected a string"},
      {"save_app_data", R"({"data":null})",
       "invalid args `data` for command `save_app_data`: invalid type: null, expected a string"},
      {"save_app_data", R"({"data":{"firearms":[]}})",
       "invalid args `data` for command `save_app_data`: invalid type: map, expected a string"},
      {"export_data", R"({"path":["a"]})",
       "invalid args `path` for command `export_data`: invalid type: sequence, expected a string"},
      {"import_data", R"({"path":true})",
       "invalid args `path` for command `import_data`: invalid type: boolean `true`, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " " + c.args);
    auto r = call(c.name, c.args);
    EXPECT_TRUE(r.handled);
    EXPECT_EQ(r.answers, 1);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, c.rejection);
  }
  // Rejections happen before any data folder is created.
  EXPECT_FALSE(fs::exists(home_ / ".local"));
}

// A bytes payload cannot supply a named key, so each command that takes an argument refuses it
// with a message naming that key.
TEST_F(Router, BytesPayloadIsRefusedForCommandsWithAnArgument) {
  for (auto [name, key] : std::vector<std::pair<std::string, std::string>>{
           {"save_app_data", "data"}, {"export_data", "path"}, {"import_data", "path"}}) {
    auto r = call_bytes(name);
    EXPECT_TRUE(r.handled);
    EXPECT_EQ(r.answers, 1);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text,
              "command " + name + " expected a value for key " + key + " but the IPC call used a bytes payload");
  }
  EXPECT_FALSE(fs::exists(home_ / ".local"));
}

// With no data file present, load returns DEFAULT_DOCUMENT. get_data_location reports the folder
// under HOME/.local/share, because the fixture unsets XDG_DATA_HOME.
TEST_F(Router, CommandsWithoutArgumentsIgnoreWhateverArrives) {
  auto with_args = call("load_app_data", R"({"data":5,"path":null})");
  EXPECT_TRUE(with_args.ok);
  EXPECT_EQ(with_args.text, DEFAULT_DOCUMENT);
  auto bytes = call_bytes("load_app_data");
  EXPECT_TRUE(bytes.ok);
  EXPECT_EQ(bytes.text, DEFAULT_DOCUMENT);
  auto location = call_bytes("get_data_location");
  EXPECT_TRUE(location.ok);
  EXPECT_EQ(location.text, data_dir().string());
}

TEST_F(Router, TheArgumentArrivesUnescapedAndIsStoredByteForByte) {
  const std::string document = "{\"note\":\"tab\\t \\\"q\\\" \\u00e9 \\ud800\",\"n\":[1e20, -0.5]}\n";
  auto r = call("save_app_data", R"({"path":1,"data":)" + json_string(document) + "}");
  EXPECT_EQ(r.answers, 1);
  EXPECT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.text, "Data saved successfully");
  EXPECT_EQ(read_text(data_file()), document);
  auto loaded = call("load_app_data");
  EXPECT_EQ(loaded.text, document);
}

// A value that is most of the arguments is decoded in their own buffer, a
// short one beside a long member by the reader: both read the same.
TEST(ArgumentReader, LongAndShortValuesReadAlike) {
  // Every malformed escape in these cases produces this same message.
  const std::string bad_string = "invalid args `data` for command `save_app_data`: Problem while parsing a string";
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"plain", "plain"},
      {R"(t\t n\n r\r b\b f\f \/ \\ \")", "t\t n\n r\r b\b f\f / \\ \""},
      {R"(\u00e9 \u20AC \uD83C\uDFAF \uDBFF\uDFFF)", "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAF \xF4\x8F\xBF\xBF"},
      {R"(\u0000)", std::string(1, '\0')},
      {"\xC3\xA9 raw", "\xC3\xA9 raw"},
      {R"(end\\)", "end\\"},
      {R"(\ud800)", std::nullopt},
      {R"(\udc00)", std::nullopt},
      {R"(\ud800\u0041)", std::nullopt},
      {R"(\ud800x)", std::nullopt},
      {R"(\x)", std::nullopt},
      {R"(\u12G4)", std::nullopt},
      {R"(\u00)", std::nullopt},
  };
  // The request is built directly, so only the argument reader runs, with no routing and no file
  // scope.
  auto read = [](const std::string& args, std::string& value) {
    CommandRequest req;
    req.name = "save_app_data";
    req.args_json = args;
    return read_string_arg(req, "data", value);
  };
  for (const auto& [spelling, decoded] : cases) {
    SCOPED_TRACE(spelling);
    for (const std::string& tail : {std::string(), std::string(200, 'z')}) {
      const std::string value = spelling + tail;
      std::string long_value, short_value;
      // Here "data" makes up most of the arguments, followed by trailing whitespace before the
      // closing brace.
      auto long_read = read(R"({"data":")" + value + "\" \n}", long_value);
      // Here a "pad" member more than twice the value's length comes first, so "data" is the short
      // part of the text.
      auto short_read =
          read(R"({"pad":")" + std::string(2 * value.size() + 64, 'p') + R"(","data":")" + value + "\"}", short_value);
      EXPECT_EQ(long_read, short_read);
      EXPECT_EQ(long_value, short_value);
      if (decoded) {
        EXPECT_EQ(long_read, std::nullopt);
        EXPECT_EQ(long_value, *decoded + tail);
        // The decoded string must keep at least json_padding bytes of spare capacity past its end.
        EXPECT_GE(long_value.capacity(), long_value.size() + json_padding);
      } else {
        EXPECT_EQ(long_read, bad_string);
      }
    }
  }
}

// Failing calls count too: malformed "[2", a missing export folder and a missing import file must
// each still produce exactly one reply.
TEST_F(Router, EveryHandledCommandAnswersExactlyOnce) {
  put_data("[1]");
  for (auto [name, args] :
       std::vector<std::pair<std::string, std::string>>{{"load_app_data", "{}"},
                                                        {"get_data_location", "{}"},
                                                        {"save_app_data", R"({"data":"[2]"})"},
                                                        {"save_app_data", R"({"data":"[2"})"},
                                                        {"export_data", R"({"path":"out.json"})"},
                                                        {"export_data", R"({"path":"missing/out.json"})"},
                                                        {"import_data", R"({"path":"out.json"})"},
                                                        {"import_data", R"({"path":"nothing.json"})"}}) {
    SCOPED_TRACE(name + " " + args);
    auto r = call(name, args);
    EXPECT_TRUE(r.handled);
    EXPECT_EQ(r.answers, 1);
  }
}

}  // namespace
}  // namespace kestrune::test
