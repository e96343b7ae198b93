// Formatting into a string: texts that fit the short buffer and longer
// ones come out whole.
#include <string>

#include <gtest/gtest.h>

#include "common/str.h"

namespace {

TEST(StrFormat, ShortAndLongTexts) {
  EXPECT_EQ("", str::format("%s", ""));
  EXPECT_EQ("12 ab 0.50", str::format("%d %s %.2f", 12, "ab", 0.5));
  for (size_t length : {254u, 255u, 256u, 257u, 5000u}) {
    const std::string text(length, 'x');
    const std::string out = str::format("<%s>", text.c_str());
    EXPECT_EQ(length + 2, out.size()) << length;
    EXPECT_EQ("<" + text + ">", out) << length;
  }
}

}  // namespace
