// Round trip of random editing states through the editor: saved exactly as
// posted, carried back unchanged by the editor page, saved again the same.
#include "round_trip.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "editor/snmp_parts.h"
#include "mapfile/snmp_test.h"

namespace {

// The seed and count of the fixed series; scripts/roundtrip runs others.
constexpr uint64_t kSeed = 20240601;
constexpr int kTrials = 40;
// The SNMP tests a map can hold.
constexpr size_t kTestsPerMap = 99;

// An editor run on map "plan", page "P", with |body| posted when given.
cgi_run::Outcome run_editor(const test_files::Installation& installation,
                            const std::string* body) {
  cgi_run::Launch launch;
  launch.program = robust::editor_path();
  launch.args = {robust::kMapName, "P"};
  launch.env = robust::base_environment(installation);
  if (body != nullptr) {
    launch.has_stdin_text = true;
    launch.stdin_text = *body;
    launch.env.push_back("CONTENT_LENGTH=" + std::to_string(body->size()));
  }
  return cgi_run::run(launch);
}

// The viewer's reading of an SNMP test value, as one comparable text.
std::string viewer_reading(const std::string& value) {
  mapfile::SnmpTest test;
  mapfile::parse_snmp_test(value, &test);
  std::string text = test.link + "|";
  for (const mapfile::TestItem& item : test.items) {
    text += item.value + " " + std::string(mapfile::operator_text(item.op)) + "|";
  }
  return text + (test.has_oid ? "oid " + test.oid : "no oid") + "|" + test.pass + "|" + test.fail;
}

// Every SNMP test line of the fuzz corpus (and the odd lines below) on an
// editor page: both sides of the grammar agree on which lines they cover;
// the browser's script posts an odd line byte for byte as the file holds
// it, and a covered one as the viewer reads it the same; a save of the
// page's form keeps every odd line as written.
TEST(RoundTrip, TheBrowsersPostKeepsEveryOddTestLineOfTheCorpus) {
  std::vector<std::string> values = round_trip::corpus_test_values(KORVADEX_FUZZ_CORPUS);
  ASSERT_GE(values.size(), 20u) << "the corpus holds fewer SNMP test lines than it did";
  for (const char* odd : {"a,5 6,p,f", "a,5 6", "a,0 < 5 1.3 = 2,p", "a,\"open,x",
                          "a,\"up\" = 1.3,p,f", "a, # x ,,", "a,1.3\tx"}) {
    values.push_back(odd);
  }
  int odd_lines = 0;
  for (size_t first = 0; first < values.size(); first += kTestsPerMap) {
    const std::vector<std::string> chunk(
        values.begin() + static_cast<long>(first),
        values.begin() + static_cast<long>(std::min(values.size(), first + kTestsPerMap)));
    test_files::Installation installation;
    std::vector<std::string> lines = {robust::kVersionLine};
    for (size_t k = 0; k < chunk.size(); ++k) {
      lines.push_back("snmp" + std::to_string(k) + "," + chunk[k]);
    }
    for (const char* line : {"", "P,P,P,,0,", "P,e,S,0,10,10,,,,,public", ""}) lines.push_back(line);
    const std::string map = robust::crlf_lines(lines);
    ASSERT_TRUE(robust::write_file(robust::map_path(installation), map));

    const cgi_run::Outcome shown = run_editor(installation, nullptr);
    ASSERT_EQ(shown.status, 0);
    const size_t at = shown.out.find("var snmps = new Array(");
    const size_t end = shown.out.find(");\n", at);
    ASSERT_NE(end, std::string::npos);
    std::vector<round_trip::Field> posts;
    std::vector<bool> covered;
    std::string error;
    ASSERT_TRUE(round_trip::browser_posts(shown.out.substr(at, end + 3 - at), chunk, &posts,
                                          &covered, &error))
        << error;
    ASSERT_EQ(posts.size(), chunk.size());
    for (size_t k = 0; k < chunk.size(); ++k) {
      const std::string& value = chunk[k];
      EXPECT_EQ(posts[k].first, "snmp" + std::to_string(k));
      EXPECT_EQ(covered[k], snmp_parts::covered(value)) << value;
      if (snmp_parts::covered(value)) {
        EXPECT_EQ(viewer_reading(posts[k].second), viewer_reading(value)) << value;
      } else {
        ++odd_lines;
        EXPECT_EQ(posts[k].second, value);
      }
    }

    // The page's form posted back with "Sa".
    round_trip::PageState state = round_trip::read_results(shown.out);
    ASSERT_EQ(state.error, "");
    state.fields[0].second = "Sa";
    const std::string body = robust::form_body(state.fields);
    ASSERT_EQ(run_editor(installation, &body).status, 0);
    const std::string saved = robust::read_file(robust::map_path(installation));
    for (size_t k = 0; k < chunk.size(); ++k) {
      if (snmp_parts::covered(chunk[k])) continue;
      EXPECT_NE(saved.find("\r\nsnmp" + std::to_string(k) + "," + chunk[k] + "\r\n"),
                std::string::npos)
          << chunk[k];
    }
  }
  EXPECT_GE(odd_lines, 15) << "fewer odd lines than the corpus and this test hold";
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
