// Unit tests of the evaluation: number reading, test operators, judging an
// answer, and the summary's visited list with cycles (without any agent:
// the failing tests here are tests that may not be sent).
#include "viewer/evaluate.h"

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/cgi_frame.h"
#include "harness.h"

namespace {

using evaluation::Display;
using mapfile::TestItem;

TEST(NumberOfText, Table) {
  // Leading blanks are skipped, a sign is allowed and any tail after the number is ignored: "1e"
  // reads as 1 and "1.2.3" as 1.2. Unlike strtod, hexadecimal, "inf" and "nan" read as 0, and so
  // do "U" and the empty text.
  const std::vector<std::pair<std::string, double>> cases = {
      {"2.5e3", 2500},  {"U", 0},       {"", 0},        {"12abc", 12},
      {"  -4.5", -4.5}, {"\t42", 42},   {"+7", 7},      {"1e", 1},
      {"1e+2", 100},    {"1E-1x", 0.1}, {".5", 0.5},    {".", 0},
      {"-", 0},         {"1.2.3", 1.2}, {"0x10", 0},    {"inf", 0},
      {"nan", 0},       {"7 up", 7},    {"4000000000", 4e9},
  };
  for (const auto& [text, number] : cases) {
    EXPECT_DOUBLE_EQ(number, evaluation::number_of_text(text)) << text;
  }
}

struct ItemCase {
  std::string value;
  int op;
  std::string answer;
  bool holds;
};

// The item's value is the left operand and the answer the right, so "0 < 50" holds. Numeric
// operators compare parsed numbers: "5" equals "5.0", and "U" counts as 0. The string operators
// compare exactly, so case and a trailing blank matter.
TEST(TestItemHolds, Table) {
  const std::vector<ItemCase> cases = {
      {"0", mapfile::kOpLess, "50", true},
      {"100", mapfile::kOpGreater, "50", true},
      {"0", mapfile::kOpLess, "0", false},
      {"100", mapfile::kOpGreater, "100", false},
      {"100", mapfile::kOpGreater, "150", false},
      {"5", mapfile::kOpEqual, "5.0", true},
      {"5", mapfile::kOpEqual, "6", false},
      {"5", mapfile::kOpNotEqual, "5", false},
      {"5", mapfile::kOpNotEqual, "4", true},
      {"5", mapfile::kOpLessEqual, "5", true},
      {"5", mapfile::kOpLessEqual, "4", false},
      {"5", mapfile::kOpGreaterEqual, "5", true},
      {"5", mapfile::kOpGreaterEqual, "6", false},
      {"2.5e3", mapfile::kOpEqual, "2500", true},
      {"0", mapfile::kOpEqual, "U", true},
      {"1", mapfile::kOpLessEqual, "U", false},
      {"up", mapfile::kOpStringEqual, "up", true},
      {"up", mapfile::kOpStringEqual, "Up", false},
      {"up", mapfile::kOpStringEqual, "up ", false},
      {"", mapfile::kOpStringEqual, "", true},
      {"up", mapfile::kOpStringNotEqual, "down", true},
      {"up", mapfile::kOpStringNotEqual, "up", false},
  };
  for (const ItemCase& c : cases) {
    TestItem item;
    item.value = c.value;
    item.op = c.op;
    EXPECT_EQ(c.holds,
              evaluation::test_item_holds(
                  item, evaluation::number_of_text(c.answer), c.answer))
        << c.value << " op " << c.op << " " << c.answer;
  }
}

// An answer passes these two items only when it lies strictly between 0 and 100.
mapfile::SnmpTest range_test() {
  mapfile::SnmpTest test;
  test.items = {{"0", mapfile::kOpLess}, {"100", mapfile::kOpGreater}};
  test.has_oid = true;
  test.oid = "1.3.6.1.4.1.99999.1.9.0";
  test.pass = "ok.gif";
  test.fail = "bad.gif";
  return test;
}

TEST(JudgeAnswer, TestElements) {
  mapfile::SnmpTest test = range_test();
  struct Case {
    int status;
    std::string value;
    std::string text;
    int pass;
  };
  // An answer outside the range, "U" (read as 0), a failed query and no answer all show the fail
  // image with pass 0.
  const std::vector<Case> cases = {
      {snmpquery::kQueryAnswered, "50", "ok.gif", 1},
      {snmpquery::kQueryAnswered, "0", "bad.gif", 0},
      {snmpquery::kQueryAnswered, "100", "bad.gif", 0},
      {snmpquery::kQueryAnswered, "150", "bad.gif", 0},
      {snmpquery::kQueryAnswered, "U", "bad.gif", 0},
      {snmpquery::kQueryFailed, "", "bad.gif", 0},
      {snmpquery::kQueryNoAnswer, "", "bad.gif", 0},
  };
  for (const Case& c : cases) {
    Display display =
        evaluation::judge_answer(test, mapfile::kSnmpTest, c.status, c.value);
    EXPECT_EQ(c.text, display.text) << c.value;
    EXPECT_EQ(c.pass, display.pass) << c.value;
  }
  // Only an OID: any answer passes, no answer fails.
  test.items.clear();
  // Cleared items leave only the OID, so any answered value passes, even an empty one.
  EXPECT_EQ(1, evaluation::judge_answer(test, mapfile::kSnmpTest,
                                        snmpquery::kQueryAnswered, "")
                   .pass);
  EXPECT_EQ(0, evaluation::judge_answer(test, mapfile::kSnmpTest,
                                        snmpquery::kQueryNoAnswer, "")
                   .pass);
}

TEST(JudgeAnswer, ValueElements) {
  mapfile::SnmpTest test = range_test();
  struct Case {
    int status;
    std::string value;
    std::string text;
    int pass;
  };
  // A value element shows the answer exactly as it came, and any answer passes. A failed query or
  // no answer shows "N/A" with pass 0.
  const std::vector<Case> cases = {
      {snmpquery::kQueryAnswered, "12345", "12345", 1},
      {snmpquery::kQueryAnswered, "", "", 1},
      {snmpquery::kQueryAnswered, "U", "U", 1},
      {snmpquery::kQueryFailed, "", "N/A", 0},
      {snmpquery::kQueryNoAnswer, "", "N/A", 0},
  };
  for (const Case& c : cases) {
    // The test items play no part in what a value element shows.
    Display display =
        evaluation::judge_answer(test, mapfile::kSnmpValue, c.status, c.value);
    EXPECT_EQ(c.text, display.text);
    EXPECT_EQ(c.pass, display.pass);
  }
}

TEST(UnsendableDisplay, ShowsFailureWithoutTheCommunity) {
  mapfile::SnmpTest test = range_test();
  // When the query cannot be sent, a test element shows its fail image, or empty text when there
  // is no test. A value element shows "N/A" either way.
  Display shown = evaluation::unsendable_display(&test, mapfile::kSnmpTest);
  EXPECT_EQ("bad.gif", shown.text);
  EXPECT_EQ(0, shown.pass);
  EXPECT_EQ("", evaluation::unsendable_display(nullptr, mapfile::kSnmpTest).text);
  EXPECT_EQ("N/A", evaluation::unsendable_display(&test, mapfile::kSnmpValue).text);
  EXPECT_EQ("N/A", evaluation::unsendable_display(nullptr, mapfile::kSnmpValue).text);
  // No record: no query is made and the community is not shown.
  Display evaluated = evaluation::evaluate_snmp_element(
      "127.0.0.1", "secret", nullptr, mapfile::kSnmpValue);
  EXPECT_EQ("N/A", evaluated.text);
}

TEST(TestOfSlot, OnlyDefinedSnmpSlots) {
  mapfile::SlotTable table;
  mapfile::add_table_line("href3,x.html", mapfile::kSilent, &table);
  mapfile::add_table_line("snmp3,l,1.3.6.1.2.1.1.3.0,p,f", mapfile::kSilent,
                          &table);
  // Slot 3 holds the HREF line. The snmp3 line lands at slot 102, 99 above its number, and only a
  // defined snmp slot yields a test.
  EXPECT_EQ(nullptr, evaluation::test_of_slot(table, 3));  // an HREF
  EXPECT_NE(nullptr, evaluation::test_of_slot(table, 102));
  EXPECT_EQ(nullptr, evaluation::test_of_slot(table, 103));  // not defined
  EXPECT_EQ(nullptr, evaluation::test_of_slot(table, -1));
  EXPECT_EQ(nullptr, evaluation::test_of_slot(table, 198));
  EXPECT_EQ(nullptr, evaluation::test_of_slot(table, 249));
}

// A map file opened the way the viewer opens it, in a temporary directory.
class SummaryTest : public testing::Test {
 protected:
  void open_map(const std::string& content) {
    // Each call makes a fresh directory and file. The chain test calls it once per case and cleans
    // up after each case itself.
    dir_ = harness::make_temp_dir();
    ASSERT_FALSE(dir_.empty());
    std::string path = dir_ + "/m.csv";
    ASSERT_TRUE(harness::write_file(path, content));
    file_ = std::fopen(path.c_str(), "r");
    ASSERT_NE(nullptr, file_);
    std::string line;
    // After the version line and the table section are read, the file stands at the first page,
    // and first_page records that start for the summary's page searches.
    ASSERT_EQ(0, mapfile::read_version_line(file_, mapfile::kLenient, &line));
    mapfile::read_table_section(file_, mapfile::kSilent, &table_,
                                &source_.first_page);
    source_.file = file_;
    source_.table = &table_;
  }
  void TearDown() override {
    // file_ may already be closed and set to null by a test that ran several maps.
    if (file_ != nullptr) std::fclose(file_);
    harness::remove_tree(dir_);
  }
  std::string dir_;
  std::FILE* file_ = nullptr;
  mapfile::SlotTable table_;
  evaluation::MapSource source_;
};

// Pages: A and B summarise each other; C summarises A twice; broken fails
// on a test that may not be sent before it reaches page X.
constexpr const char kSummaryMap[] =
    "korvadex v1.1,\r\n"
    "snmp1,l,1 =,ok.gif,bad.gif\r\n"
    "\r\n"
    "A,A,Page A,,,\r\n"
    "A,B,C,0,1,1,,,,,x,y\r\n"
    "A,t1,t,,1,1,,,,,text\r\n"
    "B,B,Page B,,,\r\n"
    "B,A,C,0,1,1,,,,,x,y\r\n"
    "C,C,Page C,,,\r\n"
    "C,A,C,0,1,1,,,,,x,y\r\n"
    "C,A,C,0,1,1,,,,,x,y\r\n"
    "broken,broken,Broken,,,\r\n"
    "broken,r1,S,1,1,1,,,,,public\r\n"
    "broken,X,C,0,1,1,,,,,x,y\r\n"
    "X,X,Page X,,,\r\n"
    "late,late,Late,,,\r\n"
    "\r\n";

TEST_F(SummaryTest, CyclesReadEachPageOnceAndPass) {
  open_map(kSummaryMap);
  // The summary must leave the file position where it found it, so the caller's reading is
  // undisturbed.
  long before = std::ftell(file_);
  EXPECT_EQ(1, evaluation::summarise_page(&source_, "A"));
  EXPECT_EQ((std::vector<std::string>{"A", "B"}), source_.visited);
  EXPECT_EQ(before, std::ftell(file_));

  source_.visited.clear();
  // C names A twice. The second A is already on the visited list and is not read again, so each
  // page appears once.
  EXPECT_EQ(1, evaluation::summarise_page(&source_, "C"));
  EXPECT_EQ((std::vector<std::string>{"C", "A", "B"}), source_.visited);
}

TEST_F(SummaryTest, VisitedPagePassesWithoutReading) {
  open_map(kSummaryMap);
  source_.visited = {"broken"};
  // A page already on the visited list passes unread, even though reading "broken" would fail.
  EXPECT_EQ(1, evaluation::summarise_page(&source_, "broken"));
  EXPECT_EQ((std::vector<std::string>{"broken"}), source_.visited);
}

TEST_F(SummaryTest, StopsAtTheFirstFailure) {
  open_map(kSummaryMap);
  EXPECT_EQ(0, evaluation::summarise_page(&source_, "broken"));
  // Page X comes after the failing test and is never reached.
  EXPECT_EQ((std::vector<std::string>{"broken"}), source_.visited);
}

// A page that is not in the map passes, however long its name.
TEST_F(SummaryTest, MissingPagesPass) {
  open_map(kSummaryMap);
  EXPECT_EQ(1, evaluation::summarise_page(&source_, "nosuch"));
  EXPECT_EQ(1, evaluation::summarise_page(&source_, std::string(99, 'p')));
}

TEST_F(SummaryTest, ReadingGoesOnAfterTheSummary) {
  open_map(kSummaryMap);
  std::string line;
  do {
    // This reads up to page X, so the summaries below start from the middle of the file.
    ASSERT_NE(0, frame::read_line(file_, &line));
  } while (line != "X,X,Page X,,,");
  EXPECT_EQ(0, evaluation::summarise_page(&source_, "broken"));
  EXPECT_EQ(1, evaluation::summarise_page(&source_, "late"));
  // The next line is the one after X, which shows that both summaries restored the position.
  frame::read_line(file_, &line);
  EXPECT_EQ("late,late,Late,,,", line);
}

TEST_F(SummaryTest, SummaryElementPicksItsImage) {
  open_map(kSummaryMap);
  source_.visited = {"stale"};
  // A pass gives the first comma-separated image. A fail gives everything after the first comma,
  // so a list with one image fails to "".
  EXPECT_EQ("pass.gif", evaluation::evaluate_summary_element(
                            &source_, "A", "pass.gif,fail.gif"));
  // The list was emptied before the summary.
  EXPECT_EQ((std::vector<std::string>{"A", "B"}), source_.visited);
  EXPECT_EQ("fail.gif,more", evaluation::evaluate_summary_element(
                                 &source_, "broken", "pass.gif,fail.gif,more"));
  EXPECT_EQ("", evaluation::evaluate_summary_element(&source_, "broken",
                                                     "pass.gif"));
  EXPECT_EQ("pass.gif", evaluation::evaluate_summary_element(
                            &source_, "nosuch", "pass.gif"));
}

// A map whose page p0 summarises p1, p1 summarises p2, and so on up to
// page p<pages-1>; the last page's only element is a summary of |last|.
std::string chained_map(int pages, const std::string& last) {
  // The empty line ends the table section, so the map has pages and no slots.
  std::string map = "korvadex v1.1,\r\n\r\n";
  for (int i = 0; i < pages; ++i) {
    const std::string page = "p" + std::to_string(i);
    const std::string next = i + 1 < pages ? "p" + std::to_string(i + 1) : last;
    map += page + "," + page + ",Page,,,\r\n";
    map += page + "," + next + ",C,0,1,1,,,,,x,y\r\n";
  }
  return map + "\r\n";
}

struct ChainCase {
  const char* what;
  int pages;
  std::string last;  // what the last page summarises
  int pass;
  size_t visited;
};

// Chains of summaries are read kMaxSummaryDepth pages deep: a page past
// the limit fails unread unless it was read already; a chain of 100000
// pages does not exhaust the stack.
TEST_F(SummaryTest, ChainsAreReadToTheDepthLimit) {
  const int limit = evaluation::kMaxSummaryDepth;
  // The visited count includes the page that was looked for and found missing: limit − 1 pages
  // plus "nosuch" make limit entries. With limit pages, "nosuch" would be one too deep and fails
  // unread. A cycle back to p0 finds it already visited and passes. 100000 pages still stop after
  // limit pages.
  const std::vector<ChainCase> cases = {
      {"ends in a missing page", limit - 1, "nosuch", 1, size_t(limit)},
      {"missing page past the limit", limit, "nosuch", 0, size_t(limit)},
      {"one page past the limit", limit + 1, "nosuch", 0, size_t(limit)},
      {"cycle back to the first page", limit, "p0", 1, size_t(limit)},
      {"100000 pages", 100000, "nosuch", 0, size_t(limit)},
  };
  for (const ChainCase& c : cases) {
    open_map(chained_map(c.pages, c.last));
    long before = std::ftell(file_);
    EXPECT_EQ(c.pass, evaluation::summarise_page(&source_, "p0")) << c.what;
    EXPECT_EQ(c.visited, source_.visited.size()) << c.what;
    EXPECT_EQ(before, std::ftell(file_)) << c.what;
    // Each case opens its own map, so its file and directory are released here. TearDown would
    // only release the last one.
    std::fclose(file_);
    file_ = nullptr;
    harness::remove_tree(dir_);
    source_.visited.clear();
  }
}

}  // namespace
