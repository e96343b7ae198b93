// Hostile requests, configurations and map files against both programs,
// run directly: each is answered with a clear error (or the page it asks
// for), no run ends by a signal or a sanitizer report, memory stays bounded
// and nothing on disk changes unless the request is a sound save.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "robust_harness.h"
#include "round_trip.h"

namespace {

using test_files::Installation;
using cgi_run::Launch;
using cgi_run::Outcome;

// The address space of a run that reads a 100 MB map, and of every other
// hostile run.
constexpr long kAddressLimit = 1L << 30;
constexpr long kSmallAddressLimit = 256L << 20;
// The editor's form limit and a body beyond it.
constexpr size_t kFormLimit = 8u << 20;
constexpr size_t kHugeBody = 20u << 20;
// Sizes of the hostile inputs.
constexpr size_t kLongName = 300;
constexpr size_t kLongLine = 5000;
constexpr int kManyFields = 100000;
// Any exit status will do (only no signal and no sanitizer report).
constexpr int kAnyStatus = -100;

// The map the requests aim at, and a map outside the map directory that a
// path in a map name could reach.
constexpr const char kPlan[] =
    "korvadex v1.1,\r\n"
    "href0,a.html\r\n"
    "snmp0,s.html,0 < 100 > 1.3.6.1.2.1.1.3.0,ok.gif,bad.gif\r\n"
    "\r\n"
    "P,P,Plan title,,,\r\n"
    "P,E,t,,1,2,,,,,first element\r\n"
    "P,F,t,,3,4,,,,,second element\r\n"
    "Q,Q,Other page,,,\r\n"
    "Q,G,t,,5,6,,,,,third element\r\n"
    "\r\n";
constexpr const char kSecret[] =
    "korvadex v1.1,\r\n"
    "\r\n"
    "S,S,SECRET PAGE,,,\r\n"
    "S,E,t,,1,2,,,,,secret element\r\n"
    "\r\n";
// What the responses say.
constexpr const char kViewerNotFound[] = "Could not open ";
constexpr const char kEditorNotFound[] = "File ";
constexpr const char kErrorOne[] = "Error 1 Could not open file";
constexpr const char kErrorSix[] = "Error 6 Out of Memory";
constexpr const char kSaved[] = "var msg=\"'plan' saved\";";
constexpr const char kSecretText[] = "SECRET PAGE";

// The complete state of page P with "Sa", as the Results form posts it.
std::string plan_save_body() {
  return robust::form_body({{"cmd", "Sa"},
                            {"pt", "P,P,Plan title,,,"},
                            {"href0", "a.html"},
                            {"snmp0", "s.html,0 < 100 > 1.3.6.1.2.1.1.3.0,ok.gif,bad.gif"},
                            {"v1", "P,E,t,,1,2,,,,,first element"},
                            {"v2", "P,F,t,,3,4,,,,,second element"}});
}

std::string repeat(const std::string& piece, size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// One hostile request.
struct Request {
  const char* label;
  bool editor;
  std::vector<std::string> args;
  std::vector<std::string> env;      // added to the base environment
  std::string body;                  // standard input
  long content_length = -2;          // -2: the body's size when it has one
  int status = 0;                    // expected exit status, or kAnyStatus
  std::vector<std::string> says = {};   // texts the response holds
  std::vector<std::string> never = {};  // texts it must not hold
  bool changes_map = false;          // a sound save may rewrite plan.csv
};

// One line of figures for scripts/hostile.
void print_figure(const std::string& label, const Outcome& outcome) {
  std::printf("figure %-52s status %3d signal %d peak-rss %7ld KB %6.2f s\n", label.c_str(),
              outcome.status, outcome.signal, outcome.peak_rss_kb, outcome.seconds);
}

Launch launch_for(const Installation& installation, const Request& request) {
  Launch launch;
  launch.program = request.editor ? robust::editor_path() : robust::viewer_path();
  launch.args = request.args;
  launch.env = robust::base_environment(installation);
  // A request's entry replaces the base one (REMOTE_USER, say).
  for (const std::string& entry : request.env) cgi_run::set_entry(&launch.env, entry);
  launch.own_rss = true;
  long length = request.content_length;
  if (length == -2 && !request.body.empty()) length = static_cast<long>(request.body.size());
  if (length != -2) launch.env.push_back("CONTENT_LENGTH=" + std::to_string(length));
  // The sanitizers reserve far more address space than they use.
  if (!robust::sanitized_build()) launch.address_limit = kSmallAddressLimit;
  if (!request.body.empty()) {
    launch.stdin_path = installation.root + "/stdin";
    robust::write_file(launch.stdin_path, request.body);
  }
  return launch;
}

void prepare(const Installation& installation) {
  robust::write_file(robust::map_path(installation), kPlan);
  robust::write_file(installation.root + "/secret.csv", kSecret);
}

// The files an experiment may touch: the map directory and everything
// beside it (the request's body file aside).
robust::Snapshot disk(const Installation& installation) {
  robust::Snapshot all = robust::snapshot(installation.root);
  all.erase("stdin");
  return all;
}

// Runs |request| and checks the common rules; returns the outcome.
Outcome check(const Installation& installation, const Request& request) {
  SCOPED_TRACE(request.label);
  prepare(installation);
  const robust::Snapshot before = disk(installation);
  const Outcome outcome = cgi_run::run(launch_for(installation, request));
  print_figure(request.label, outcome);
  EXPECT_EQ(outcome.signal, 0);
  EXPECT_NE(outcome.status, cgi_run::kSanitizerStatus);
  if (request.status != kAnyStatus) {
    EXPECT_EQ(outcome.status, request.status);
  }
  for (const std::string& text : request.says) {
    EXPECT_NE(outcome.out.find(text), std::string::npos) << "missing: " << text;
  }
  for (const std::string& text : request.never) {
    EXPECT_EQ(outcome.out.find(text), std::string::npos) << "present: " << text;
  }
  robust::Snapshot after = disk(installation);
  robust::Snapshot expected = before;
  const std::string map_key = std::string("maps/") + robust::kMapFile;
  if (request.changes_map) expected[map_key] = after[map_key];
  EXPECT_EQ(robust::snapshot_difference(expected, after), "");
  return outcome;
}

TEST(Hostile, MapNamesReachNothingOutsideTheMapDirectory) {
  Installation installation;
  const std::string outside = installation.root + "/secret";
  const std::string long_name(kLongName, 'a');
  const std::vector<Request> requests = {
      {"viewer ../secret", false, {"../secret"}, {}, "", -2, 1, {kViewerNotFound, kErrorOne},
       {kSecretText}},
      {"viewer absolute path", false, {outside}, {}, "", -2, 1, {kViewerNotFound, kErrorOne},
       {kSecretText}},
      {"viewer 300-character name", false, {long_name}, {}, "", -2, 1, {kErrorOne}},
      {"viewer ..%2Fsecret as query words", false, {}, {"QUERY_STRING=..%2Fsecret+S"}, "",
       -2, 1, {kErrorOne}, {kSecretText}},
      {"viewer name with %00", false, {}, {"QUERY_STRING=plan%00x"}, "", -2, 1, {kErrorOne}},
      {"viewer name with CR LF", false, {}, {"QUERY_STRING=plan%0D%0A"}, "", -2, 1,
       {kErrorOne}},
      {"viewer 300-character page name", false, {"plan", long_name}, {}, "", -2, 0, {},
       {"Plan title"}},
      {"editor ../secret with Sa", true, {"../secret", "S"}, {}, plan_save_body(), -2, 1,
       {kEditorNotFound, kErrorOne}, {kSecretText, kSaved}},
      {"editor absolute path with Sa", true, {outside, "S"}, {}, plan_save_body(), -2, 1,
       {kEditorNotFound, kErrorOne}, {kSecretText, kSaved}},
      {"editor 300-character name with Sa", true, {long_name}, {}, plan_save_body(), -2, 1,
       {kErrorOne}, {kSaved}},
      {"editor ..%2Fsecret as query words", true, {}, {"QUERY_STRING=..%2Fsecret+S"},
       plan_save_body(), -2, 1, {kErrorOne}, {kSecretText, kSaved}},
      {"editor name with %00", true, {}, {"QUERY_STRING=plan%00x+P"}, plan_save_body(), -2, 1,
       {kErrorOne}, {kSaved}},
      {"editor 300-character page name", true, {"plan", long_name}, {}, "", -2, 0, {},
       {kSaved}},
      {"editor Fa ../x", true, {"plan", "P"}, {}, "cmd=Fa%2C..%2Fx", -2, 0,
       {". / \\\\ not allowed in file name"}},
      {"editor Fa absolute path", true, {"plan", "P"}, {}, "cmd=Fa%2C%2Ftmp%2Fx", -2, 0,
       {". / \\\\ not allowed in file name"}},
      {"editor Fc 300-character name", true, {"plan", "P"}, {},
       "cmd=Fc%2C" + long_name, -2, 0, {"var msg=\"Could not open file\";"}},
      {"editor new map form ../x", true, {}, {}, "MapFile=..%2Fx", -2, 0,
       {"<b>. / \\ not allowed in file name</b>"}},
  };
  for (const Request& request : requests) check(installation, request);
}

// The editor acts only at its own address and for a login the web server
// asked for: an address below its name (a general CGI folder runs it so)
// and a request without a user are refused before anything is read, by
// GET and by POST, whatever the command.
TEST(Hostile, TheEditorActsOnlyAtItsAddressForALogin) {
  Installation installation;
  const std::string save = plan_save_body();
  const std::string del = "cmd=Fd";
  const std::string restore = "cmd=Rs%2C20261208T071502.123456789Z";
  constexpr int kBelow = 16;
  constexpr int kNoLogin = 17;
  const char* kBelowText = "Error 16 Address not found";
  const char* kLoginText = "Error 17 Login required";
  const char* kEditorPage = "<form name=\"Results\"";
  const std::vector<std::string> paths = {"PATH_INFO=/", "PATH_INFO=/x",
                                          "PATH_INFO=/korvadexed", "PATH_INFO=//"};
  std::vector<Request> requests;
  for (const std::string& path : paths) {
    for (const std::string* body : {&save, &del, &restore}) {
      requests.push_back({"editor below its address, logged in", true, {"plan", "P"},
                          {path}, *body, -2, kBelow, {kBelowText, "Status: 404"},
                          {kSaved, kEditorPage, "first element"}});
      requests.push_back({"editor below its address, no login", true, {"plan", "P"},
                          {path, "REMOTE_USER="}, *body, -2, kBelow, {kBelowText},
                          {kSaved, kEditorPage}});
    }
    requests.push_back({"editor picture listing below its address", true, {},
                        {path, "QUERY_STRING=list=pictures"}, "", -2, kBelow,
                        {kBelowText}, {"\"names\""}});
  }
  const std::vector<std::vector<std::string>> no_user = {
      {"REMOTE_USER="}, {"REMOTE_USER=", "PATH_INFO="}, {"REMOTE_USER=", "AUTH_TYPE=Basic"}};
  for (const std::vector<std::string>& env : no_user) {
    for (const std::string* body : {&save, &del, &restore}) {
      requests.push_back({"editor without login, map", true, {"plan", "P"}, env, *body, -2,
                          kNoLogin, {kLoginText, "Status: 403", "must ask"},
                          {kSaved, kEditorPage, "first element"}});
    }
    requests.push_back({"editor without login, page", true, {"plan", "P"}, env, "", -2,
                        kNoLogin, {kLoginText}, {kEditorPage, "first element"}});
    requests.push_back({"editor without login, new map form", true, {}, env,
                        "MapFile=fresh", -2, kNoLogin, {kLoginText}, {"Create a new"}});
    std::vector<std::string> listing = env;
    listing.push_back("QUERY_STRING=list=pictures");
    requests.push_back({"editor without login, picture listing", true, {}, listing, "", -2,
                        kNoLogin, {kLoginText}, {"\"names\""}});
  }
  for (const Request& request : requests) check(installation, request);
  // The same address, logged in, is the editor page.
  check(installation, {"editor logged in at its address", true, {"plan", "P"}, {"PATH_INFO="},
                       "", -2, 0, {kEditorPage, "first element"}});
}

TEST(Hostile, FormBodiesOfAnySizeAndLength) {
  Installation installation;
  const std::string body = plan_save_body();
  const std::vector<Request> requests = {
      {"editor CONTENT_LENGTH 10^12", true, {"plan", "P"}, {}, body, 1000000000000L, 6,
       {kErrorSix}, {kSaved}},
      {"editor CONTENT_LENGTH -1", true, {"plan", "P"}, {}, body, -1, 0,
       {"first element", "second element"}, {kSaved}},
      {"editor CONTENT_LENGTH just over the limit", true, {"plan", "P"}, {}, body,
       static_cast<long>(kFormLimit) + 1, 6, {kErrorSix}, {kSaved}},
      {"editor 20 MB body", true, {"plan", "P"}, {},
       body + "&x=" + std::string(kHugeBody, 'x'), -2, 6, {kErrorSix}, {kSaved}},
      {"editor 10^5 unknown fields", true, {"plan", "P"}, {},
       "cmd=Fo&" + repeat("x=1&", kManyFields), -2, 0, {"var nels=0;"}, {kSaved}},
      {"editor 10^5 HREF fields without a save", true, {"plan", "P"}, {},
       "cmd=Fo&pt=P%2CP%2CPlan+title%2C%2C%2C&" + repeat("href1=x&", kManyFields), -2, 0,
       {"var nels=0;"}, {kSaved}},
      {"editor 10^5 empty fields", true, {"plan", "P"}, {}, "cmd=Fo&" + repeat("&", kManyFields),
       -2, 0, {}, {kSaved}},
  };
  for (const Request& request : requests) check(installation, request);
}

// A body shorter than its CONTENT_LENGTH is a cut request (an upload that
// broke off): saving it would drop every field that did not arrive, here
// element F of page P.
TEST(Hostile, ABodyShorterThanItsLengthIsNotSaved) {
  Installation installation;
  const std::string body = plan_save_body();
  const std::string cut = body.substr(0, body.find("&v2="));
  check(installation, {"editor body shorter than CONTENT_LENGTH", true, {"plan", "P"}, {}, cut,
                       static_cast<long>(body.size()), 0, {"nothing was changed"},
                       {kSaved}});
}

// Values with NUL, CR and LF can neither cut a map line nor add one: the
// save writes them as blanks, and the map keeps its lines.
TEST(Hostile, ControlCharactersInFieldsCannotSplitLines) {
  Installation installation;
  const std::string body =
      "cmd=Sa&pt=P%2CP%2CPlan+title%0D%0AQ%2CQ%2Cinjected%2C%2C%2C&href0=a.html%0Ahref5%2Cx"
      "&v1=P%2CE%2Ct%2C%2C1%2C2%2C%2C%2C%2C%2Cfirst%00element%0D%0AP%2CEvil%2Ct"
      "&v2=P%2CF%2Ct%2C%2C3%2C4%2C%2C%2C%2C%2Csecond+element";
  Request request = {"editor Sa with %00, CR and LF", true, {"plan", "P"}, {}, body, -2, 0,
                     {kSaved}, {}, true};
  check(installation, request);
  EXPECT_EQ(robust::read_file(robust::map_path(installation)),
            "korvadex v1.1,\r\n"
            "href0,a.html href5,x\r\n"
            "\r\n"
            "P,P,Plan title  Q,Q,injected,,,\r\n"
            "P,E,t,,1,2,,,,,first element  P,Evil,t\r\n"
            "P,F,t,,3,4,,,,,second element\r\n"
            "Q,Q,Other page,,,\r\n"
            "Q,G,t,,5,6,,,,,third element\r\n"
            "\r\n");
  // The same without a save changes nothing.
  std::string no_save = body;
  no_save.replace(0, 6, "cmd=Fo");
  check(installation, {"editor Fo with %00, CR and LF", true, {"plan", "P"}, {}, no_save, -2,
                       0, {}, {kSaved}});
}

// Element lines posted for page P that are not P's lines must not reach the
// map: a line of another page would end P early (its later elements are
// then lost to both programs), and a second header line of Q hides Q.  The
// map must stay as it is (how the editor tells the user is its own choice).
TEST(Hostile, ElementLinesOfAnotherPageAreNotSaved) {
  Installation installation;
  const std::vector<std::pair<const char*, std::string>> foreign = {
      {"an element of page Q", "Q,Evil,t,,1,2,,,,,x"},
      {"a header line of page Q", "Q,Q,fake,,,"},
      {"a line without a comma", "garbage"},
  };
  for (const auto& [what, line] : foreign) {
    // The table as on disk, so that only the page could change the map.
    const std::string body = robust::form_body(
        {{"cmd", "Sa"},
         {"pt", "P,P,Plan title,,,"},
         {"href0", "a.html"},
         {"snmp0", "s.html,0 < 100 > 1.3.6.1.2.1.1.3.0,ok.gif,bad.gif"},
         {"v1", "P,E,t,,1,2,,,,,first element"},
         {"v2", line},
         {"v3", "P,F,t,,3,4,,,,,second element"}});
    const std::string label = std::string("editor Sa with ") + what;
    check(installation, {label.c_str(), true, {"plan", "P"}, {}, body, -2, 0,
                         {"posted page not merged"}});
  }
  // A line "P,P,..." after the header is an element named like its page,
  // which the map format allows: it is saved with the page.
  const std::string body = robust::form_body(
      {{"cmd", "Sa"},
       {"pt", "P,P,Plan title,,,"},
       {"href0", "a.html"},
       {"snmp0", "s.html,0 < 100 > 1.3.6.1.2.1.1.3.0,ok.gif,bad.gif"},
       {"v1", "P,E,t,,1,2,,,,,first element"},
       {"v2", "P,P,t,,5,5,,,,,named like the page"},
       {"v3", "P,F,t,,3,4,,,,,second element"}});
  Request named = {"editor Sa with an element named like its page", true, {"plan", "P"}, {},
                   body, -2, 0, {kSaved}, {"not merged"}, true};
  check(installation, named);
  const std::string map = robust::read_file(robust::map_path(installation));
  EXPECT_NE(map.find("P,P,t,,5,5,,,,,named like the page\r\nP,F,"), std::string::npos) << map;
}

TEST(Hostile, ConfigurationsThatOverflowTheStore) {
  Installation installation;
  struct Case {
    const char* label;
    std::string config;  // the whole KORVADEX.cfg
    int status;
    std::vector<std::string> says;
  };
  const std::string dir = "configdir " + installation.maps + "\n";
  const std::vector<Case> cases = {
      {"company_html of 5000 characters", dir + "company_html " + std::string(kLongLine, 'c') + "\n",
       0, {"Plan title"}},
      {"passwords filling the store before configdir",
       "passwords " + std::string(1010, 'p') + "\n" + dir, 13,
       {"Config directory not specified in config file. Exiting"}},
      {"configdir of 5000 characters", "configdir /" + std::string(kLongLine, 'd') + "\n", 1,
       {kErrorOne}},
      {"20000 lines of settings", dir + repeat("company_html <b>x</b>\n", 20000), 0,
       {"Plan title"}},
  };
  for (const Case& c : cases) {
    robust::write_file(installation.install + "/KORVADEX.cfg", c.config);
    for (const bool editor : {false, true}) {
      const std::string label = std::string(editor ? "editor " : "viewer ") + c.label;
      Request request = {label.c_str(), editor, {"plan", "P"}, {}, "", -2, c.status, c.says,
                         {}};
      check(installation, request);
    }
  }
}

// Writes the hostile map |name| into the map directory.
void write_map(const Installation& installation, const std::string& name,
               const std::string& content) {
  robust::write_file(installation.maps + "/" + name + ".csv", content);
}

// Shows page |page| of map |map| in the editor and posts its Results form
// back with "Sa", as the page script does.  Returns the save's outcome.
Outcome save_as_shown(const Installation& installation, const std::string& map,
                      const std::string& page, long address_limit) {
  Launch launch;
  launch.program = robust::editor_path();
  launch.args = {map, page};
  launch.env = robust::base_environment(installation);
  launch.address_limit = address_limit;
  launch.own_rss = true;
  round_trip::PageState state = round_trip::read_results(cgi_run::run(launch).out);
  EXPECT_EQ(state.error, "");
  if (!state.error.empty() || state.fields.empty()) return Outcome();
  state.fields[0].second = "Sa";
  const std::string body = robust::form_body(state.fields);
  launch.stdin_path = installation.root + "/stdin";
  robust::write_file(launch.stdin_path, body);
  launch.env.push_back("CONTENT_LENGTH=" + std::to_string(body.size()));
  return cgi_run::run(launch);
}

TEST(Hostile, MapFilesWithLongLinesNulBytesAndNoLineEnd) {
  Installation installation;
  const std::string long_text(kLongLine, 'w');
  write_map(installation, "long",
            "korvadex v1.1,\r\nhref0," + long_text + "\r\n\r\nP,P," + long_text + ",,,\r\n"
            "P,E,t,,1,2,,,,," + long_text + "\r\nP,F,t,,3,4,,,,,after the long line\r\n\r\n");
  const std::string nul(1, '\0');
  write_map(installation, "nul",
            "korvadex v1.1,\r\nhref0,a" + nul + "b\r\n\r\nP,P,T" + nul + "X,,,\r\n"
            "P,E,t,,1,2,,,,,x" + nul + "y\r\nP,F,t,,3,4,,,,,after the NUL\r\n\r\n");
  write_map(installation, "noeol", "korvadex v1.1,href0,a.html,P,P,T,,,P,E,t,,1,2,,,,,x");
  write_map(installation, "lastnoeol", "korvadex v1.1,\n\nP,P,T,,,\nP,E,t,,1,2,,,,,last");
  write_map(installation, "empty", "");
  std::string binary;
  for (uint32_t i = 0; i < (1u << 20); ++i) binary.push_back(static_cast<char>((i * 7919u) >> 3));
  write_map(installation, "binary", "korvadex v1.1,\n" + binary);
  struct Case {
    const char* map;
    int viewer_status;
    int editor_status;
    std::vector<std::string> says;  // in both programs' pages
  };
  const std::vector<Case> cases = {
      {"long", 0, 0, {"w</title>"}},
      {"nul", 0, 0, {}},
      {"noeol", 0, 0, {}},
      {"lastnoeol", 0, 0, {"<title>T</title>"}},
      {"empty", 2, 2, {"Error 2 File is empty"}},
      {"binary", kAnyStatus, kAnyStatus, {}},
  };
  for (const Case& c : cases) {
    for (const bool editor : {false, true}) {
      const std::string label = std::string(editor ? "editor map " : "viewer map ") + c.map;
      Request request = {label.c_str(), editor, {c.map, "P"}, {}, "", -2,
                         editor ? c.editor_status : c.viewer_status, c.says, {}};
      check(installation, request);
    }
  }
  // A save of the page as shown keeps the long lines whole.
  const robust::Snapshot before = robust::snapshot(installation.maps);
  const Outcome saved = save_as_shown(installation, "long", "P", -1);
  EXPECT_EQ(saved.status, 0);
  EXPECT_NE(saved.out.find("var msg=\"'long' saved\";"), std::string::npos);
  EXPECT_EQ(robust::snapshot_difference(before, robust::snapshot(installation.maps)), "");
}

// A map of about 100 MB: 1000 pages of 1000 elements, written in pieces.
std::string write_huge_map(const Installation& installation) {
  const std::string path = robust::map_path(installation, "huge.csv");
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return path;
  std::fputs("korvadex v1.1,\r\nhref0,a.html\r\n\r\n", file);
  for (int p = 0; p < 1000; ++p) {
    std::fprintf(file, "Page%d,Page%d,Title %d,,,\r\n", p, p, p);
    for (int k = 0; k < 1000; ++k) {
      std::fprintf(file, "Page%d,E%d,t,,%d,%d,100,20,red,white,Element %d of page %d with a "
                   "text of some length, commas and all\r\n",
                   p, k, k, p, k, p);
    }
  }
  std::fputs("\r\n", file);
  std::fclose(file);
  return path;
}

TEST(Hostile, AMapOf100MegabytesInBoundedMemory) {
  Installation installation;
  write_huge_map(installation);
  struct stat st;
  ASSERT_EQ(stat(robust::map_path(installation, "huge.csv").c_str(), &st), 0);
  EXPECT_GE(st.st_size, 100L << 20);
  const robust::Snapshot before = robust::snapshot(installation.maps);
  struct Case {
    const char* label;
    bool editor;
    const char* page;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"viewer 100 MB map, first page", false, "Page0", "Element 999 of page 0 "},
      {"viewer 100 MB map, last page", false, "Page999", "Element 999 of page 999 "},
      {"viewer 100 MB map, missing page", false, "Nowhere", "Page 'Nowhere' not found"},
      {"editor 100 MB map, first page", true, "Page0", "name=\"v1000\""},
      {"editor 100 MB map, last page", true, "Page999", "name=\"v1000\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Launch launch;
    launch.program = c.editor ? robust::editor_path() : robust::viewer_path();
    launch.args = {"huge", c.page};
    launch.env = robust::base_environment(installation);
    launch.own_rss = true;
    // The sanitizers reserve far more address space than they use.
    if (!robust::sanitized_build()) launch.address_limit = kAddressLimit;
    const Outcome outcome = cgi_run::run(launch);
    print_figure(c.label, outcome);
    EXPECT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_NE(outcome.out.find(c.says), std::string::npos);
  }
  EXPECT_EQ(robust::snapshot_difference(before, robust::snapshot(installation.maps)), "");

  // Saving the last page as shown rewrites the 100 MB map to the same bytes.
  const Outcome saved = save_as_shown(installation, "huge", "Page999",
                                      robust::sanitized_build() ? -1 : kAddressLimit);
  print_figure("editor 100 MB map, save of the last page", saved);
  EXPECT_EQ(saved.status, 0);
  EXPECT_NE(saved.out.find("var msg=\"'huge' saved\";"), std::string::npos);
  EXPECT_EQ(robust::snapshot_difference(before, robust::snapshot(installation.maps)), "");
}

}  // namespace
