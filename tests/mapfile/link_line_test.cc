// Tests of the link, legend, scale and agent lines: literal lines read,
// written back and compared exactly, and the errors of malformed ones.
#include "mapfile/link_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "mapfile/page.h"

namespace {

using link_line::Error;

// Lines the writer makes: each reads and writes back unchanged.
TEST(LinkLine, CanonicalLinesReadBackUnchanged) {
  // Field order: name, link, from end, to end, interface index, interface name, width, label,
  // bandwidth, agent, community. The community keeps its commas, so the third line's community is
  // public,with,commas.
  const char* const lines[] = {
      "core-north,link,core,north,3,ge-0/0/3,8,rate+percent,1G/500M,"
      "127.0.0.1:1161,demo",
      "p,link,@10:20,@300:40,,,,,,,",
      "a,link,router one,@0:0,12,,,percent+middle,,10.0.0.1,public,with,commas",
      "b,link,x,y,2147483647,eth0,1,rate,2500000,udp6:[::1]:161,",
  };
  for (const char* line : lines) {
    link_line::Link link;
    // The text parser and the element path through split_element() must agree: both read the line
    // and both format it back byte for byte.
    ASSERT_EQ(link_line::kOk, link_line::parse_link_text(line, &link)) << line;
    EXPECT_EQ(line, link_line::format_link(link));
    // Through the element split as the page reader does it.
    link_line::Link split;
    const mapfile::Element element = mapfile::split_element(line);
    EXPECT_TRUE(link_line::is_link(element));
    ASSERT_EQ(link_line::kOk, link_line::parse_link(element, &split)) << line;
    EXPECT_EQ(line, link_line::format_link(split));
  }
}

TEST(LinkLine, FieldsRead) {
  link_line::Link link;
  // LINK in capitals is accepted as the type word. An end starting with @ is a point given as
  // left:top; any other end names an element.
  ASSERT_EQ(link_line::kOk,
            link_line::parse_link_text(
                "up,LINK,core,@120:340,7,Gi0/1,,rate+middle,100M/20M,"
                "127.0.0.1:1161,com,munity",
                &link));
  EXPECT_EQ("up", link.name);
  EXPECT_FALSE(link.from.is_point);
  EXPECT_EQ("core", link.from.element);
  EXPECT_TRUE(link.to.is_point);
  EXPECT_EQ(120, link.to.left);
  EXPECT_EQ(340, link.to.top);
  EXPECT_EQ(7, link.if_index);
  EXPECT_EQ("Gi0/1", link.if_name);
  // An empty width field gives the default width.
  EXPECT_EQ(link_line::kDefaultWidth, link_line::width_px(link));
  EXPECT_TRUE(link.label.rate);
  EXPECT_FALSE(link.label.percent);
  EXPECT_TRUE(link.label.middle);
  double from_to = 0, to_from = 0;
  // The bandwidth field holds the from-to and to-from rates around a slash; 100M reads as 100e6
  // bits per second.
  link_line::bandwidths(link, &from_to, &to_from);
  EXPECT_EQ(100e6, from_to);
  EXPECT_EQ(20e6, to_from);
  EXPECT_EQ("127.0.0.1:1161", link.agent);
  // All text after the agent field is the community, commas included.
  EXPECT_EQ("com,munity", link.community);
  // A link that reaches only its ends has no interface: it is drawn, as
  // unknown, by the viewer.
  ASSERT_EQ(link_line::kOk, link_line::parse_link_text("n,link,a,b", &link));
  // The missing interface index reads as 0, and the writer pads the seven missing fields with
  // commas.
  EXPECT_EQ(0, link.if_index);
  EXPECT_EQ("n,link,a,b,,,,,,,", link_line::format_link(link));
}

TEST(LinkLine, MalformedLinesGiveTheirError) {
  // From these cases: an interface index is a whole number from 1 to 2147483647. Widths 0 and 41
  // are refused where 1 and 8 are read. A label is words joined by + with no empty word, and a
  // bandwidth needs a positive value on each side of the slash. An agent is required once an
  // interface index is set; lines without an index read without one.
  const struct {
    const char* line;
    Error error;
  } cases[] = {
      {"n,link,,b,1,,,,,h,c", link_line::kNoEnd},
      {"n,link,a", link_line::kNoEnd},
      {"n,link,@1,b,1,,,,,h,c", link_line::kBadPoint},
      {"n,link,@x:2,b,1,,,,,h,c", link_line::kBadPoint},
      {"n,link,a,@1:-2,1,,,,,h,c", link_line::kBadPoint},
      {"n,link,a,@1:999999,1,,,,,h,c", link_line::kBadPoint},
      {"n,link,a,b,0,,,,,h,c", link_line::kBadIfIndex},
      {"n,link,a,b,eth0,,,,,h,c", link_line::kBadIfIndex},
      {"n,link,a,b,2147483648,,,,,h,c", link_line::kBadIfIndex},
      {"n,link,a,b,-1,,,,,h,c", link_line::kBadIfIndex},
      {"n,link,a,b,1,,0,,,h,c", link_line::kBadWidth},
      {"n,link,a,b,1,,41,,,h,c", link_line::kBadWidth},
      {"n,link,a,b,1,,6px,,,h,c", link_line::kBadWidth},
      {"n,link,a,b,1,,,rates,,h,c", link_line::kBadLabel},
      {"n,link,a,b,1,,,rate+,,h,c", link_line::kBadLabel},
      {"n,link,a,b,1,,,,1X,h,c", link_line::kBadBandwidth},
      {"n,link,a,b,1,,,,0,h,c", link_line::kBadBandwidth},
      {"n,link,a,b,1,,,,1G/,h,c", link_line::kBadBandwidth},
      {"n,link,a,b,1,,,,99999T,h,c", link_line::kBadBandwidth},
      {"n,link,a,b,1,,,,,,c", link_line::kNoAgent},
  };
  for (const auto& c : cases) {
    link_line::Link link;
    EXPECT_EQ(c.error, link_line::parse_link_text(c.line, &link)) << c.line;
    // Every warning quotes the offending line and says it is ignored.
    const std::string warning = link_line::warning(c.line, c.error);
    EXPECT_NE(std::string::npos, warning.find(c.line));
    EXPECT_NE(std::string::npos, warning.find("ignored"));
  }
}

TEST(LinkLine, TypeWordsAreNoElementTypes) {
  // An older reader skips these lines: they are elements of no type.
  for (const char* line : {"n,link,a,b,1,,,,,h,c", "n,Link,a,b",
                           "l,legend,,10,20,,,,,Traffic"}) {
    // The link and legend words, in any case, give kNoType from split_element().
    EXPECT_EQ(mapfile::kNoType, mapfile::split_element(line).type_code) << line;
  }
  // is_legend() matches the type word in any letter case.
  EXPECT_TRUE(link_line::is_legend(mapfile::split_element("l,LEGEND,,1,2")));
  EXPECT_FALSE(link_line::is_link(mapfile::split_element("l,legend,,1,2")));
  // A lone l is no link.
  EXPECT_FALSE(link_line::is_link(mapfile::split_element("l,l,,1,2")));
}

TEST(LinkLine, BitsPerSecond) {
  // The suffixes k or K, M, G and T multiply by powers of a thousand. A sign, a blank before the
  // suffix, a second dot, a bare suffix, empty text and a zero value are refused.
  const struct {
    const char* text;
    bool ok;
    double bits;
  } cases[] = {
      {"1000", true, 1000},  {"1k", true, 1e3},     {"1K", true, 1e3},
      {"2.5M", true, 2.5e6}, {"10G", true, 1e10},   {"1T", true, 1e12},
      {"", false, 0},        {"M", false, 0},       {"1.2.3", false, 0},
      {"-1M", false, 0},     {"1 M", false, 0},     {"0.0", false, 0},
  };
  for (const auto& c : cases) {
    double bits = 0;
    EXPECT_EQ(c.ok, link_line::parse_bits(c.text, &bits)) << c.text;
    if (c.ok) {
      EXPECT_EQ(c.bits, bits) << c.text;
    }
  }
}

TEST(LinkScale, DefaultAndColours) {
  // The default has five bands starting at 0, 1, 40, 70 and 90 percent, then the over, down and
  // unknown colours, written in that order.
  const link_line::Scale scale = link_line::default_scale();
  const std::string written = link_line::format_scale(scale);
  EXPECT_EQ(
      "0 #7fb3d5,1 #2e9d4a,40 #c8c82a,70 #f0a020,90 #e02020,over #9b1fd1,"
      "down #303030,unknown #a0a0a0",
      written);
  // A percent takes the colour of the highest band whose start it reaches: 0.5 is below 1 and gets
  // the first band, 39.9 gets the 1 band. Exactly 100 still belongs to the 90 band, and only above
  // 100 does the over colour apply. A negative percent falls back to the first band.
  const struct {
    double percent;
    const char* colour;
  } cases[] = {{0, "#7fb3d5"},   {0.5, "#7fb3d5"}, {1, "#2e9d4a"},
               {39.9, "#2e9d4a"}, {40, "#c8c82a"}, {89, "#f0a020"},
               {95, "#e02020"},  {100, "#e02020"}, {100.1, "#9b1fd1"},
               {-3, "#7fb3d5"}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.colour, link_line::colour_for(scale, c.percent)) << c.percent;
  }
}

TEST(LinkScale, ReadAndWritten) {
  // Bands given in the text replace all of the default's bands, while over, down and unknown keep
  // the default colour unless named: "unknown #aaa,0 #fff" keeps one band. Band starts must rise
  // strictly and stay within 0 to 100, with a blank before the colour. #fff and #00ff00 are read,
  // #ff is not, and text that could leave a style value is refused. Seventeen bands are too many.
  const struct {
    const char* text;
    Error error;
    const char* written;  // nullptr: as read
  } cases[] = {
      {"0 #fff,50 green,over purple,down #333,unknown #aaa", link_line::kOk,
       nullptr},
      {"0 #fff,12.5 #00ff00,over #f0f,down #333,unknown #aaa", link_line::kOk,
       nullptr},
      // Missing colours keep the default's; the order is the writer's.
      {"unknown #aaa,0 #fff", link_line::kOk,
       "0 #fff,over #9b1fd1,down #303030,unknown #aaa"},
      {"", link_line::kOk,
       "0 #7fb3d5,1 #2e9d4a,40 #c8c82a,70 #f0a020,90 #e02020,over #9b1fd1,"
       "down #303030,unknown #a0a0a0"},
      {"0 #fff,0 #000", link_line::kBadBand, nullptr},
      {"50 #fff,10 #000", link_line::kBadBand, nullptr},
      {"101 #fff", link_line::kBadBand, nullptr},
      {"x #fff", link_line::kBadBand, nullptr},
      {"0#fff", link_line::kBadBand, nullptr},
      {"0 #ff", link_line::kBadColour, nullptr},
      {"0 red;x:y", link_line::kBadColour, nullptr},
      {"0 \"red\"", link_line::kBadColour, nullptr},
      {"0 a,1 a,2 a,3 a,4 a,5 a,6 a,7 a,8 a,9 a,10 a,11 a,12 a,13 a,14 a,"
       "15 a,16 a",
       link_line::kTooManyBands, nullptr},
  };
  for (const auto& c : cases) {
    link_line::Scale scale;
    ASSERT_EQ(c.error, link_line::parse_scale(c.text, &scale)) << c.text;
    // Only accepted texts are written back; a null written means the writer reproduces the text
    // exactly.
    if (c.error != link_line::kOk) continue;
    EXPECT_EQ(c.written ? c.written : c.text, link_line::format_scale(scale));
  }
}

TEST(LinkTable, AgentAndScaleLines) {
  // An agent line names a host and SNMP version 1 or 2c; version 3 and an empty host are errors.
  link_line::TableLines table;
  EXPECT_EQ(link_line::kOk,
            link_line::add_table_line("agent,127.0.0.1:1161,2c", &table));
  EXPECT_EQ(link_line::kOk, link_line::add_table_line("agent,old,1", &table));
  EXPECT_EQ(link_line::kBadVersion,
            link_line::add_table_line("agent,x,3", &table));
  EXPECT_EQ(link_line::kNoHost, link_line::add_table_line("agent,,1", &table));
  // A refused scale line leaves the table's scale as it was, so the default's first colour still
  // applies below.
  EXPECT_EQ(link_line::kBadColour,
            link_line::add_table_line("scale,0 x;y", &table));
  EXPECT_EQ(link_line::kVersion2c,
            link_line::version_of(table, "127.0.0.1:1161"));
  EXPECT_EQ(link_line::kVersion1, link_line::version_of(table, "old"));
  // A host without an agent line falls back to the library's own version.
  EXPECT_EQ(link_line::kLibraryVersion, link_line::version_of(table, "x"));
  EXPECT_EQ("#7fb3d5", link_line::colour_for(table.scale, 0));
  EXPECT_EQ(link_line::kOk,
            link_line::add_table_line("scale,0 #123456", &table));
  EXPECT_EQ("#123456", link_line::colour_for(table.scale, 0));
  EXPECT_EQ("h,2c", link_line::format_agent("h", link_line::kVersion2c));
  EXPECT_EQ("h,1", link_line::format_agent("h", link_line::kVersion1));
  // is_link_table_line() needs the exact word scale or agent followed by a comma.
  EXPECT_TRUE(link_line::is_link_table_line("scale,0 #fff"));
  EXPECT_TRUE(link_line::is_link_table_line("agent,h,1"));
  EXPECT_FALSE(link_line::is_link_table_line("scale"));
  EXPECT_FALSE(link_line::is_link_table_line("scales,x"));
  EXPECT_FALSE(link_line::is_link_table_line("href1,x"));
}

// The table section keeps scale and agent lines for the links, in order;
// the editor's reading warns about a malformed one, not about good ones.
TEST(LinkTable, TableSectionKeepsTheLines) {
  mapfile::SlotTable table;
  std::string warnings;
  // Scale and agent lines take no slot, so add_table_line() returns -1, and a good line reports
  // nothing.
  EXPECT_EQ(-1, mapfile::add_table_line("scale,0 #fff", mapfile::kReport,
                                        &table, &warnings));
  EXPECT_EQ("", warnings);
  // An agent line of version 4 is reported, yet it is still kept in link_lines, as the size of 3
  // below shows.
  mapfile::add_table_line("agent,h,4", mapfile::kReport, &table, &warnings);
  EXPECT_EQ("agent,h,4 - an agent's SNMP version is 1 or 2c - ignored\n",
            warnings);
  // Silent mode takes a null warnings pointer.
  mapfile::add_table_line("agent,h,2c", mapfile::kSilent, &table, nullptr);
  ASSERT_EQ(3u, table.link_lines.size());
  EXPECT_EQ("scale,0 #fff", table.link_lines[0]);
  EXPECT_EQ("agent,h,2c", table.link_lines[2]);
  // Slot 0 stays empty: link lines never define a slot.
  EXPECT_EQ(mapfile::kSlotEmpty, table.slots[0].state);
}

}  // namespace
