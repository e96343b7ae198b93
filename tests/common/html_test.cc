// Tests of escaping where text meets a page.
#include "common/html.h"

#include <gtest/gtest.h>

#include <string>

#include "common/words.h"

namespace {

TEST(Html, EscapesValuesForTheirPlace) {
  const struct {
    std::string text;
    std::string attribute;
    std::string script;
    std::string test_part;
  } cases[] = {
      {"plain, text", "plain, text", "plain, text", "plain, text"},
      {"<font color=\"red\">a&amp;b</font>", "<font color=&quot;red&quot;>a&amp;amp;b</font>",
       "<font color=\\\"red\\\">a&amp;b<\\/font>", "<font color=\"red\">a&amp;b<\\/font>"},
      {"a\\b", "a\\b", "a\\\\b", "a\\\\b"},
      // The tokenizer's backslash before a quote stays single.
      {"\\\"up\\\"eq", "\\&quot;up\\&quot;eq", "\\\\\\\"up\\\\\\\"eq", "\\\"up\\\"eq"},
      {"\\\\\"", "\\\\&quot;", "\\\\\\\\\\\"", "\\\\\\\""},
      // A line break stays inside the string literal.
      {"a\nb\rc", "a\nb\rc", "a\\nb\\rc", "a\\nb\\rc"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(html::attribute_value(c.text), c.attribute) << c.text;
    EXPECT_EQ(html::script_string(c.text), c.script) << c.text;
    EXPECT_EQ(html::script_test_part(c.text), c.test_part) << c.text;
  }
}

TEST(Html, PageTextHoldsNoMarkupAndNoNul) {
  EXPECT_EQ(html::escape_text("<a href='x'>&\"</a>"),
            "&lt;a href=&#39;x&#39;&gt;&amp;&quot;&lt;/a&gt;");
  // A page word "ho%00me" decodes to a NUL, which no page may hold.
  EXPECT_EQ(html::escape_text(std::string("ho\0me\0", 6)), "ho&#xFFFD;me&#xFFFD;");
  EXPECT_EQ(html::escape_text("caf\xc3\xa9"), "caf\xc3\xa9");
}

TEST(Html, QueryWordsKeepPlusSignsInsideTheWord) {
  EXPECT_EQ(html::query_word("Home"), "Home");
  EXPECT_EQ(html::query_word("A+B & C"), "A%2BB%20%26%20C");
  EXPECT_EQ(html::query_word("x.y_z-1~,2"), "x.y_z-1~,2");
  EXPECT_EQ(html::query_word("50%#?\xc3\xa9"), "50%25%23%3F%C3%A9");
  EXPECT_EQ(words::url_decode(html::query_word("A+B & C%"), words::kKeepBadPercent), "A+B & C%");
}

}  // namespace
