// Unit tests of the wall presentation's words: the refresh it takes, what a
// test expects and which condition failed, the reasons, the tooltip's
// lines, a summary's count (offline: every question fails unsent), the
// problems of error pages, and the index's maps and pages.
#include "viewer/wall.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "viewer/evaluation.h"
#include "viewer/snmpquery.h"

namespace {

// The SNMP test of a table line's text after "snmpN,".
mapfile::SnmpTest test_of(const std::string& text) {
  mapfile::SnmpTest test;
  mapfile::parse_snmp_test(text, &test);
  return test;
}

// Empty, zero, negative and non-numeric fields fall back to the default; "90000" and a number past
// an int both give the maximum, so the maximum lies below 90000; a leading space is still read as
// the number.
TEST(WallRefresh, Table) {
  const struct {
    std::string field;
    int seconds;
  } cases[] = {
      {"30", 30}, {"1", 1},   {"", wall::kDefaultRefreshSeconds},
      {"0", wall::kDefaultRefreshSeconds},
      {"-5", wall::kDefaultRefreshSeconds},
      {"abc", wall::kDefaultRefreshSeconds},
      {"90000", wall::kMaxRefreshSeconds},
      {"99999999999", wall::kMaxRefreshSeconds},
      {" 12", 12},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.seconds, wall::refresh_seconds(c.field)) << c.field;
  }
}

// Each test text puts the limit first and the object last, so ",90 > oid" reads as "a value < 90":
// the expected text turns the operator round, and the failed text names the first bound the value
// breaks (-1 against ">= 0 and < 90" fails ">= 0") and is empty when the value passes.
TEST(WallConditions, ExpectedAndFailed) {
  const struct {
    std::string test;   // after "snmpN,"
    std::string value;  // what came back
    std::string expected;
    std::string failed;
  } cases[] = {
      {",90 > .1.3.6.1.2.1.1.3.0,p,f", "94", "a value < 90", "94 is not < 90"},
      {",90 > .1.3.6.1.2.1.1.3.0,p,f", "12", "a value < 90", ""},
      {",0 <= 90 > .1.3.6.1.2.1.1.3.0,p,f", "-1", "a value >= 0 and < 90",
       "-1 is not >= 0"},
      {",0 < 40 > .1.3.6.1.2.1.1.3.0,p,f", "40", "a value > 0 and < 40",
       "40 is not < 40"},
      {",35 >= .1.3.6.1.2.1.1.3.0,p,f", "36", "a value <= 35", "36 is not <= 35"},
      {",5 = .1.3.6.1.2.1.1.3.0,p,f", "6", "a value = 5", "6 is not = 5"},
      {",5 != .1.3.6.1.2.1.1.3.0,p,f", "5", "a value != 5", "5 is not != 5"},
      {",\"up\" eq .1.3.6.1.2.1.1.3.0,p,f", "down", "the text \"up\"",
       "\"down\" is not \"up\""},
      {",\"\" neq .1.3.6.1.2.1.1.3.0,p,f", "", "not the text \"\"",
       "\"\" is the text it must not be"},
      {",1 < \"x\" neq .1.3.6.1.2.1.1.3.0,p,f", "x",
       "a value > 1 and not the text \"x\"", "x is not > 1"},
      {",.1.3.6.1.2.1.1.3.0,p,f", "anything", "", ""},
  };
  for (const auto& c : cases) {
    const mapfile::SnmpTest test = test_of(c.test);
    EXPECT_EQ(c.expected, wall::expected_text(test)) << c.test;
    EXPECT_EQ(c.failed, wall::failed_condition(test, c.value)) << c.test;
  }
  // A display form's value is judged whole and named as the form shows it.
  const mapfile::SnmpTest pct = test_of(",40 > .1.3.6.1.2.1.1.3.0.pct100,p,f");
  // The value of a ".pct100" form is compared as the whole number that came back and named by its
  // shown text, so 41.200000000000003 fails "< 40" as "41.2%".
  EXPECT_EQ("41.2% is not < 40", wall::failed_condition(pct, "41.200000000000003", "41.2%"));
  // The reverse: a value shown rounded up to "40%" still passes "< 40", since the unrounded number
  // is compared.
  EXPECT_EQ("", wall::failed_condition(pct, "39.999999999999993", "40%"));
}

TEST(WallReasons, EveryReasonHasWords) {
  // The library's defaults (offline: no configuration read) wait 6 s.
  snmpquery::set_offline(true);
  EXPECT_EQ("no answer within 6 s (agent down, wrong address or wrong community)",
            wall::reason_text(snmpquery::kReasonNoAnswer));
  // Offline is switched off again at once so that the other reasons, and later tests, are read as
  // usual.
  snmpquery::set_offline(false);
  EXPECT_EQ("no such object on the agent",
            wall::reason_text(snmpquery::kReasonNoSuchObject));
  EXPECT_EQ("SNMPv3 authentication failed",
            wall::reason_text(snmpquery::kReasonAuthentication));
  EXPECT_NE("", wall::reason_text(snmpquery::kReasonAgentError));
  EXPECT_NE("", wall::reason_text(snmpquery::kReasonNotSent));
  // A reason this build does not know still reads as words.
  EXPECT_NE("", wall::reason_text(static_cast<snmpquery::QueryReason>(99)));
}

// The lines come in a fixed order (state and reason, agent, object, expected, got, since); an
// empty field leaves out its line.
TEST(WallTooltip, LinesInOrderAndSince) {
  wall::Explanation e;
  e.up = false;
  e.reason = "94 is not < 90";
  e.agent = "10.0.0.1";
  e.object = ".1.3.6.1.2.1.1.3.0";
  e.expected = "a value < 90";
  e.got = "94";
  EXPECT_EQ("down: 94 is not < 90\nagent: 10.0.0.1\nobject: .1.3.6.1.2.1.1.3.0\n"
            "expected: a value < 90\ngot: 94",
            wall::tooltip_text(e));
  e.since = "14:02";
  e.up = true;
  // With expected cleared its line goes, and the "since" line set above now ends the text.
  e.expected.clear();
  EXPECT_EQ("up: 94 is not < 90\nagent: 10.0.0.1\nobject: .1.3.6.1.2.1.1.3.0\n"
            "got: 94\nsince: 14:02",
            wall::tooltip_text(e));
}

TEST(WallSummary, CountsAndNamesFailures) {
  // Offline, every question fails as not sent, so each agent in the cases below is a failing test.
  snmpquery::set_offline(true);
  const mapfile::SnmpTest test = test_of(",.1.3.6.1.2.1.1.3.0,p,f");
  const mapfile::SnmpTest no_oid = test_of(",1 <,p,f");
  const struct {
    std::vector<std::string> agents;  // "-": a test without record
    // A default-constructed Question stands for a page too deep to read and is counted as one more
    // failing test.
    bool deep;                        // one more: a page too deep to read
    std::string reason;
  } cases[] = {
      {{}, false, "no tests on page North"},
      {{"a1", "a2"}, false,
       "2 of 2 tests on page North fail: a1 .1.3.6.1.2.1.1.3.0 (the request "
       "could not be sent (unknown agent address or no SNMP library)); a2 "
       ".1.3.6.1.2.1.1.3.0 (the request could not be sent (unknown agent "
       "address or no SNMP library))"},
      {{"-"}, true,
       "2 of 2 tests on page North fail: - (no SNMP test of this number in "
       "the map's table); a page too deep to be read"},
      {{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}, false, ""},
  };
  for (const auto& c : cases) {
    std::vector<evaluation::Question> tests;
    for (const std::string& agent : c.agents) {
      tests.push_back(evaluation::start_question(
          agent, "secret", agent == "-" ? nullptr : &test));
    }
    if (c.deep) tests.push_back(evaluation::Question());
    const wall::Explanation e = wall::explain_summary("North", tests);
    // Every question fails here, so the summary is up only when there are no tests at all.
    EXPECT_EQ(tests.empty(), e.up);
    if (!c.reason.empty()) {
      EXPECT_EQ(c.reason, e.reason);
    } else {
      // Past eight the rest are counted, not named.
      EXPECT_EQ(0u, e.reason.find("10 of 10 tests on page North fail: 1 "));
      EXPECT_NE(std::string::npos, e.reason.find("; and 2 more"));
      // Ten failures: the names stop after eight, so the ninth agent's " 9 .1" never appears and
      // the last two are counted.
      EXPECT_EQ(std::string::npos, e.reason.find(" 9 .1"));
    }
    // The community handed to start_question must never reach the tooltip.
    EXPECT_EQ(std::string::npos, wall::tooltip_text(e).find("secret"));
  }
  // A test whose record names no object says so.
  const evaluation::Question unsendable =
      evaluation::start_question("a", "secret", &no_oid);
  EXPECT_EQ("the SNMP test names no object to ask",
            wall::explain_question(unsendable, mapfile::kSnmpTest).reason);
  snmpquery::set_offline(false);
}

TEST(WallProblems, Table) {
  const struct {
    frame::Error code;
    std::string map, page, problem;
  } cases[] = {
      {frame::kCouldNotOpenFile, "noc", "", "map 'noc' not found"},
      {frame::kPageNotFound, "noc", "Main", "page 'Main' of map 'noc' not found"},
      {frame::kFileIsEmpty, "noc", "", "map 'noc': File is empty"},
      {frame::kInvalidMapFile, "n<b>", "",
       "map 'n<b>': Invalid KORVADEX file - first line is not 'korvadex v1,'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.problem, wall::problem_text(c.code, c.map, c.page));
  }
}

TEST(WallIndex, MapsAndPages) {
  const std::string dir = harness::make_temp_dir();
  // An empty path means no directory was made; ASSERT ends the test there.
  ASSERT_FALSE(dir.empty());
  const struct {
    std::string file, content;
  } files[] = {
      {"b.csv", "korvadex v1.1,\r\n\r\nOne,One,1,,,\r\nOne,t,t,,1,1,,,,,x\r\n"
                "Two,Two,2,,,\r\nOne,One,again,,,\r\n"},
      {"a.csv", "korvadex v1.1,\r\n"},
      {"c.txt", "not a map"},
      {"bad.csv", "not a map\r\n"},
      {".hidden.csv", "korvadex v1.1,\r\n"},
  };
  for (const auto& f : files) {
    ASSERT_TRUE(harness::write_file(dir + "/" + f.file, f.content));
  }
  // Only ".csv" files that are not hidden are listed, without the extension and sorted, even
  // "bad", which holds no map; "c.txt" and ".hidden.csv" are left out.
  EXPECT_EQ((std::vector<std::string>{"a", "b", "bad"}), wall::map_names(dir + "/"));
  // Page names come once each in order of first appearance: the second "One" line of b.csv adds
  // nothing.
  EXPECT_EQ((std::vector<std::string>{"One", "Two"}), wall::page_names(dir + "/", "b"));
  // A header-only map, a file that is no map and a map that does not exist all give no pages.
  EXPECT_EQ(std::vector<std::string>(), wall::page_names(dir + "/", "a"));
  EXPECT_EQ(std::vector<std::string>(), wall::page_names(dir + "/", "bad"));
  EXPECT_EQ(std::vector<std::string>(), wall::page_names(dir + "/", "missing"));
  // A directory that does not exist gives no maps rather than failing.
  EXPECT_EQ(std::vector<std::string>(), wall::map_names(dir + "/missing/"));
  harness::remove_tree(dir);
}

}  // namespace
