// Whole-program tests of korvadexed: golden cases (request in; exit
// status, page message, Results fields, distinctive lines or the whole page,
// and the map directory out; see golden_case.h) and the save round trip, in
// which the state that the editor page's Results form carries is posted
// back.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cgi_run.h"
#include "editor/intake.h"
#include "golden_case.h"
#include "test_files.h"

namespace {

using test_files::Installation;

using golden::lines_of;

// The editor as the golden cases run it: with the login the web server
// asked for (a case may take it away).
golden::Program editor_program() {
  golden::Program program;
  program.path = KORVADEXED_PATH;
  program.env.push_back("REMOTE_USER=operator");
  return program;
}

class EditorCase : public ::testing::TestWithParam<std::string> {};

TEST_P(EditorCase, Run) {
  Installation installation;
  ASSERT_FALSE(installation.root.empty());
  golden::check_case_file(std::string(KORVADEX_EDITOR_CASES) + "/" + GetParam() + ".case",
                          editor_program(), installation);
}

INSTANTIATE_TEST_SUITE_P(Golden, EditorCase,
                         ::testing::ValuesIn(golden::list_cases(KORVADEX_EDITOR_CASES)),
                         [](const ::testing::TestParamInfo<std::string>& case_info) {
                           return golden::test_name(case_info.param);
                         });

// Without the installation key the page keeps the classic message, and the
// error log names the file to create.
TEST(EditorInstallation, AMissingKeyTellsTheErrorLogWhichFileToCreate) {
  Installation installation;
  ASSERT_FALSE(installation.root.empty());
  golden::Program program = editor_program();
  program.capture_err = true;
  const cgi_run::Outcome outcome = golden::check_case_file(
      std::string(KORVADEX_EDITOR_CASES) + "/error_no_installation.case", program,
      installation);
  EXPECT_EQ("korvadexed: create /nonexistent/korvadex/path2exe holding the installation"
            " directory on its first line\n",
            outcome.err);
}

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

// The editor run as a logged-in operator's request under the web server's
// address, with |args| as its words and |body| (when not null) posted.
cgi_run::Launch editor_launch(const Installation& installation,
                              const std::vector<std::string>& args, const std::string* body) {
  cgi_run::Launch launch;
  launch.program = KORVADEXED_PATH;
  launch.args = args;
  launch.env = cgi_run::sanitizer_environment();
  launch.env.push_back("KORVADEX_REGISTRY=" + installation.registry);
  launch.env.push_back("SCRIPT_NAME=/cgi-bin/korvadexed");
  launch.env.push_back("REMOTE_USER=operator");
  if (body != nullptr) {
    launch.has_stdin_text = true;
    launch.stdin_text = *body;
    launch.env.push_back("CONTENT_LENGTH=" + std::to_string(body->size()));
  }
  return launch;
}

cgi_run::Outcome run_page(const Installation& installation, const std::vector<std::string>& args,
                          const std::string* body) {
  return cgi_run::run(editor_launch(installation, args, body));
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
            "comment line\r\n"  // no line of the form: kept, after them
            "\r\n"
            "P,P,T,,,\r\n"
            "P,E,t,,1,2,,,,,x\r\n"
            "\r\n"
            "never read\r\n");
  const cgi_run::Outcome again = run_page(installation, {"plan", "P"}, nullptr);
  body = body_with_command(read_results(again.out), "Sa");
  ASSERT_EQ(run_page(installation, {"plan", "P"}, &body).status, 0);
  EXPECT_EQ(test_files::read_file(map), first);
}

// Page sections an operator's hand left odd: saving what the page posts,
// again and again, never adds a line; a page found by its header line is
// edited in place.
TEST(EditorRoundTrip, RepeatedSavesOfAnOddPageSectionAddNoLine) {
  const struct {
    const char* what;
    const char* section;  // the map's page section, CR LF lines
    const char* page;
    const char* edited;   // a line the edit puts on the page, or "" for none
  } cases[] = {
      {"a page without its header line",
       "P\r\nP,x,t,,1,1,,,,,one\r\nP,y,t,,2,2,,,,,two\r\n", "P", ""},
      {"the page's name only as another page's title",
       "P,Q,title,,30,\r\nQ,x,t,,1,1,,,,,one\r\n", "P", ""},
      {"a stray line of the page before its header",
       "P,stray,t,,1,1,,,,,stray\r\nP,P,Title,,30,\r\nP,a,t,,10,10,,,,,alpha\r\n"
       "Q,Q,Q,,30,\r\n",
       "P", "P,a,t,,11,10,,,,,alpha"},
  };
  for (const auto& c : cases) {
    Installation installation;
    const std::string map = installation.maps + "/plan.csv";
    const std::string before = std::string("korvadex v1.1,\r\n\r\n") + c.section + "\r\n";
    ASSERT_TRUE(test_files::write_file(map, before));
    for (int save = 0; save < 3; ++save) {
      const cgi_run::Outcome shown = run_page(installation, {"plan", c.page}, nullptr);
      ASSERT_EQ(shown.status, 0) << c.what;
      PostedState state = read_results(shown.out);
      if (*c.edited != '\0') {
        for (auto& [name, value] : state.fields) {
          if (name == "v1") value = c.edited;
        }
      }
      const std::string body = body_with_command(state, "Sa");
      ASSERT_EQ(run_page(installation, {"plan", c.page}, &body).status, 0) << c.what;
    }
    const std::string after = test_files::read_file(map);
    EXPECT_EQ(lines_of(after).size(), lines_of(before).size()) << c.what << "\n" << after;
    if (*c.edited != '\0') {
      EXPECT_NE(after.find(std::string(c.edited) + "\r\n"), std::string::npos) << c.what;
      EXPECT_NE(after.find("P,stray,t,,1,1,,,,,stray\r\nP,P,Title,,30,\r\n"), std::string::npos)
          << c.what << "\n" << after;
    } else {
      EXPECT_EQ(after, before) << c.what;
    }
  }
}

// The value of hidden field |name| of the page's Results form.
std::string field_of(const std::string& page, const std::string& name) {
  for (const auto& [field, value] : read_results(page).fields) {
    if (field == name) return value;
  }
  return "";
}

// The state of |page| posted back with |command| and element 1 as |v1|.
std::string edited_body(const std::string& page, const std::string& command,
                        const std::string& v1) {
  PostedState state = read_results(page);
  for (auto& [name, value] : state.fields) {
    if (name == "v1") value = v1;
  }
  return body_with_command(state, command);
}

// The versions kept of map "plan", oldest first, with their contents.
std::vector<std::string> kept_versions(const Installation& installation) {
  std::vector<std::string> contents;
  for (const auto& [name, content] :
       test_files::directory_files(installation.maps + "/.history/plan.csv")) {
    contents.push_back(content);
  }
  return contents;
}

constexpr const char kConflict[] =
    "var msg=\"Not saved: the map was changed by another save since this page was opened.";
constexpr const char kSavedMessage[] = "var msg=\"'plan' saved\";";

TEST(EditorRevision, TwoSavesFromOnePageRaceAndOnlyOneIsWritten) {
  Installation installation;
  const std::string map = installation.maps + "/plan.csv";
  ASSERT_TRUE(test_files::write_file(map, kCanonicalMap));
  const cgi_run::Outcome shown = run_page(installation, {"plan", "Lab"}, nullptr);
  ASSERT_EQ(field_of(shown.out, "rev").size(), 16u);
  const std::string bodies[2] = {
      edited_body(shown.out, "Sa", "Lab,Lamp,i,,1,1,,,,,first.gif"),
      edited_body(shown.out, "Sa", "Lab,Lamp,i,,2,2,,,,,second.gif")};

  // Both saves start while the map directory is locked, so both wait and
  // then run their check and write one after the other.
  const int held = open((installation.maps + "/.korvadex.lock").c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(held, 0);
  ASSERT_EQ(0, flock(held, LOCK_EX));
  std::vector<cgi_run::Child> children;
  for (const std::string& body : bodies) {
    children.push_back(cgi_run::start(editor_launch(installation, {"plan", "Lab"}, &body)));
  }
  flock(held, LOCK_UN);
  close(held);
  const std::vector<cgi_run::Outcome> outcomes = cgi_run::finish(&children);
  ASSERT_EQ(outcomes.size(), 2u);
  int saved = -1;
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(outcomes[i].status, 0);
    if (outcomes[i].out.find(kSavedMessage) != std::string::npos) {
      EXPECT_EQ(saved, -1) << "both saves were written";
      saved = i;
    } else {
      EXPECT_NE(outcomes[i].out.find(kConflict), std::string::npos) << outcomes[i].out;
    }
  }
  ASSERT_NE(saved, -1) << "neither save was written";
  const std::string written = test_files::read_file(map);
  EXPECT_NE(written.find(saved == 0 ? "first.gif" : "second.gif"), std::string::npos);
  EXPECT_EQ(written.find(saved == 0 ? "second.gif" : "first.gif"), std::string::npos);

  // The refused page carries the file's revision: repeating replaces.
  const cgi_run::Outcome& refused = outcomes[1 - saved];
  EXPECT_EQ(field_of(refused.out, "v1"),
            saved == 0 ? "Lab,Lamp,i,,2,2,,,,,second.gif" : "Lab,Lamp,i,,1,1,,,,,first.gif");
  const std::string again = body_with_command(read_results(refused.out), "Sa");
  const cgi_run::Outcome replaced = run_page(installation, {"plan", "Lab"}, &again);
  EXPECT_NE(replaced.out.find(kSavedMessage), std::string::npos);
  EXPECT_NE(test_files::read_file(map).find(saved == 0 ? "second.gif" : "first.gif"),
            std::string::npos);
  // Both replaced versions are in the history.
  EXPECT_EQ(kept_versions(installation).size(), 2u);
}

TEST(EditorHistory, SavesKeepTheReplacedFileUpToTheConfiguredCount) {
  const struct {
    const char* config;
    size_t kept;
  } cases[] = {{"", 3}, {"history 2\n", 2}, {"history 0\n", 0}};
  for (const auto& c : cases) {
    Installation installation;
    installation.configure(c.config);
    const std::string map = installation.maps + "/plan.csv";
    ASSERT_TRUE(test_files::write_file(map, kCanonicalMap));
    std::vector<std::string> written = {kCanonicalMap};
    for (const char* gif : {"a.gif", "b.gif", "c.gif"}) {
      const cgi_run::Outcome shown = run_page(installation, {"plan", "Lab"}, nullptr);
      const std::string body =
          edited_body(shown.out, "Sa", std::string("Lab,Lamp,i,,1,1,,,,,") + gif);
      ASSERT_NE(run_page(installation, {"plan", "Lab"}, &body).out.find(kSavedMessage),
                std::string::npos);
      written.push_back(test_files::read_file(map));
    }
    // The newest versions, in order: each the file a save replaced.
    const std::vector<std::string> expected(written.end() - 1 - c.kept, written.end() - 1);
    EXPECT_EQ(kept_versions(installation), expected) << c.config;
  }
}

TEST(EditorHistory, RestoreBringsBackAnOverwrittenAndADeletedMap) {
  Installation installation;
  const std::string map = installation.maps + "/plan.csv";
  ASSERT_TRUE(test_files::write_file(map, kCanonicalMap));
  cgi_run::Outcome shown = run_page(installation, {"plan", "Lab"}, nullptr);
  std::string body = edited_body(shown.out, "Sa", "Lab,Lamp,i,,1,1,,,,,new.gif");
  run_page(installation, {"plan", "Lab"}, &body);
  const std::string saved = test_files::read_file(map);
  ASSERT_NE(saved, kCanonicalMap);

  // The editor page lists the version; restoring it is a save of its own.
  shown = run_page(installation, {"plan", "Lab"}, nullptr);
  const size_t at = shown.out.find("<select name=\"hver\" size=\"8\">\n<option value=\"");
  ASSERT_NE(at, std::string::npos);
  const size_t id_at = shown.out.find("value=\"", at + 30) + 7;
  const std::string id = shown.out.substr(id_at, shown.out.find('"', id_at) - id_at);
  EXPECT_NE(shown.out.find(" bytes</option>", id_at), std::string::npos);
  // A copy that a killed save left half made goes with the next one.
  const std::string partial =
      installation.maps + "/.history/plan.csv/.partial-20261208T071502.123456789Z";
  ASSERT_TRUE(test_files::write_file(partial, "korvadex v1.1,\r\n"));
  body = "cmd=Rs," + id;
  cgi_run::Outcome restored = run_page(installation, {"plan", "Lab"}, &body);
  EXPECT_EQ(test_files::read_file(partial), "");
  EXPECT_NE(restored.out.find("var msg=\"'plan' restored to its version of 20"), std::string::npos)
      << restored.out;
  EXPECT_EQ(test_files::read_file(map), kCanonicalMap);
  EXPECT_EQ(kept_versions(installation), (std::vector<std::string>{kCanonicalMap, saved}));

  // Names that are no version of the map restore nothing.
  for (const std::string bad : {"../plan.csv", "20261208T071502.123456789Z", "x"}) {
    body = "cmd=Rs," + test_files::url_encode(bad);
    restored = run_page(installation, {"plan", "Lab"}, &body);
    EXPECT_NE(restored.out.find("var msg=\"No version"), std::string::npos) << bad;
    EXPECT_EQ(test_files::read_file(map), kCanonicalMap) << bad;
  }

  // Deleted, the map is offered on the new map file form and comes back.
  body = "cmd=Fd";
  run_page(installation, {"plan", "Lab"}, &body);
  ASSERT_EQ(test_files::read_file(map), "");
  const cgi_run::Outcome form = run_page(installation, {}, nullptr);
  EXPECT_NE(form.out.find("<tr><td>plan</td>"), std::string::npos) << form.out;
  const std::string newest = "value=\"Rs,";
  const size_t option = form.out.find(newest);
  ASSERT_NE(option, std::string::npos);
  const std::string deleted_id =
      form.out.substr(option + newest.size(), form.out.find('"', option + newest.size()) -
                                                  option - newest.size());
  body = "cmd=Rs%2C" + deleted_id;
  restored = run_page(installation, {"plan"}, &body);
  EXPECT_EQ(restored.status, 0);
  EXPECT_EQ(test_files::read_file(map), kCanonicalMap);
  EXPECT_EQ(run_page(installation, {}, nullptr).out.find("<tr><td>plan</td>"), std::string::npos);
}

// A version name stamped |seconds| after the epoch.
std::string stamp_at(time_t seconds) {
  struct tm utc;
  gmtime_r(&seconds, &utc);
  char text[64];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%S.000000000Z", &utc);
  return text;
}

// Plants version |id| of map |name| with |content| in the history.
void plant_version(const Installation& installation, const std::string& name,
                   const std::string& id, const std::string& content) {
  const std::string folder = installation.maps + "/.history/" + name + ".csv";
  mkdir((installation.maps + "/.history").c_str(), 0755);
  mkdir(folder.c_str(), 0755);
  ASSERT_TRUE(test_files::write_file(folder + "/" + id, content));
}

// A clock set back (versions stamped later than now): the version a save
// keeps sorts first, and is still the one that stays; the oldest of the
// others goes.
TEST(EditorHistory, AClockSetBackTrimsTheOldestOthersNotTheVersionJustKept) {
  Installation installation;
  installation.configure("history 2\n");
  const std::string map = installation.maps + "/plan.csv";
  ASSERT_TRUE(test_files::write_file(map, kCanonicalMap));
  for (const char* later : {"20991231T000000.000000000Z", "20991231T000001.000000000Z"}) {
    plant_version(installation, "plan", later, later);
  }
  const cgi_run::Outcome shown = run_page(installation, {"plan", "Lab"}, nullptr);
  const std::string body = edited_body(shown.out, "Sa", "Lab,Lamp,i,,1,1,,,,,a.gif");
  ASSERT_NE(run_page(installation, {"plan", "Lab"}, &body).out.find(kSavedMessage),
            std::string::npos);
  EXPECT_EQ(kept_versions(installation),
            (std::vector<std::string>{kCanonicalMap, "20991231T000001.000000000Z"}));
}

TEST(EditorHistory, ASaveThatChangesNothingKeepsNoVersion) {
  Installation installation;
  const std::string map = installation.maps + "/plan.csv";
  ASSERT_TRUE(test_files::write_file(map, kCanonicalMap));
  const cgi_run::Outcome shown = run_page(installation, {"plan", "Lab"}, nullptr);
  const std::string same = body_with_command(read_results(shown.out), "Sa");
  // Twenty saves of the page as it stands: each says saved, none is kept.
  for (int i = 0; i < 20; ++i) {
    const cgi_run::Outcome saved = run_page(installation, {"plan", "Lab"}, &same);
    ASSERT_NE(saved.out.find(kSavedMessage), std::string::npos);
    EXPECT_EQ(field_of(saved.out, "rev"), field_of(shown.out, "rev"));
  }
  EXPECT_TRUE(kept_versions(installation).empty());
  EXPECT_EQ(test_files::read_file(map), kCanonicalMap);
  // A real change is kept, and restoring the map as it stands keeps nothing.
  const std::string changed = edited_body(shown.out, "Sa", "Lab,Lamp,i,,1,1,,,,,x.gif");
  run_page(installation, {"plan", "Lab"}, &changed);
  ASSERT_EQ(kept_versions(installation), std::vector<std::string>{kCanonicalMap});
  const std::string id =
      test_files::directory_names(installation.maps + "/.history/plan.csv").front();
  const std::string restore = "cmd=Rs%2C" + id;
  run_page(installation, {"plan", "Lab"}, &restore);
  EXPECT_EQ(test_files::read_file(map), kCanonicalMap);
  run_page(installation, {"plan", "Lab"}, &restore);
  EXPECT_EQ(kept_versions(installation).size(), 2u);
}

TEST(EditorHistory, ASavePrunesOldDeletedMapsAndKeepsTheSizeCap) {
  Installation installation;
  installation.configure("history_size 1\nhistory_deleted_days 2\n");
  const std::string map = installation.maps + "/plan.csv";
  ASSERT_TRUE(test_files::write_file(map, kCanonicalMap));
  ASSERT_TRUE(test_files::write_file(installation.maps + "/other.csv", kCanonicalMap));
  const time_t now = time(nullptr);
  const long day = 86400;
  // Deleted three days ago, and one day ago.
  plant_version(installation, "gone", stamp_at(now - 4 * day), "old");
  plant_version(installation, "gone", stamp_at(now - 3 * day), "older gone");
  plant_version(installation, "recent", stamp_at(now - 1 * day), "recent");
  // Three versions of 600 kB of a map that still exists: 1.8 MB in all.
  const std::string big(600 * 1024, 'x');
  for (int i = 3; i >= 1; --i) {
    plant_version(installation, "other", stamp_at(now - i * 3600), big + std::to_string(i));
  }
  const cgi_run::Outcome shown = run_page(installation, {"plan", "Lab"}, nullptr);
  const std::string changed = edited_body(shown.out, "Sa", "Lab,Lamp,i,,1,1,,,,,x.gif");
  ASSERT_NE(run_page(installation, {"plan", "Lab"}, &changed).out.find(kSavedMessage),
            std::string::npos);
  const std::string history = installation.maps + "/.history";
  EXPECT_TRUE(test_files::directory_names(history + "/gone.csv").empty());
  EXPECT_EQ(test_files::directory_names(history + "/recent.csv").size(), 1u);
  // The oldest went first until all fit in 1 MB; the newest of a map stays.
  const auto other = test_files::directory_files(history + "/other.csv");
  ASSERT_EQ(other.size(), 1u);
  EXPECT_EQ(other.begin()->second, big + "1");
  EXPECT_EQ(kept_versions(installation), std::vector<std::string>{kCanonicalMap});
}

// Elements of the map whose editor page is far larger than a pipe holds.
constexpr int kLargePageElements = 20000;

// A save whose answer no one reads holds the directory's lock only for its
// file work: while the editor still waits to write its page, the lock is
// free for the next save.
// A body posted chunked comes without CONTENT_LENGTH under Apache: one
// longer than the form limit is refused as one that says so itself, and
// nothing of it is saved.
TEST(EditorIntake, AChunkedBodyPastTheLimitIsRefused) {
  Installation installation;
  const std::string map = installation.maps + "/plan.csv";
  ASSERT_TRUE(test_files::write_file(map, kCanonicalMap));
  // A save of a new page title, padded past the limit.
  const std::string body = "cmd=Sa&pt=Home%2CHome%2CNew+title%2C%2C0%2C&x=" +
                           std::string(intake::kMaxFormBody, 'x');
  cgi_run::Launch launch = editor_launch(installation, {"plan", "Home"}, &body);
  cgi_run::set_entry(&launch.env, "REQUEST_METHOD=POST");
  cgi_run::set_entry(&launch.env, "HTTP_TRANSFER_ENCODING=chunked");
  launch.env.erase(std::remove_if(launch.env.begin(), launch.env.end(),
                                  [](const std::string& e) {
                                    return e.rfind("CONTENT_LENGTH=", 0) == 0;
                                  }),
                   launch.env.end());
  const cgi_run::Outcome outcome = cgi_run::run(launch);
  EXPECT_EQ(outcome.status, 6);
  EXPECT_NE(outcome.out.find("Error 6 Out of Memory"), std::string::npos);
  EXPECT_EQ(test_files::read_file(map), kCanonicalMap);
}

TEST(EditorLock, ReleasedBeforeThePageIsWritten) {
  Installation installation;
  const std::string map = installation.maps + "/big.csv";
  std::string content = "korvadex v1.1,\r\n\r\nBig,Big,Big page,,0,\r\n";
  std::string body = "cmd=Sa&pt=Big%2CBig%2CSaved+title%2C%2C0%2C";
  for (int i = 1; i <= kLargePageElements; ++i) {
    const std::string n = std::to_string(i);
    content += "Big,e" + n + ",t,,1,1,,,,,element " + n + "\r\n";
    body += "&v" + n + "=Big%2Ce" + n + "%2Ct%2C%2C1%2C1%2C%2C%2C%2C%2Celement+" + n;
  }
  content += "\r\n";
  ASSERT_TRUE(test_files::write_file(map, content));
  cgi_run::Launch launch;
  launch.program = KORVADEXED_PATH;
  launch.args = {"big", "Big"};
  launch.env = cgi_run::sanitizer_environment();
  launch.env.push_back("KORVADEX_REGISTRY=" + installation.registry);
  launch.env.push_back("REMOTE_USER=operator");
  launch.env.push_back("CONTENT_LENGTH=" + std::to_string(body.size()));
  launch.has_stdin_text = true;
  launch.stdin_text = body;
  // Started, and its output left unread until the end.
  std::vector<cgi_run::Child> children = {cgi_run::start(launch)};
  bool saved = false;
  for (int i = 0; i < 600 && !saved; ++i) {
    saved = test_files::read_file(map).find("Big,Big,Saved title") != std::string::npos;
    if (!saved) usleep(50000);
  }
  EXPECT_TRUE(saved);
  const int lock = open((installation.maps + "/.korvadex.lock").c_str(), O_RDWR);
  ASSERT_GE(lock, 0);
  bool free = false;
  for (int i = 0; i < 200 && !free; ++i) {
    free = flock(lock, LOCK_EX | LOCK_NB) == 0;
    if (!free) usleep(50000);
  }
  EXPECT_TRUE(free) << "the lock is held while the page waits for its reader";
  // The editor was still writing its page then.
  EXPECT_EQ(0, waitpid(children[0].pid, nullptr, WNOHANG));
  close(lock);
  const std::vector<cgi_run::Outcome> outcomes = cgi_run::finish(&children);
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].status, 0);
  EXPECT_NE(outcomes[0].out.find("var msg=\"'big' saved\";"), std::string::npos);
  EXPECT_GT(outcomes[0].out.size(), 1000000u);
}

// The account a web server runs its programs under, for the runs that must
// meet the file permissions (root writes through them).
constexpr const char kServerUser[] = "65534";
constexpr const char kSetpriv[] = "/usr/bin/setpriv";

// editor_launch() run as kServerUser.
cgi_run::Launch server_user_launch(const Installation& installation,
                                   const std::vector<std::string>& args,
                                   const std::string* body) {
  cgi_run::Launch launch = editor_launch(installation, args, body);
  launch.prefix = {kSetpriv, std::string("--reuid=") + kServerUser,
                   std::string("--regid=") + kServerUser, "--clear-groups"};
  return launch;
}

// The file actions on a map directory that is read-only for the account
// the editor runs under: each says what went wrong, none says it did what
// it could not do, and the map stays as it was.  A delete without history
// fails at remove(); with history, the version it cannot keep stops it
// before.
TEST(EditorFileActions, OnAReadOnlyMapDirectoryEachSaysWhatHappened) {
  if (geteuid() != 0 || access(kSetpriv, X_OK) != 0) {
    GTEST_SKIP() << "needs root and setpriv to run the editor as another account";
  }
  const std::string kVersion = "20240101T000000.000000000Z";
  const struct {
    const char* config;
    std::string command;   // with its argument
    int status;
    const char* expected;  // in the output
    const char* success;   // what a success would have said
  } cases[] = {
      {"history 0\n", "Fd", 0, "var msg=\"'plan' not deleted: Permission denied\";",
       "'plan' deleted"},
      {"", "Fd", 1, "Could not open ", "'plan' deleted"},
      {"history 0\n", "Fa,plan2", 0, "var msg=\"Could not open file\";", "created"},
      {"history 0\n", "Rs," + kVersion, 0, "var msg=\"Could not open file\";", "restored"},
  };
  for (const auto& c : cases) {
    Installation installation;
    installation.configure(c.config);
    const std::string map = installation.maps + "/plan.csv";
    ASSERT_TRUE(test_files::write_file(map, kCanonicalMap));
    plant_version(installation, "plan", kVersion, "korvadex v1.1,\r\n\r\nP,P,P,,0,\r\n\r\n");
    const cgi_run::Outcome shown = run_page(installation, {"plan", "Home"}, nullptr);
    const std::string body = c.command.compare(0, 2, "Rs") == 0
                                 ? "cmd=" + test_files::url_encode(c.command)
                                 : body_with_command(read_results(shown.out), c.command);
    ASSERT_EQ(0, chmod(installation.root.c_str(), 0755));
    ASSERT_EQ(0, chmod(installation.maps.c_str(), 0555));
    cgi_run::Launch launch = server_user_launch(installation, {"plan", "Home"}, &body);
    const cgi_run::Outcome run = cgi_run::run(launch);
    chmod(installation.maps.c_str(), 0755);
    EXPECT_EQ(run.status, c.status) << c.command << " " << c.config;
    EXPECT_NE(run.out.find(c.expected), std::string::npos) << c.command << "\n" << run.out;
    EXPECT_EQ(run.out.find(c.success), std::string::npos) << c.command << " " << c.config;
    EXPECT_EQ(test_files::read_file(map), kCanonicalMap) << c.command << " " << c.config;
    std::vector<std::string> names = test_files::directory_names(installation.maps);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".history", "plan.csv"}))
        << c.command << " " << c.config;
  }
}

// A write that fails after the replaced version was kept (here: the map
// directory is read-only but its history is not; a full disk does the same)
// leaves the history as it was: the kept copy would only repeat the map
// file, and must not push out an older version.
TEST(EditorFileActions, AFailedWritePushesNoVersionOutOfTheHistory) {
  if (geteuid() != 0 || access(kSetpriv, X_OK) != 0) {
    GTEST_SKIP() << "needs root and setpriv to run the editor as another account";
  }
  const std::string kVersion = "20240101T000000.000000000Z";
  const std::string kOld = "korvadex v1.1,\r\n\r\nP,P,P,,0,\r\n\r\n";
  const struct {
    std::string command;   // with its argument
    const char* expected;  // in the output
  } cases[] = {
      {"Sa", "Could not open "},
      {"Fd", "var msg=\"'plan' not deleted: Permission denied\";"},
      {"Rs," + kVersion, "var msg=\"Could not open file\";"},
  };
  for (const auto& c : cases) {
    Installation installation;
    installation.configure("history 1\n");
    const std::string map = installation.maps + "/plan.csv";
    ASSERT_TRUE(test_files::write_file(map, kCanonicalMap));
    plant_version(installation, "plan", kVersion, kOld);
    const cgi_run::Outcome shown = run_page(installation, {"plan", "Lab"}, nullptr);
    const std::string body = c.command.compare(0, 2, "Rs") == 0
                                 ? "cmd=" + test_files::url_encode(c.command)
                                 : edited_body(shown.out, c.command, "Lab,Lamp,i,,1,1,,,,,x.gif");
    ASSERT_EQ(0, chmod(installation.root.c_str(), 0755));
    ASSERT_EQ(0, chmod((installation.maps + "/.history").c_str(), 0777));
    ASSERT_EQ(0, chmod((installation.maps + "/.history/plan.csv").c_str(), 0777));
    ASSERT_EQ(0, chmod(installation.maps.c_str(), 0555));
    cgi_run::Launch launch = server_user_launch(installation, {"plan", "Lab"}, &body);
    const cgi_run::Outcome run = cgi_run::run(launch);
    chmod(installation.maps.c_str(), 0755);
    EXPECT_NE(run.out.find(c.expected), std::string::npos) << c.command << "\n" << run.out;
    EXPECT_EQ(test_files::read_file(map), kCanonicalMap) << c.command;
    EXPECT_EQ(kept_versions(installation), std::vector<std::string>{kOld}) << c.command;
  }
}

// A FIFO in a map's place: the requests that read the map file under the
// directory's lock (a save's revision check, a restore's comparison) end
// with their answer instead of waiting for a writer that never comes, and
// the lock with them.
TEST(EditorFileActions, AFifoInAMapsPlaceHoldsNoRequest) {
  // Far longer than such a request takes; a run still going then waits.
  constexpr long kHangMicroseconds = 5000000;
  const std::string kVersion = "20240101T000000.000000000Z";
  const struct {
    std::string body;
    const char* expected;  // in the output
  } cases[] = {
      {"cmd=Sa&rev=0123456789abcdef&pt=Lab%2CLab%2CLab%2C%2C0%2C",
       "Not saved (your changes are still here)"},
      {"cmd=Rs%2C" + kVersion, "var msg=\"'plan' restored to its version of 2024-01-01"},
  };
  for (const auto& c : cases) {
    Installation installation;
    const std::string map = installation.maps + "/plan.csv";
    ASSERT_EQ(0, mkfifo(map.c_str(), 0644));
    plant_version(installation, "plan", kVersion, kCanonicalMap);
    cgi_run::Launch launch = editor_launch(installation, {"plan", "Lab"}, &c.body);
    launch.kill_after_us = kHangMicroseconds;
    const cgi_run::Outcome run = cgi_run::run(launch);
    EXPECT_EQ(run.signal, 0) << c.body;
    EXPECT_EQ(run.status, 0) << c.body;
    EXPECT_NE(run.out.find(c.expected), std::string::npos) << c.body << "\n" << run.out;
  }
}

// Posts an agent change (a logged-in, same-origin POST) and gives its
// outcome.
cgi_run::Outcome run_agent_change(const Installation& installation, const std::string& body) {
  cgi_run::Launch launch = editor_launch(installation, {}, &body);
  launch.env.push_back("QUERY_STRING=agentchange=1");
  launch.env.push_back("REQUEST_METHOD=POST");
  return cgi_run::run(launch);
}

TEST(EditorAgentChange, RewritesTheOtherPagesKeepsAVersionAndAnswersTheNewRevision) {
  Installation installation;
  const std::string map = installation.maps + "/plan.csv";
  const std::string before =
      "korvadex v1.1,\r\n"
      "snmp0,,0 < .1.3.6.1.2.1.1.3.0,p.gif,f.gif\r\n"
      "agent,10.0.0.1,2c\r\n"
      "\r\n"
      "Home,Home,Home page,,0,\r\n"
      "Home,10.0.0.1,S,0,10,10,,,,,public\r\n"
      "Lab,Lab,Lab page,,0,\r\n"
      "Lab,10.0.0.1,S,0,10,10,,,,,public\r\n"
      "Lab,10.0.0.2,V,0,30,10,,,,,public\r\n"
      "Lab,up,link,10.0.0.1,Lab,2,eth1,6,rate,,10.0.0.1,public\r\n"
      "\r\n";
  ASSERT_TRUE(test_files::write_file(map, before));
  const cgi_run::Outcome shown = run_page(installation, {"plan", "Home"}, nullptr);
  const std::string rev = field_of(shown.out, "rev");
  ASSERT_EQ(rev.size(), 16u);
  const cgi_run::Outcome changed = run_agent_change(
      installation, "map=plan&rev=" + rev +
                        "&page=Home&from=10.0.0.1&to=10.0.0.9%3A1161&community=n%26w");
  EXPECT_EQ(0, changed.status);
  // This page is the browser's: only the other pages change.
  EXPECT_EQ(test_files::read_file(map),
            "korvadex v1.1,\r\n"
            "snmp0,,0 < .1.3.6.1.2.1.1.3.0,p.gif,f.gif\r\n"
            "agent,10.0.0.1,2c\r\n"
            "\r\n"
            "Home,Home,Home page,,0,\r\n"
            "Home,10.0.0.1,S,0,10,10,,,,,public\r\n"
            "Lab,Lab,Lab page,,0,\r\n"
            "Lab,10.0.0.9:1161,S,0,10,10,,,,,n&w\r\n"
            "Lab,10.0.0.2,V,0,30,10,,,,,public\r\n"
            "Lab,up,link,10.0.0.1,Lab,2,eth1,6,rate,,10.0.0.9:1161,n&w\r\n"
            "\r\n");
  EXPECT_EQ(kept_versions(installation), std::vector<std::string>{before});
  const std::string now = field_of(run_page(installation, {"plan", "Home"}, nullptr).out, "rev");
  EXPECT_NE(now, rev);
  EXPECT_NE(changed.out.find("{\"status\":\"changed\",\"message\":\"\",\"revision\":\"" + now +
                             "\",\"changed\":[{\"page\":\"Lab\",\"number\":1,\"kind\":\"SNMP test\","
                             "\"name\":\"\"},{\"page\":\"Lab\",\"number\":3,\"kind\":\"link\","
                             "\"name\":\"up\"}]}"),
            std::string::npos)
      << changed.out;
  EXPECT_EQ(changed.out.find("n&w"), std::string::npos);

  // The same change again, from the old revision: refused, nothing written.
  const cgi_run::Outcome stale = run_agent_change(
      installation, "map=plan&rev=" + rev + "&page=Home&from=10.0.0.9%3A1161&to=10.0.0.1");
  EXPECT_NE(stale.out.find("{\"status\":\"conflict\""), std::string::npos);
  EXPECT_EQ(kept_versions(installation).size(), 1u);
  // Nothing on the agent: nothing written, nothing kept.
  const cgi_run::Outcome none = run_agent_change(
      installation, "map=plan&rev=" + now + "&page=Home&from=192.0.2.1&to=10.0.0.1");
  EXPECT_NE(none.out.find("{\"status\":\"unchanged\""), std::string::npos);
  EXPECT_EQ(kept_versions(installation).size(), 1u);
}


// A map written by hand with a stray empty line in its page section: every
// command that writes it keeps the lines after that line as they stood (a
// long one whole, the empty ones too, each with the map's line end), and
// changes only what it acts on before it.
TEST(EditorTail, EveryWriteKeepsTheLinesAfterThePageSection) {
  // Past the 1023 characters a line is read in.
  const std::string long_text(1500, 'x');
  const std::string head =
      "korvadex v1.1,\r\n"
      "\r\n";
  const std::string home =
      "Home,Home,Home page,,0,\r\n"
      "Home,10.0.0.1,S,0,10,10,,,,,public\r\n";
  const std::string mid =
      "Mid,Mid,Mid page,,0,\r\n"
      "Mid,10.0.0.1,S,0,10,10,,,,,public\r\n"
      "\r\n";
  // What follows the stray empty line, as the hand wrote it (one line with
  // a bare LF end, the last with none) and as a write gives it back.
  const std::string tail_before =
      "Lab,Lab,Lab page,,0,\n"
      "Lab,10.0.0.1,S,0,10,10,,,,,public\r\n"
      "Lab,long,t,,10,10,,,,," + long_text + "\r\n"
      "\r\n"
      "\r\n"
      "Far,Far,Far page,,0,\r\n"
      "Far,x,t,,1,1,,,,,no line end";
  const std::string tail_after =
      "Lab,Lab,Lab page,,0,\r\n"
      "Lab,10.0.0.1,S,0,10,10,,,,,public\r\n"
      "Lab,long,t,,10,10,,,,," + long_text + "\r\n"
      "\r\n"
      "\r\n"
      "Far,Far,Far page,,0,\r\n"
      "Far,x,t,,1,1,,,,,no line end\r\n";
  const std::string before = head + home + mid + tail_before;
  const struct {
    const char* what;
    const char* written;  // the map file the command writes
    std::string after;    // what that file holds then
  } cases[] = {
      {"Sa of the first page", "plan",
       head + "Home,Home,Home page,,0,\r\nHome,10.0.0.1,S,0,11,10,,,,,public\r\n" + mid +
           tail_after},
      {"Pd of the first page", "plan", head + mid + tail_after},
      {"Fc of the map", "copy", head + home + mid + tail_after},
      {"an agent change on the first page", "plan",
       head + home + "Mid,Mid,Mid page,,0,\r\nMid,10.0.0.9,S,0,10,10,,,,,public\r\n\r\n" +
           tail_after},
  };
  for (const auto& c : cases) {
    Installation installation;
    const std::string map = installation.maps + "/plan.csv";
    ASSERT_TRUE(test_files::write_file(map, before));
    const cgi_run::Outcome shown = run_page(installation, {"plan", "Home"}, nullptr);
    ASSERT_EQ(shown.status, 0) << c.what;
    const std::string what = c.what;
    cgi_run::Outcome done;
    if (what.rfind("Sa", 0) == 0) {
      const std::string body =
          edited_body(shown.out, "Sa", "Home,10.0.0.1,S,0,11,10,,,,,public");
      done = run_page(installation, {"plan", "Home"}, &body);
    } else if (what.rfind("Pd", 0) == 0) {
      const std::string body = body_with_command(read_results(shown.out), "Pd");
      done = run_page(installation, {"plan", "Home"}, &body);
    } else if (what.rfind("Fc", 0) == 0) {
      const std::string body = body_with_command(read_results(shown.out), "Fc,copy");
      done = run_page(installation, {"plan", "Home"}, &body);
    } else {
      done = run_agent_change(installation, "map=plan&rev=" + field_of(shown.out, "rev") +
                                                "&page=Home&from=10.0.0.1&to=10.0.0.9");
    }
    EXPECT_EQ(done.status, 0) << c.what;
    EXPECT_EQ(test_files::read_file(installation.maps + "/" + c.written + ".csv"), c.after)
        << c.what;
    // A second write of the same state changes nothing more.
    if (what.rfind("Sa", 0) == 0) {
      const cgi_run::Outcome again = run_page(installation, {"plan", "Home"}, nullptr);
      const std::string body = body_with_command(read_results(again.out), "Sa");
      ASSERT_EQ(run_page(installation, {"plan", "Home"}, &body).status, 0);
      EXPECT_EQ(test_files::read_file(map), c.after);
    }
  }
}

}  // namespace
