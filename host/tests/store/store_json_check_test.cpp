// The strict JSON check against the conformance cases and the texts the page writes.
#include <simdjson.h>

#include <map>
#include <random>

#include "json_check.h"
#include "store_test_support.h"

namespace kestrune::test {
namespace {

// Builds depth levels of nesting around a 0, so the result is depth levels deep. For arrays each
// level is one bracket: nested(2, '[', ']') gives [[0]]. For objects each level opens with a "k"
// key: nested(2, '{', '}') gives {"k":{"k":0}}.
std::string nested(int depth, char open, char close) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += open == '{' ? "{\"k\":" : std::string(1, open);
  text += "0";
  for (int i = 0; i < depth; ++i) text += close;
  return text;
}

// Each case file's first letter sets the rule. With y the text must be accepted, with n it must be
// refused, and with i the table below decides. Files starting with any other letter are read but
// not checked.
TEST(JsonCheck, ConformanceCases) {
  fs::path suite = KESTRUNE_JSON_SUITE_DIR;
  ASSERT_TRUE(fs::is_directory(suite)) << "conformance cases not found at " << suite;
  // The cases the standard leaves open, as this host decides them.
  const std::map<std::string, bool> accepted_i = {
      {"i_number_double_huge_neg_exp.json", true},  // underflows to 0
      {"i_number_huge_exp.json", false},            // beyond a 64-bit float
      {"i_number_neg_int_huge_exp.json", false},
      {"i_number_pos_double_huge_exp.json", false},
      {"i_number_real_neg_overflow.json", false},
      {"i_number_real_pos_overflow.json", false},
      {"i_number_real_underflow.json", true},
      {"i_number_too_big_neg_int.json", true},  // integers of any size
      {"i_number_too_big_pos_int.json", true},
      {"i_number_very_big_negative_int.json", true},
      {"i_object_key_lone_2nd_surrogate.json", true},  // lone surrogate escapes
      {"i_string_1st_surrogate_but_2nd_missing.json", true},
      {"i_string_1st_valid_surrogate_2nd_invalid.json", true},
      {"i_string_incomplete_surrogate_and_escape_valid.json", true},
      {"i_string_incomplete_surrogate_pair.json", true},
      {"i_string_incomplete_surrogates_escape_valid.json", true},
      {"i_string_invalid_lonely_surrogate.json", true},
      {"i_string_invalid_surrogate.json", true},
      {"i_string_inverted_surrogates_U+1D11E.json", true},
      {"i_string_lone_second_surrogate.json", true},
      {"i_structure_500_nested_arrays.json", false},  // deeper than 127
      {"i_structure_UTF-8_BOM_empty_object.json", false},
  };
  // These counts cover only the y and n cases actually checked. The thresholds at the end then
  // fail when the folder is nearly empty or the wrong one, instead of passing with nothing tested.
  int y = 0, n = 0;
  for (const auto& entry : fs::directory_iterator(suite)) {
    auto name = entry.path().filename().string();
    if (entry.path().extension() != ".json") continue;
    std::string text = read_text(entry.path());
    // json_error returns no value for an accepted text and a description of the first error
    // otherwise.
    bool accepted = !json_error(text).has_value();
    switch (name[0]) {
      case 'y':
        ++y;
        EXPECT_TRUE(accepted) << name << ": " << json_error(text).value_or("");
        break;
      case 'n':
        ++n;
        EXPECT_FALSE(accepted) << name;
        break;
      case 'i': {
        auto decided = accepted_i.find(name);
        // Every other open case is a text that is not UTF-8: refused.
        bool expected = decided != accepted_i.end() ? decided->second : false;
        EXPECT_EQ(accepted, expected) << name;
        break;
      }
    }
  }
  // These are the lowest counts that show the full suite was found. A partial or different folder
  // falls under them.
  EXPECT_GT(y, 90);
  EXPECT_GT(n, 180);
}

TEST(JsonCheck, EdgesOfTheGrammar) {
  // The depth limit is 127 levels of any mix. "[" around 126 object levels makes 127 and is
  // accepted, while 127 object levels inside it makes 128 and is refused. White space is only
  // space, tab, CR and LF, and a text of white space alone is refused. A surrogate is accepted as
  // an escape but refused as raw bytes.
  const std::vector<std::pair<std::string, bool>> cases = {
      {nested(127, '[', ']'), true},
      {nested(128, '[', ']'), false},
      {nested(127, '{', '}'), true},
      {nested(128, '{', '}'), false},
      {"[" + nested(126, '{', '}') + "]", true},
      {"[" + nested(127, '{', '}') + "]", false},
      {"", false},
      {" \t\r\n", false},
      {"{}\n", true},
      {" \t\r\n[] \t\r\n", true},
      {"\f[]", false},
      {"[]\v", false},
      {"\xC2\xA0[]", false},  // no-break space is not white space
      {"\xEF\xBB\xBF[]", false},
      {"5", true},
      {"false", true},
      {"null\n", true},  // a lone atom with one byte after it
      {"null ", true},
      {" \ttrue\r\n", true},
      {"falsex", false},
      {"false\x1D", false},
      {"nullx", false},
      {"truex", false},
      {"-0.5e-3", true},
      {"[100000000000000000000]", true},  // JSON.stringify([1e20])
      {"[1e+21, -1.7976931348623157e+308, 5e-324]", true},
      {"[\"\\ud800\"]", true},  // JSON.stringify("\ud800")
      {"{\"\\udfff\":\"\\ud83d\"}", true},
      {"[\"\\uD83D\\uDE00 \\u00e9 \\/ \\b\\f\\n\\r\\t \\\" \\\\\"]", true},
      {"[\"\\u12\"]", false},
      {"[\"\\a\"]", false},
      {"{\"\\x\":1}", false},
      {"[1] [2]", false},
      {"1 2", false},
      {"\"a\" \"b\"", false},
      {"[\"\xED\xA0\x80\"]", false},  // a surrogate written as raw bytes is not UTF-8
      {"[\"a\xFF\"]", false},
      {"[\"tab\there\"]", false},
      {"[1e400]", false},
      {"[{\"a\":1]]", false},
      {"{\"a\":[1}}", false},
      {"[[[]}]]", false},
      {"[1,[2,3]4]", false},
      {"[nul]", false},
      {"[truex]", false},
  };
  for (const auto& [text, ok] : cases) {
    auto error = json_error(text);
    // Only the first 60 bytes of the text are printed, because the nesting cases run to hundreds
    // of bytes.
    EXPECT_EQ(!error.has_value(), ok) << "[" << text.substr(0, 60) << "] " << error.value_or("");
  }
}

// Mutants of a small document, judged against simdjson's validating DOM
// parser. The mutations add no digits and no "u", so that big integers and
// surrogate escapes, where the two differ on purpose, never arise.
TEST(JsonCheck, AgreesWithAValidatingParserOnMutatedDocuments) {
  // The seed mixes escaped quotes, escaped control characters, negative and exponent numbers, all
  // three literals, and empty containers nested in arrays.
  const std::string seed = R"({"firearms":[{"id":"17","name":"A \"b\" c","n":[1,-2.5e3,0],"ok":false,"x":null}],)"
                           R"("loads":[],"m":{"k":[[],{}],"s":"\n\t\\"}})";
  const std::string alphabet = "[]{},:\" x\\e.-";
  // A fixed seed makes the same 20000 mutants every run, so a failure is reproducible from its
  // printed text.
  std::mt19937 random(2024);
  simdjson::dom::parser reference;
  int accepted = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string text = seed;
    // Each mutant gets one to three edits. An edit inserts, deletes or overwrites a single byte at
    // a random position. Even three deletions leave the long seed non-empty, so random() %
    // text.size() never divides by zero.
    for (int edits = 1 + static_cast<int>(random() % 3); edits > 0; --edits) {
      std::size_t at = random() % text.size();
      char c = alphabet[random() % alphabet.size()];
      switch (random() % 3) {
        case 0: text.insert(text.begin() + static_cast<long>(at), c); break;
        case 1: text.erase(at, 1); break;
        default: text[at] = c;
      }
    }
    bool ours = !json_error(text).has_value();
    // padded_string gives simdjson the trailing padding it requires, so the reference parse works
    // on a padded copy of the text.
    bool theirs = reference.parse(simdjson::padded_string(text)).error() == simdjson::SUCCESS;
    // ASSERT stops at the first disagreement and prints that mutant.
    ASSERT_EQ(ours, theirs) << text;
    accepted += ours;
  }
  EXPECT_GT(accepted, 100);  // the mutants include valid documents too
}

// Lines and columns start at 1, and columns count characters, not bytes. In the last case the
// backslash of \y comes after "[", a quote, two two-byte é, a quote, a comma, a space, a quote and
// x. That puts it at character 10 but byte 12.
TEST(JsonCheck, DescriptionNamesTheLineAndColumnOfTheFirstError) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{\"a\":\n  [1, 2,,]}", " at line 2 column 9"},
      {"[\"ok\",\n\"bad \\q\"]", " at line 2 column 6"},
      {"\n\n  [\"\xC3\xA9\xFF\"]", " at line 3 column 6"},
      {"[\"a\",\n \"b\x01\"]", " at line 2 column 4"},
      {"[1]\n ]", " at line 2 column 2"},
      {"\xEF\xBB\xBF{}", " at line 1 column 1"},
      {"", " at line 1 column 1"},
      {"[1,\n2", " at line 2 column 2"},
      {"[\"\xC3\xA9\xC3\xA9\", \"x\\y\"]", " at line 1 column 10"},  // columns count characters
  };
  for (const auto& [text, where] : cases) {
    auto error = json_error(text);
    ASSERT_TRUE(error.has_value()) << text;
    EXPECT_TRUE(error->ends_with(where)) << "[" << text << "] gave: " << *error;
    // Beyond the position suffix, the description must carry more than five bytes of message.
    EXPECT_GT(error->size(), std::string(where).size() + 5) << *error;  // a message comes first
  }
}

// Content after a complete value is named, where it begins, whatever the value.
TEST(JsonCheck, ContentAfterACompleteValueIsNamedWhereItBegins) {
  // The expected messages name what follows the value. Numbers appear as number `2` and other runs
  // of bytes are quoted. An opening brace, bracket or quote is named object, array or string.
  // Control bytes are named generically. The column always points at where the extra content
  // begins. In the long case the quoted run is shortened and drops the é that follows the nineteen
  // letters.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"1 2", "Unexpected number `2` after the JSON value at line 1 column 3"},
      {"true false", "Unexpected `false` after the JSON value at line 1 column 6"},
      {"null x", "Unexpected `x` after the JSON value at line 1 column 6"},
      {"[1] x", "Unexpected `x` after the JSON value at line 1 column 5"},
      {"[1]]", "Unexpected `]` after the JSON value at line 1 column 4"},
      {"{}\n\n  ,", "Unexpected `,` after the JSON value at line 3 column 3"},
      {"{\"a\":\"]\"} -5", "Unexpected number `-5` after the JSON value at line 1 column 11"},
      {"\"a\\\"b\" {}", "Unexpected object after the JSON value at line 1 column 8"},
      {"[1] [2]", "Unexpected array after the JSON value at line 1 column 5"},
      {"1 \"x", "Unexpected string after the JSON value at line 1 column 3"},
      {"[1] \xC3\xA9t\xC3\xA9", "Unexpected `\xC3\xA9t\xC3\xA9` after the JSON value at line 1 column 5"},
      {"0 abcdefghijklmnopqrs\xC3\xA9", "Unexpected `abcdefghijklmnopqrs` after the JSON value at line 1 column 3"},
      {"[1] \x01", "Unexpected control character after the JSON value at line 1 column 5"},
  };
  // Comparing the optional result with a string also fails when no error is reported.
  for (const auto& [text, expected] : cases) EXPECT_EQ(json_error(text), expected) << text;
  // An error inside the first value, or a text that is not UTF-8, keeps its own description.
  EXPECT_FALSE(json_error("[}] x")->starts_with("Unexpected")) << *json_error("[}] x");
  // A text that is not UTF-8 is reported as such, even though a complete value comes first.
  EXPECT_TRUE(json_error("[1] \xFF")->starts_with("The input is not valid UTF-8")) << *json_error("[1] \xFF");
}

// In 128 nested arrays the 128th "[" sits at column 128. The error points there, not at the 0 or
// the closing brackets.
TEST(JsonCheck, DepthLimitIsReportedAtTheLevelThatOpensTooDeep) {
  auto error = json_error(nested(128, '[', ']'));
  ASSERT_TRUE(error.has_value());
  EXPECT_TRUE(error->ends_with(" at line 1 column 128")) << *error;
}

// The two strings hold the same bytes. The padded one only asks reserve for json_padding spare
// bytes beyond the text, and the answer must not depend on that spare capacity.
TEST(JsonCheck, PaddedAndUnpaddedTextsGiveTheSameAnswer) {
  for (std::string text : {"[1,2]", "[1,", "{\"a\":\"\\ud800\"}", "\"x\"", "7", "null ", "nullx"}) {
    std::string padded;
    padded.reserve(text.size() + json_padding);
    padded = text;
    EXPECT_EQ(json_error(text), json_error(padded)) << text;
  }
}

// A fault is the offset and byte length of the first bad sequence. The truncated "\xE2\x82" counts
// both bytes present, so it has length 2. An overlong form, a raw surrogate, a value above
// U+10FFFF, or a lead byte followed by a non-continuation byte such as "(" each fault at one byte.
TEST(Utf8, FaultsAndLossyText) {
  EXPECT_FALSE(first_utf8_fault("plain \xC3\xA9 \xF0\x9F\x98\x80").has_value());
  const std::vector<std::tuple<std::string, std::size_t, std::size_t>> faults = {
      {"a\xFF", 1, 1},        {"ab\xC3", 2, 1},           {"\xE2\x82", 0, 2},     {"\xC0\xAF", 0, 1},
      {"\xED\xA0\x80", 0, 1}, {"\xF4\x90\x80\x80", 0, 1}, {"x\xE2\x28\xA1", 1, 1}};
  for (const auto& [text, offset, length] : faults) {
    auto fault = first_utf8_fault(text);
    ASSERT_TRUE(fault.has_value()) << text;
    EXPECT_EQ(fault->offset, offset) << text;
    EXPECT_EQ(fault->length, length) << text;
    EXPECT_FALSE(is_valid_utf8(text));
  }
  // Each faulty sequence becomes one U+FFFD (EF BF BD). The two-byte truncated "\xE2\x82"
  // therefore yields a single replacement, not two.
  EXPECT_EQ(utf8_lossy("a\xFF"
                       "b\xE2\x82"),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
}

}  // namespace
}  // namespace kestrune::test
