// Unit tests of the links' colour scale as the editor page posts it: which
// scale line the working image keeps, where a changed one goes, and the
// hidden field that carries it (none for a map without a scale line).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/frame.h"
#include "editor/link_scale.h"

namespace {

// The table mixes slot lines with two scale lines and an agent line. Every expected output below
// holds only the scale and agent lines, in file order, so merge() hands back the links' lines and
// leaves the href and snmp lines out.
const std::vector<std::string> kTable = {
    "href0,index.html",
    "scale,0 #fff,50 red",
    "agent,10.0.0.1,2c",
    "snmp0,a,1.3.6.1.2.1.1.3.0,,",
    "scale,0 #000,50 blue",
};

// A valid scale text of |length| characters (at least 18): one band and
// the over colour again and again, the last name padded with letters.
std::string long_scale(size_t length) {
  // For 1017, 1011 characters remain after the band. 111 copies of ",over red" bring that down to
  // 12, ",over " to 6, and six letters fill it. Because the loop stops below 18, the last name
  // always gets between 3 and 11 letters.
  std::string text = "0 #000";
  while (length - text.size() >= 18) text += ",over red";
  text += ",over ";
  text.append(length - text.size(), 'r');
  return text;
}

TEST(LinkScale, MergeTakesThePostedScaleInPlaceOfTheFiles) {
  // Each case gives the file's table lines, the posted form fields, the expected Result and the
  // link lines merge() should leave.
  const struct {
    const char* what;
    std::vector<std::string> table;
    std::vector<std::string> fields;
    link_scale::Result result;
    std::vector<std::string> out;
  } cases[] = {
      {"nothing posted keeps every link line", kTable, {"v1=P,a,t,,1,1,,,,,x"}, link_scale::kKept,
       {"scale,0 #fff,50 red", "agent,10.0.0.1,2c", "scale,0 #000,50 blue"}},
      {"the same as the last line keeps them", kTable, {"linkscale=0 #000,50 blue"}, link_scale::kKept,
       {"scale,0 #fff,50 red", "agent,10.0.0.1,2c", "scale,0 #000,50 blue"}},
      {"another goes where the first stood", kTable,
       {"linkscale=0 #111,90 red", "v1=x"}, link_scale::kChanged,
       {"scale,0 #111,90 red", "agent,10.0.0.1,2c"}},
      {"the last posted field wins", kTable,
       {"linkscale=0 #111", "linkscale=0 #222"}, link_scale::kChanged,
       {"scale,0 #222", "agent,10.0.0.1,2c"}},
      {"empty drops the scale lines", kTable, {"linkscale="}, link_scale::kRemoved,
       {"agent,10.0.0.1,2c"}},
      {"malformed keeps the file's", kTable, {"linkscale=50 red,10 blue"}, link_scale::kBadScale,
       {"scale,0 #fff,50 red", "agent,10.0.0.1,2c", "scale,0 #000,50 blue"}},
      {"a colour that leaves its style is refused", kTable,
       {"linkscale=0 red;background:url(x)"}, link_scale::kBadScale,
       {"scale,0 #fff,50 red", "agent,10.0.0.1,2c", "scale,0 #000,50 blue"}},
      {"a line longer than the viewer reads is refused", {"scale,0 #fff"},
       {"linkscale=" + long_scale(1018)}, link_scale::kBadScale, {"scale,0 #fff"}},
      {"the longest line the viewer reads is taken", {"scale,0 #fff"},
       {"linkscale=" + long_scale(1017)}, link_scale::kChanged, {"scale," + long_scale(1017)}},
      {"a map without one gets it at the end", {"href0,x", "agent,h,1"},
       {"linkscale=0 #fff"}, link_scale::kChanged, {"agent,h,1", "scale,0 #fff"}},
      {"empty for a map without one changes nothing", {"href0,x"}, {"linkscale="},
       link_scale::kKept, {}},
      {"a field of another name is no scale", kTable, {"linkscales=0 #fff", "scale=0 #fff"},
       link_scale::kKept,
       {"scale,0 #fff,50 red", "agent,10.0.0.1,2c", "scale,0 #000,50 blue"}},
  };
  // A scale line of "scale," plus 1018 characters (1024 in all) is refused, while 1023 is taken.
  // An empty posted scale removes scale lines only when the file has one. Only a field named
  // exactly linkscale counts.
  for (const auto& c : cases) {
    std::vector<std::string> out;
    std::string why;
    // out and why are new in each round, so no case's output carries over into the next.
    EXPECT_EQ(c.result, link_scale::merge(c.table, c.fields, &out, &why)) << c.what;
    EXPECT_EQ(c.out, out) << c.what;
    // why is filled exactly when the scale is refused; kept, changed and removed results leave it
    // empty.
    EXPECT_EQ(c.result == link_scale::kBadScale, !why.empty()) << c.what;
  }
}

// What write_field() writes.
std::string field_of(const std::vector<std::string>& link_lines) {
  // open_memstream() grows a malloc'd buffer and stores its address and length in text and size.
  char* text = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  std::FILE* was = frame::output();
  // write_field() writes to whatever frame output is set, so the memory stream takes its place and
  // the previous output is put back afterwards.
  frame::set_output(out);
  link_scale::write_field(link_lines);
  frame::set_output(was);
  // The frame lets go of the stream before it is closed. text and size are final only after fflush
  // or fclose, so the string is copied after this and the buffer freed here.
  std::fclose(out);
  std::string written(text, size);
  std::free(text);
  return written;
}

TEST(LinkScale, FieldCarriesTheScaleInUseAndNothingWithoutOne) {
  // No lines, or lines without a scale, give no field at all.
  EXPECT_EQ("", field_of({}));
  EXPECT_EQ("", field_of({"agent,h,2c"}));
  // With two scale lines the field carries the last one.
  EXPECT_EQ("<input type=\"hidden\" name=\"linkscale\" value=\"0 #000,50 blue\">\n",
            field_of({"scale,0 #fff", "agent,h,2c", "scale,0 #000,50 blue"}));
  // The map author's text goes back as an attribute value, escaped.
  EXPECT_EQ("<input type=\"hidden\" name=\"linkscale\" value=\"0 &quot;x&quot;\">\n",
            field_of({"scale,0 \"x\""}));
  // An empty scale line still yields a field, with an empty value.
  EXPECT_EQ("<input type=\"hidden\" name=\"linkscale\" value=\"\">\n", field_of({"scale,"}));
  std::string text;
  // The name must start the field: linkscale= after another name is no posted scale.
  EXPECT_FALSE(link_scale::posted_scale({"v1=linkscale=x"}, &text));
  // A present but empty field counts as posted, which lets merge() tell an empty scale, which
  // removes, from none at all.
  EXPECT_TRUE(link_scale::posted_scale({"linkscale="}, &text));
  EXPECT_EQ("", text);
}

}  // namespace
