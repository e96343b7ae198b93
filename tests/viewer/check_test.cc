// The monitoring check's plugin line: element labels and reasons never break
// the line or start its performance data early.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "viewer/check.h"

namespace {

TEST(CheckLine, ElementLabels) {
  struct Case {
    std::string name;
    int number;
    std::string label;
  };
  const std::vector<Case> cases = {
      {"core-cpu", 3, "core-cpu"},
      {"", 7, "x7"},
      {"a|b", 1, "a_b"},
      {"tab\there", 1, "tab_here"},
      {std::string("nul\0in", 6), 1, "nul_in"},
  };
  for (const Case& c : cases) {
    mapfile::Element element;
    element.name = c.name;
    EXPECT_EQ(c.label, check::element_label(element, c.number)) << c.label;
  }
}

TEST(CheckLine, VerdictLines) {
  check::Verdict none;
  EXPECT_EQ("KORVADEX OK - 0 of 0 tests pass | failing=0;;;0;0 tests=0",
            check::verdict_line(none));
  check::Verdict one;
  one.tests = 14;
  one.failing = 2;
  one.names = {"core-cpu", "north-uplink"};
  EXPECT_EQ("KORVADEX CRITICAL - 2 of 14 tests failing: core-cpu, north-uplink"
            " | failing=2;;;0;14 tests=14",
            check::verdict_line(one));
}

TEST(CheckLine, SinceLinesForFailingTestsWithAKnownChange) {
  check::Verdict verdict;
  verdict.tests = 3;
  verdict.failing = 3;
  verdict.names = {"core-cpu", "North", "x3"};
  // 2026-12-08 14:02:59 UTC; a summary's change is not known.
  verdict.since = {1796738579, 0, 86400};
  EXPECT_EQ("core-cpu: failing since 2026-12-08 14:02 UTC\n"
            "x3: failing since 1970-01-02 00:00 UTC\n",
            check::since_lines(verdict));
  verdict.since = {0, 0, 0};
  EXPECT_EQ("", check::since_lines(verdict));
}

TEST(CheckLine, UnknownReasonsAreOnePlainLine) {
  EXPECT_EQ("KORVADEX UNKNOWN - Neither a nor b were found in /x/. Exiting",
            check::unknown_line("Neither a<br>\nnor b<br>\n were found in "
                                "/x/. Exiting\n"));
  EXPECT_EQ("KORVADEX UNKNOWN - page 'a_b' not found",
            check::unknown_line("page 'a|b' not found\r\n"));
}

}  // namespace
