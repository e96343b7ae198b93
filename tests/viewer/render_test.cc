// Unit tests of link targets and element blocks.
#include "viewer/render.h"

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/cgi_frame.h"

namespace {

// Pairs an element line with the target that render::link_target() must return for it against the
// table built below.
struct LinkCase {
  std::string element;  // the text after "P,"
  std::string target;
};

TEST(LinkTarget, Table) {
  mapfile::SlotTable table;
  for (const char* line :
       {"href1,http://x/%s.html?%s", "href2,plain.html", "href3,100%",
        "snmp4,http://l/%s,1.3.6.1.2.1.1.3.0,p.gif,f.gif",
        "snmp5,http://fixed,1.3.6.1.2.1.1.3.0,%s.gif,f.gif"}) {
    mapfile::add_table_line(line, mapfile::kSilent, &table, nullptr);
  }
  const std::vector<LinkCase> cases = {
      {"N,T,1,,,,,,,text", "http://x/N.html?%s"},
      {"N,T,2,,,,,,,text", "plain.html"},
      {"N,T,3,,,,,,,text", "100%"},
      {"N,B,1,,,,,,,label", "http://x/N.html?%s"},
      {"N,T,9,,,,,,,fallback", "fallback"},
      {"N,I,-1,,,,,,,img.png", "img.png"},
      {"N,T,103,,,,,,,text", "http://l/N"},
      {"N,C,2,,,,,,,a.gif,b.gif", "plain.html"},
      {"N,C,50,,,,,,,a.gif,b.gif", "a.gif,b.gif"},
      {"agent,S,4,,,,,,,community", "http://l/agent"},
      {"agent,V,4,,,,,,,community", "http://l/agent"},
      // The placeholder sits in the pass image, not in the link.
      {"agent,S,5,,,,,,,community", "http://fixed"},
      // Unusable slots: the community is never the target.
      {"agent,S,9,,,,,,,community", ""},
      {"agent,V,-2,,,,,,,community", ""},
      {"agent,V,120,,,,,,,community", ""},
  };
  // Each failure is reported with its element line.
  for (const LinkCase& c : cases) {
    mapfile::Element element = mapfile::split_element(c.element);
    EXPECT_EQ(c.target, render::link_target(element, table)) << c.element;
  }
}

// Captures what write_element() writes for one element line.
std::string block_of(const std::string& text) {
  // The table is empty and the answers hold one element at index 0; the number starts at 7, so
  // every written block has the id "x7".
  mapfile::SlotTable table;
  std::FILE* out = std::tmpfile();
  frame::set_output(out);
  int number = 7;
  evaluation::PageAnswers answers;
  answers.elements.resize(1);
  render::write_element(mapfile::split_element(text), table, &answers, 0,
                        &number);
  // The output is detached before the file is read back and closed.
  frame::set_output(nullptr);
  // Writing left the position at the end, so reading starts over from the beginning.
  std::rewind(out);
  std::string block;
  int c;
  while ((c = std::getc(out)) != EOF) block.push_back(static_cast<char>(c));
  std::fclose(out);
  return block;
}

// Width "abc" and height "-5" still appear in the div style, while the img width and height
// attributes appear only for "12abc" and "3".
TEST(WriteElement, ImageSizeAttributesOnlyAboveZero) {
  EXPECT_EQ(
      "<div id=\"x7\" style=\"position:absolute;width:abcpx;height:-5px\">\n"
      "<table border=\"0\" cellpadding=\"0\" cellspacing=\"0\"><tr><td>"
      "<img border=\"0\" alt=\"P\" src=\"p.png\"></td></tr></table></div>\n",
      block_of("P,i,,,,abc,-5,,,p.png"));
  EXPECT_EQ(
      "<div id=\"x7\" style=\"position:absolute;width:12abcpx;height:3px\">\n"
      "<table border=\"0\" cellpadding=\"0\" cellspacing=\"0\"><tr><td>"
      "<img border=\"0\" alt=\"P\" width=\"12abcpx\" height=\"3px\" "
      "src=\"p.png\"></td></tr></table></div>\n",
      block_of("P,i,,,,12abc,3,,,p.png"));
}

// An unknown type "z" and a "C" line without a slot number both write nothing.
TEST(WriteElement, UnknownTypeTakesNoNumber) {
  EXPECT_EQ("", block_of("P,z,,1,1,,,,,text"));
  EXPECT_EQ("", block_of("P,C,,1,1,,,,,no index"));
}

TEST(WriteElement, TextIsWrittenByteForByte) {
  using namespace std::string_literals;
  // The s literals keep the embedded NUL, and "<&>" comes out unescaped.
  EXPECT_EQ("<div id=\"x7\" style=\"position:absolute\">\na\0b<&></div>\n"s,
            block_of("P,t,,,,,,,,a\0b<&>"s));
}

}  // namespace
