// Tests of the request words and the URL decoder under both rules for a
// bad "%".
#include "common/words.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Runs request_words with the given QUERY_STRING (nullptr: unset).
std::vector<std::string> words_for(const char* query,
                                   std::vector<std::string> args) {
  if (query) setenv("QUERY_STRING", query, 1); else unsetenv("QUERY_STRING");
  std::vector<char*> argv;
  std::string program = "korvadex";
  argv.push_back(program.data());
  for (std::string& a : args) argv.push_back(a.data());
  std::vector<std::string> words =
      words::request_words(static_cast<int>(argv.size()), argv.data());
  unsetenv("QUERY_STRING");
  return words;
}

TEST(RequestWords, FromQueryStringOrArguments) {
  using V = std::vector<std::string>;
  EXPECT_EQ((V{"plan", "Home"}), words_for(nullptr, {"plan", "Home"}));
  EXPECT_EQ((V{}), words_for(nullptr, {}));
  // Under a web server the arguments are ignored.
  EXPECT_EQ((V{"plan", "Home"}), words_for("plan+Home", {"pl\\an"}));
  EXPECT_EQ((V{"my map", "a+b"}), words_for("my%20map+a%2Bb", {}));
  EXPECT_EQ((V{}), words_for("", {"plan"}));
  EXPECT_EQ((V{}), words_for("MapFile=x", {"plan"}));
  EXPECT_EQ((V{"plan", "", ""}), words_for("plan++", {}));
  // A broken escape stays as it stands.
  EXPECT_EQ((V{"100%", "%zz"}), words_for("100%+%zz", {}));
}

TEST(UrlDecode, TheTwoRulesForABadPercent) {
  struct Case {
    std::string raw;
    std::string kept;     // query words
    std::string as_zero;  // form bodies
  } cases[] = {
      {"a%41b+c", "aAb c", "aAb c"},
      {"%2b%2B%fF", "++\xff", "++\xff"},
      {"%7z", "%7z", "p"},  // z counts as 0
      {"%g1", "%g1", std::string(1, '\x01')},
      {"%zz", "%zz", std::string(1, '\0')},
      {"a%", "a%", "a%"},  // too short: stays under both rules
      {"a%4", "a%4", "a%4"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.kept, words::url_decode(c.raw, words::kKeepBadPercent)) << c.raw;
    EXPECT_EQ(c.as_zero, words::url_decode(c.raw, words::kBadDigitIsZero)) << c.raw;
  }
}

TEST(UrlDecode, SplitsAtRawSeparatorsOnly) {
  using V = std::vector<std::string>;
  EXPECT_EQ((V{""}), words::url_decode_split("", '&', words::kBadDigitIsZero));
  EXPECT_EQ((V{"a&b=c", "x", ""}),
            words::url_decode_split("a%26b%3Dc&x&", '&', words::kBadDigitIsZero));
  // Under the form rule a "%" takes the separator after it as a digit.
  EXPECT_EQ((V{"a\x0b" "c"}), words::url_decode_split("a%&bc", '&', words::kBadDigitIsZero));
  EXPECT_EQ((V{"a%", "bc"}), words::url_decode_split("a%&bc", '&', words::kKeepBadPercent));
}

}  // namespace
