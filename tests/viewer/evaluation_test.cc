// Unit tests of the evaluation: number reading, test operators, judging an
// answer, the summary's walk with cycles and depth, and the answers a page
// starts (without any agent: the failing tests here are tests that may not
// be sent).
#include "viewer/evaluation.h"

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/cgi_frame.h"
#include "harness.h"
#include "mapfile/page.h"

namespace {

using evaluation::Display;
using mapfile::TestItem;

TEST(NumberOfText, Table) {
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

TEST(IntegerOfText, Table) {
  const struct {
    std::string text;
    bool integer;
    bool negative;
    uint64_t magnitude;
  } cases[] = {
      {"42", true, false, 42},
      {"  -7", true, true, 7},
      {"+7", true, false, 7},
      {"-0", true, false, 0},
      {"12abc", true, false, 12},
      {"1e", true, false, 1},
      {"18446744073709551615", true, false, UINT64_MAX},
      {"-9223372036854775808", true, true, uint64_t(1) << 63},
      {"18446744073709551616", false, false, 0},
      {"-9223372036854775809", false, false, 0},
      {"99999999999999999999999", false, false, 0},
      {"2.5", false, false, 0},
      {"5.", false, false, 0},
      {"1e3", false, false, 0},
      {"1E-1", false, false, 0},
      {"U", false, false, 0},
      {"", false, false, 0},
      {"-", false, false, 0},
      {".5", false, false, 0},
  };
  for (const auto& c : cases) {
    evaluation::Integer integer;
    ASSERT_EQ(c.integer, evaluation::integer_of_text(c.text, &integer))
        << c.text;
    if (!c.integer) continue;
    EXPECT_EQ(c.negative, integer.negative) << c.text;
    EXPECT_EQ(c.magnitude, integer.magnitude) << c.text;
  }
}

struct ItemCase {
  std::string value;
  mapfile::Operator op;
  std::string answer;
  bool holds;
};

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
      // Integers beyond 2^53 are compared exactly, signed and unsigned.
      {"18446744073709551614", mapfile::kOpLess, "18446744073709551615", true},
      {"18446744073709551615", mapfile::kOpLess, "18446744073709551615", false},
      {"18446744073709551614", mapfile::kOpNotEqual, "18446744073709551615",
       true},
      {"18446744073709551615", mapfile::kOpEqual, "18446744073709551615", true},
      {"9007199254740992", mapfile::kOpLess, "9007199254740993", true},
      {"9007199254740993", mapfile::kOpGreaterEqual, "9007199254740992", true},
      {"9007199254740993", mapfile::kOpLessEqual, "9007199254740992", false},
      {"9007199254740992", mapfile::kOpNotEqual, "9007199254740993", true},
      {"-9223372036854775808", mapfile::kOpLess, "-9223372036854775807", true},
      {"-9223372036854775807", mapfile::kOpGreater, "-9223372036854775808",
       true},
      {"-1", mapfile::kOpLess, "18446744073709551615", true},
      {"18446744073709551615", mapfile::kOpGreater, "-1", true},
      {"-0", mapfile::kOpEqual, "0", true},
      {"9007199254740993", mapfile::kOpEqual, "9007199254740993 octets", true},
      // Anything else keeps the double rule: decimals, "U", past 64 bits.
      {"9007199254740992", mapfile::kOpEqual, "9007199254740993.0", true},
      {"9007199254740992", mapfile::kOpLess, "9.007199254740993e15", false},
      {"18446744073709551616", mapfile::kOpEqual, "18446744073709551617",
       true},
      {"0", mapfile::kOpEqual, "U", true},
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

// Every operator on integers a double cannot tell apart (2^53 and 2^53+1,
// INT64_MIN and INT64_MIN+1, UINT64_MAX-1 and UINT64_MAX), both ways
// round, and the spellings an integer may take: sign, leading zeros past
// 20 digits, white space before it, text after it.
TEST(TestItemHolds, EveryOperatorOnIntegersExactly) {
  const struct {
    const char* x;
    const char* v;
    int order;  // of x against v
  } pairs[] = {
      {"9007199254740992", "9007199254740993", -1},
      {"9007199254740993", "9007199254740992", 1},
      {"-9223372036854775808", "-9223372036854775807", -1},
      {"-9223372036854775807", "-9223372036854775808", 1},
      {"18446744073709551614", "18446744073709551615", -1},
      {"18446744073709551615", "18446744073709551614", 1},
      {"-9223372036854775808", "18446744073709551615", -1},
      {"18446744073709551615", "-9223372036854775808", 1},
      {"+9007199254740993", "9007199254740993", 0},
      {"-0", "+0", 0},
      {"0009007199254740993", "9007199254740993", 0},
      {"0000000000000000000000018446744073709551615", "18446744073709551615",
       0},
      {"00000000000000000000000018446744073709551614", "18446744073709551615",
       -1},
      {" \t9007199254740993", "9007199254740993\r\n", 0},
      {"9007199254740992", "  9007199254740993 octets", -1},
      {"-00009223372036854775808", "-9223372036854775807", -1},
  };
  for (const auto& p : pairs) {
    const struct {
      mapfile::Operator op;
      bool holds;
    } ops[] = {
        {mapfile::kOpEqual, p.order == 0},
        {mapfile::kOpNotEqual, p.order != 0},
        {mapfile::kOpLess, p.order < 0},
        {mapfile::kOpLessEqual, p.order <= 0},
        {mapfile::kOpGreater, p.order > 0},
        {mapfile::kOpGreaterEqual, p.order >= 0},
    };
    for (const auto& o : ops) {
      TestItem item;
      item.value = p.x;
      item.op = o.op;
      EXPECT_EQ(o.holds, evaluation::test_item_holds(
                             item, evaluation::number_of_text(p.v), p.v))
          << p.x << " op " << o.op << " " << p.v;
    }
  }
}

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
    snmpquery::QueryStatus status;
    std::string value;
    std::string text;
    bool pass;
  };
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
  EXPECT_TRUE(evaluation::judge_answer(test, mapfile::kSnmpTest,
                                       snmpquery::kQueryAnswered, "")
                  .pass);
  EXPECT_FALSE(evaluation::judge_answer(test, mapfile::kSnmpTest,
                                        snmpquery::kQueryNoAnswer, "")
                   .pass);
}

TEST(JudgeAnswer, ValueElements) {
  mapfile::SnmpTest test = range_test();
  struct Case {
    snmpquery::QueryStatus status;
    std::string value;
    std::string text;
    bool pass;
  };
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
  Display shown = evaluation::unsendable_display(&test, mapfile::kSnmpTest);
  EXPECT_EQ("bad.gif", shown.text);
  EXPECT_FALSE(shown.pass);
  EXPECT_EQ("", evaluation::unsendable_display(nullptr, mapfile::kSnmpTest).text);
  EXPECT_EQ("N/A", evaluation::unsendable_display(&test, mapfile::kSnmpValue).text);
  EXPECT_EQ("N/A", evaluation::unsendable_display(nullptr, mapfile::kSnmpValue).text);
  // No record: no query is made and the community is not shown.
  const evaluation::Question question =
      evaluation::start_question("127.0.0.1", "secret", nullptr);
  EXPECT_EQ(evaluation::kNoTicket, question.ticket);
  EXPECT_EQ("N/A", evaluation::finish_question(question, mapfile::kSnmpValue).text);
}

TEST(TestOfSlot, OnlyDefinedSnmpSlots) {
  mapfile::SlotTable table;
  mapfile::add_table_line("href3,x.html", mapfile::kSilent, &table, nullptr);
  mapfile::add_table_line("snmp3,l,1.3.6.1.2.1.1.3.0,p,f", mapfile::kSilent,
                          &table, nullptr);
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
    dir_ = harness::make_temp_dir();
    ASSERT_FALSE(dir_.empty());
    std::string path = dir_ + "/m.csv";
    ASSERT_TRUE(harness::write_file(path, content));
    file_ = std::fopen(path.c_str(), "r");
    ASSERT_NE(nullptr, file_);
    std::string line;
    ASSERT_EQ(0, mapfile::read_version_line(file_, mapfile::kLenient, &line));
    mapfile::read_table_section(file_, &table_, &source_.first_page);
    source_.file = file_;
    source_.table = &table_;
    page_index::start_page_set(file_, source_.first_page, &pages_);
    source_.pages = &pages_;
  }
  void TearDown() override {
    if (file_ != nullptr) std::fclose(file_);
    harness::remove_tree(dir_);
  }
  std::string dir_;
  std::FILE* file_ = nullptr;
  mapfile::SlotTable table_;
  evaluation::MapSource source_;
  page_index::PageSet pages_;

  // Walks page |page| for a summary into visited_ and tests_; returns
  // whether the summary passes.
  bool summarise(const std::string& page) {
    tests_.clear();
    evaluation::walk_summarised_page(source_, page, 1, &visited_, &tests_);
    return evaluation::tests_pass(tests_);
  }
  // Reads page |page| and starts its questions into |answers|.
  void start_page(const std::string& page, evaluation::PageAnswers* answers) {
    mapfile::Page read;
    ASSERT_TRUE(mapfile::read_page(file_, source_.first_page, page, &read));
    evaluation::start_page_questions(source_, read, answers);
  }
  std::vector<std::string> visited_;
  std::vector<evaluation::Question> tests_;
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
  EXPECT_TRUE(summarise("A"));
  EXPECT_EQ((std::vector<std::string>{"A", "B"}), visited_);

  visited_.clear();
  EXPECT_TRUE(summarise("C"));
  EXPECT_EQ((std::vector<std::string>{"C", "A", "B"}), visited_);
}

TEST_F(SummaryTest, VisitedPagePassesWithoutReading) {
  open_map(kSummaryMap);
  visited_ = {"broken"};
  EXPECT_TRUE(summarise("broken"));
  EXPECT_TRUE(tests_.empty());
  EXPECT_EQ((std::vector<std::string>{"broken"}), visited_);
}

TEST_F(SummaryTest, TheFirstFailureDecides) {
  open_map(kSummaryMap);
  EXPECT_FALSE(summarise("broken"));
  // The test that may not be sent is met first; page X after it is walked
  // but adds no test.
  ASSERT_EQ(1u, tests_.size());
  EXPECT_EQ(evaluation::kNoTicket, tests_[0].ticket);
  EXPECT_NE(nullptr, tests_[0].test);
  EXPECT_EQ((std::vector<std::string>{"broken", "X"}), visited_);
}

TEST_F(SummaryTest, MissingPagesPass) {
  open_map(kSummaryMap);
  EXPECT_TRUE(summarise("nosuch"));
  EXPECT_TRUE(summarise(std::string(99, 'p')));
}

TEST_F(SummaryTest, PagesAreFoundWhereverTheFileStands) {
  open_map(kSummaryMap);
  std::string line;
  do {
    ASSERT_NE(0, lines::read_line(file_, &line));
  } while (line != "late,late,Late,,,");
  EXPECT_FALSE(summarise("broken"));
  visited_.clear();
  EXPECT_TRUE(summarise("A"));
  EXPECT_EQ((std::vector<std::string>{"A", "B"}), visited_);
}

TEST(SummaryImage, PassPartBeforeTheFirstCommaFailPartAfterIt) {
  EXPECT_EQ("pass.gif", evaluation::summary_image("pass.gif,fail.gif", true));
  EXPECT_EQ("fail.gif,more", evaluation::summary_image("pass.gif,fail.gif,more", false));
  EXPECT_EQ("", evaluation::summary_image("pass.gif", false));
  EXPECT_EQ("pass.gif", evaluation::summary_image("pass.gif", true));
}

TEST_F(SummaryTest, EachElementGetsItsAnswersBeforeThePageIsWritten) {
  open_map(kSummaryMap);
  evaluation::PageAnswers answers;
  start_page("broken", &answers);
  ASSERT_EQ(2u, answers.elements.size());
  // The SNMP Test element may not be sent: its own question has no ticket.
  EXPECT_EQ(evaluation::kNoTicket, answers.elements[0].question.ticket);
  EXPECT_NE(nullptr, answers.elements[0].question.test);
  EXPECT_EQ(-1, answers.elements[0].summary);
  // The summary of X has nothing to ask and passes.
  ASSERT_EQ(0, answers.elements[1].summary);
  EXPECT_TRUE(answers.summaries[0].tests.empty());
  EXPECT_TRUE(evaluation::summary_passes(&answers.summaries[0]));
}

TEST_F(SummaryTest, APageSummarisedSeveralTimesIsWalkedAndJudgedOnce) {
  open_map(kSummaryMap);
  // Page C summarises A twice; A is walked for the first summary only.
  evaluation::PageAnswers answers;
  start_page("C", &answers);
  ASSERT_EQ(2u, answers.elements.size());
  EXPECT_EQ(0, answers.elements[0].summary);
  EXPECT_EQ(0, answers.elements[1].summary);
  ASSERT_EQ(1u, answers.summaries.size());
  EXPECT_TRUE(evaluation::summary_passes(&answers.summaries[0]));
  EXPECT_TRUE(answers.summaries[0].judged);
  // Once judged, the summary keeps its verdict.
  answers.summaries[0].tests.push_back(evaluation::Question());
  EXPECT_TRUE(evaluation::summary_passes(&answers.summaries[0]));
}

// A map whose page p0 summarises p1, p1 summarises p2, and so on up to
// page p<pages-1>; the last page's only element is a summary of |last|.
std::string chained_map(int pages, const std::string& last) {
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
  bool pass;
  size_t visited;
};

// Chains of summaries are read kMaxSummaryDepth pages deep: a page past
// the limit fails unread unless it was read already; a chain of 100000
// pages does not exhaust the stack.
TEST_F(SummaryTest, ChainsAreReadToTheDepthLimit) {
  const int limit = evaluation::kMaxSummaryDepth;
  const std::vector<ChainCase> cases = {
      {"ends in a missing page", limit - 1, "nosuch", true, size_t(limit)},
      {"missing page past the limit", limit, "nosuch", false, size_t(limit)},
      {"one page past the limit", limit + 1, "nosuch", false, size_t(limit)},
      {"cycle back to the first page", limit, "p0", true, size_t(limit)},
      {"100000 pages", 100000, "nosuch", false, size_t(limit)},
  };
  for (const ChainCase& c : cases) {
    open_map(chained_map(c.pages, c.last));
    EXPECT_EQ(c.pass, summarise("p0")) << c.what;
    EXPECT_EQ(c.visited, visited_.size()) << c.what;
    std::fclose(file_);
    file_ = nullptr;
    harness::remove_tree(dir_);
    visited_.clear();
  }
}

}  // namespace
