// Whole-program tests of korvadexed: golden cases (request in; exit
// status, page message, Results fields, distinctive lines or the whole page,
// and the map directory out; see golden_case.h) and the save round trip, in
// which the state that the editor page's Results form carries is posted
// back.
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cgi_run.h"
#include "golden_case.h"
#include "test_files.h"

namespace {

using test_files::Installation;

using golden::lines_of;

class EditorCase : public ::testing::TestWithParam<std::string> {};

TEST_P(EditorCase, Run) {
  Installation installation;
  ASSERT_FALSE(installation.root.empty());
  golden::Program program;
  program.path = KORVADEXED_PATH;
  golden::check_case_file(std::string(KORVADEX_EDITOR_CASES) + "/" + GetParam() + ".case",
                          program, installation);
}

INSTANTIATE_TEST_SUITE_P(Golden, EditorCase,
                         ::testing::ValuesIn(golden::list_cases(KORVADEX_EDITOR_CASES)),
                         [](const ::testing::TestParamInfo<std::string>& case_info) {
                           return golden::test_name(case_info.param);
                         });

// The state of the editor page's Results form, and the SNMP tests in the
// grammar of the map file as the page script posts them (from "snmps").
struct PostedState {
  std::vector<std::pair<std::string, std::string>> fields;
};

// Reads the hidden fields of Results and turns each "snmp" field into the
// map-file grammar: the second element of the test in "snmps" (link and
// tests), then pass and fail.
PostedState read_results(const std::string& page) {
  PostedState state;
  std::map<std::string, std::string> snmp_values;
  const std::string array_start = "var snmps = new Array(";
  size_t at = page.find(array_start);
  size_t end = page.find(");\n", at);
  if (at != std::string::npos && end != std::string::npos) {
    const std::string array = page.substr(at + array_start.size(), end - at - array_start.size());
    for (const std::string& raw_line : lines_of(array)) {
      // Each test: separator, "N", then seven quoted elements in all.
      std::vector<std::string> elements;
      size_t pos = raw_line.find('"');
      while (pos != std::string::npos) {
        std::string element;
        size_t i = pos + 1;
        while (i < raw_line.size() && raw_line[i] != '"') {
          if (raw_line[i] == '\\' && i + 1 < raw_line.size()) ++i;
          element.push_back(raw_line[i++]);
        }
        elements.push_back(element);
        pos = raw_line.find('"', i + 1);
      }
      if (elements.size() == 7) {
        snmp_values["snmp" + elements[0]] = elements[1] + "," + elements[5] + "," + elements[6];
      }
    }
  }
  const std::string form_start = "<form name=\"Results\"";
  at = page.find(form_start);
  end = page.find("</form>\n", at);
  const std::string prefix = "<input type=\"hidden\" name=\"";
  for (const std::string& line : lines_of(page.substr(at, end - at))) {
    if (line.compare(0, prefix.size(), prefix) != 0) continue;
    const size_t name_end = line.find("\" value=\"", prefix.size());
    const std::string name = line.substr(prefix.size(), name_end - prefix.size());
    std::string value = line.substr(name_end + 9, line.size() - name_end - 9 - 2);
    value = golden::substitute(value, {{"&quot;", "\""}, {"&amp;", "&"}});
    if (snmp_values.count(name)) value = snmp_values[name];
    state.fields.push_back({name, value});
  }
  return state;
}

std::string body_with_command(const PostedState& state, const std::string& command) {
  std::string body;
  for (const auto& [name, value] : state.fields) {
    if (!body.empty()) body += "&";
    body += name + "=" + test_files::url_encode(name == "cmd" ? command : value);
  }
  return body;
}

// A map in the form the editor writes: a save of what its page posts back
// gives the same file.
constexpr const char kCanonicalMap[] =
    "korvadex v1.1,\r\n"
    "href0,index.html\r\n"
    "href1,http://example.com/%s/status\r\n"
    "href4,start.html?a=1&b=2\r\n"
    "snmp0,lamp.html,0< 100>1.3.6.1.2.1.2.2.1.10.1,ok.gif,bad.gif\r\n"
    "snmp1,%s.html,\"up\"eq1.3.6.1.2.1.2.2.1.8.1,green.gif,red.gif\r\n"
    "snmp2,val.html,1.3.6.1.2.1.1.3.0,,\r\n"
    "\r\n"
    "Home,Home,Network Home,<b>Our network</b>,30,back.gif\r\n"
    "Home,Note,t,,10,20,200,30,red,white,Hello, world + 100%\r\n"
    "Home,Logo,i,,50,20,88,31,,,logo.gif\r\n"
    "Home,Go,B,4,170,20,60,20,,,Start\r\n"
    "Home,10.0.0.1,S,0,200,20,,,,,public\r\n"
    "Home,Bad,x,,290,20,,,,,kept though unknown\r\n"
    "Lab,Lab,Lab page,,0,\r\n"
    "Lab,Lamp,i,,10,10,,,,,lamp.gif\r\n"
    "\r\n";

cgi_run::Outcome run_page(const Installation& installation, const std::vector<std::string>& args,
                          const std::string* body) {
  cgi_run::Launch launch;
  launch.program = KORVADEXED_PATH;
  launch.args = args;
  launch.env = cgi_run::sanitizer_environment();
  launch.env.push_back("KORVADEX_REGISTRY=" + installation.registry);
  launch.env.push_back("SCRIPT_NAME=/cgi-bin/korvadexed");
  if (body != nullptr) {
    launch.has_stdin_text = true;
    launch.stdin_text = *body;
    launch.env.push_back("CONTENT_LENGTH=" + std::to_string(body->size()));
  }
  return cgi_run::run(launch);
}

TEST(EditorRoundTrip, SavingWhatThePagePostsGivesTheSameFile) {
  Installation installation;
  const std::string map = installation.maps + "/plan.csv";
  ASSERT_TRUE(test_files::write_file(map, kCanonicalMap));
  for (const std::string page : {"Home", "Lab"}) {
    const cgi_run::Outcome shown = run_page(installation, {"plan", page}, nullptr);
    ASSERT_EQ(shown.status, 0);
    const PostedState state = read_results(shown.out);
    ASSERT_GE(state.fields.size(), 8u);
    const std::string body = body_with_command(state, "Sa");
    const cgi_run::Outcome saved = run_page(installation, {"plan", page}, &body);
    EXPECT_EQ(saved.status, 0);
    EXPECT_NE(saved.out.find("var msg=\"'plan' saved\";"), std::string::npos);
    EXPECT_EQ(test_files::read_file(map), kCanonicalMap) << "page " << page;
    // The page after the save carries the same state again.
    EXPECT_EQ(read_results(saved.out).fields, state.fields);
  }
}

TEST(EditorRoundTrip, AFirstSaveNormalizesAndASecondChangesNothing) {
  Installation installation;
  const std::string map = installation.maps + "/plan.csv";
  ASSERT_TRUE(test_files::write_file(
      map,
      "korvadex v1.1, any text\n"
      "snmp3,a,0 < 100 > 1.3.6.1.2.1.2.2.1.10.1 ,p.gif,f.gif\n"
      "comment line\n"
      "href2,b.html\n"
      "\n"
      "P,P,T,,,\n"
      "P,E,t,,1,2,,,,,x\n"
      "\n"
      "never read\n"));
  const cgi_run::Outcome shown = run_page(installation, {"plan", "P"}, nullptr);
  std::string body = body_with_command(read_results(shown.out), "Sa");
  ASSERT_EQ(run_page(installation, {"plan", "P"}, &body).status, 0);
  const std::string first = test_files::read_file(map);
  EXPECT_EQ(first,
            "korvadex v1.1, any text\r\n"
            "href2,b.html\r\n"
            "snmp3,a,0< 100>1.3.6.1.2.1.2.2.1.10.1,p.gif,f.gif\r\n"
            "\r\n"
            "P,P,T,,,\r\n"
            "P,E,t,,1,2,,,,,x\r\n"
            "\r\n");
  const cgi_run::Outcome again = run_page(installation, {"plan", "P"}, nullptr);
  body = body_with_command(read_results(again.out), "Sa");
  ASSERT_EQ(run_page(installation, {"plan", "P"}, &body).status, 0);
  EXPECT_EQ(test_files::read_file(map), first);
}

}  // namespace
