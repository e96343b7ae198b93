// Round trip of random editing states through the editor: saved exactly as
// posted, carried back unchanged by the editor page, saved again the same.
#include "round_trip.h"

#include <gtest/gtest.h>

namespace {

// The seed and count of the fixed series; scripts/roundtrip runs others.
constexpr uint64_t kSeed = 20240601;
constexpr int kTrials = 40;

TEST(RoundTrip, TheScriptsCompositionOfAnSnmpTest) {
  struct Case {
    std::string parts[5];
    std::string posted;
  };
  const Case cases[] = {
      // The stored condition ends with an operator; its items get blanks.
      {{"a.html", "0< 100>", "1.3.6.1", "p.gif", "f.gif"}, "a.html,0 < 100 > 1.3.6.1,p.gif,f.gif"},
      {{"l", "\"a,\"\"b\"eq", ".1.3", "", "x,y"}, "l,\"a,\"\"b\" eq .1.3,,x,y"},
      // No condition: the OID alone.
      {{"l", "", "1.3.6", "ok", ""}, "l,1.3.6,ok,"},
      // Nothing but the link.
      {{"only", "", "", "", ""}, "only"},
      // A second part without an operator is the OID of a shorter layout.
      {{"l", "1.3.6", "ok", "bad", "worse"}, "l,1.3.6,ok,bad,worse"},
  };
  for (const Case& c : cases) EXPECT_EQ(round_trip::compose_test(c.parts), c.posted);
}

TEST(RoundTrip, ReadsTheResultsFormAndTheSnmpsArray) {
  const std::string page =
      "var snmps = new Array( \"3\",\"l,\\\"q\\\"eq 1.3\",\"l\",\"\\\"q\\\"eq\",\"1.3\",\"p\",\"f,g\"\n);\n"
      "<form name=\"Results\" method=\"post\" action=\"korvadexed?plan+A%20B%2B\">\n"
      "<input type=\"hidden\" name=\"cmd\" value=\"\">\n"
      "<input type=\"hidden\" name=\"pt\" value=\"A B+,A B+,&quot;t&quot;,&amp;lt;,,\">\n"
      "<input type=\"hidden\" name=\"snmp3\" value=\"l,\\&quot;q\\&quot;eq=1.3=p,f,g\">\n"
      "<input type=\"hidden\" name=\"v1\" value=\"A B+,x,t\">\n"
      "</form>\n";
  const round_trip::PageState state = round_trip::read_results(page);
  ASSERT_EQ(state.error, "");
  EXPECT_EQ(state.words, (std::vector<std::string>{"plan", "A B+"}));
  const std::vector<round_trip::Field> expected = {{"cmd", ""},
                                                   {"pt", "A B+,A B+,\"t\",&lt;,,"},
                                                   {"snmp3", "l,\"q\" eq 1.3,p,f,g"},
                                                   {"v1", "A B+,x,t"}};
  EXPECT_EQ(state.fields, expected);
}

TEST(RoundTrip, RandomStatesSurviveSaveAndPage) {
  test_files::Installation installation;
  std::vector<std::string> failures;
  const round_trip::Figures figures =
      round_trip::run_trials(installation, kSeed, kTrials, &failures);
  std::printf("trials %d saved-exactly %d page-state-equal %d resaved-exactly %d\n",
              figures.trials, figures.saved_exactly, figures.page_state_equal,
              figures.resaved_exactly);
  for (size_t i = 0; i < failures.size() && i < 2; ++i) ADD_FAILURE() << failures[i];
  EXPECT_EQ(figures.saved_exactly, kTrials);
  EXPECT_EQ(figures.page_state_equal, kTrials);
  EXPECT_EQ(figures.resaved_exactly, kTrials);
}

}  // namespace
