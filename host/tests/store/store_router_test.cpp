// Routing by exact name, the argument reader's failures, one reply per call.
#include "store_test_support.h"

namespace kestrune::test {
namespace {

class Router : public StoreTest {};

TEST_F(Router, NamesThatAreNoCommandAreNotFoundAndTouchNothing) {
  for (std::string name : {"Load_app_data", "SAVE_APP_DATA", "save_app_data ", " load_app_data", "save_app",
                           "load_app_data_", "get_data", "", "save_app_data\n", "import"}) {
    SCOPED_TRACE("name: [" + name + "]");
    auto c = call(name, R"({"data":"[]","path":"x.json"})");
    EXPECT_FALSE(c.handled);
    EXPECT_EQ(c.answers, 0);
  }
  EXPECT_FALSE(fs::exists(home_ / ".local"));
  EXPECT_TRUE(names_in(cwd_).empty());
}

struct ArgCase {
  std::string name;
  std::string args;
  std::string rejection;
};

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
  EXPECT_FALSE(fs::exists(home_ / ".local"));
}

TEST_F(Router, BytesPayloadIsRefusedForCommandsWithAnArgument) {
  for (auto [name, key] : std::vector<std::pair<std::string, std::string>>{
           {"save_app_data", "data"}, {"export_data", "path"}, {"import_data", "path"}}) {
    auto r = call_bytes(name);
    EXPECT_TRUE(r.handled);
    EXPECT_EQ(r.answers, 1);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, "command " + name + " expected a value for key " + key +
                          " but the IPC call used a bytes payload");
  }
  EXPECT_FALSE(fs::exists(home_ / ".local"));
}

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

TEST_F(Router, EveryHandledCommandAnswersExactlyOnce) {
  put_data("[1]");
  for (auto [name, args] : std::vector<std::pair<std::string, std::string>>{
           {"load_app_data", "{}"},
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
