// Whole-program tests of korvadexed: golden cases (request in; exact page,
// exit status and map directory out) and the save round trip, in which the
// state that the editor page's Results form carries is posted back.
#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/editor/editor_harness.h"

namespace {

using editor_harness::GoldenCase;
using editor_harness::Installation;
using editor_harness::Result;
using editor_harness::Section;

// Set to rewrite the expected sections of the case files from the runs.
constexpr const char kUpdateVariable[] = "KORVADEX_UPDATE_GOLDEN";

std::vector<std::string> lines_of(const std::string& content) {
  std::vector<std::string> lines;
  std::istringstream in(content);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

std::vector<std::string> list_cases() {
  std::vector<std::string> names;
  DIR* dir = opendir(KORVADEX_EDITOR_CASES);
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    const std::string suffix = ".case";
    if (name.size() > suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      names.push_back(name.substr(0, name.size() - suffix.size()));
    }
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

class EditorCase : public ::testing::TestWithParam<std::string> {};

TEST_P(EditorCase, Run) {
  const std::string path = std::string(KORVADEX_EDITOR_CASES) + "/" + GetParam() + ".case";
  GoldenCase golden = editor_harness::parse_case(editor_harness::read_file(path));
  Installation installation;
  ASSERT_FALSE(installation.root.empty());
  editor_harness::Run run;
  std::string extra_config;
  std::string configdir;
  std::map<std::string, std::string> inputs;
  std::map<std::string, std::string> expected_files;
  std::string expected_out;
  int expected_status = -1;
  for (const Section& section : golden.sections) {
    const std::string bytes = editor_harness::section_bytes(section);
    if (section.kind == "args") {
      run.args = lines_of(section.content);
    } else if (section.kind == "env") {
      run.env = lines_of(section.content);
    } else if (section.kind == "config") {
      for (const std::string& line : lines_of(section.content)) {
        if (line.compare(0, 10, "configdir ") == 0) {
          configdir = line.substr(10);
        } else {
          extra_config += line + "\n";
        }
      }
    } else if (section.kind == "limit") {
      std::istringstream words(section.content);
      std::string what;
      words >> what >> run.file_size_limit;
    } else if (section.kind == "body") {
      run.has_body = true;
      bool raw = std::find(section.flags.begin(), section.flags.end(), "raw") !=
                 section.flags.end();
      run.body = raw ? bytes : editor_harness::replace_all(bytes, "\n", "");
    } else if (section.kind == "file") {
      inputs[section.name] = bytes;
      ASSERT_TRUE(editor_harness::write_file(installation.maps + "/" + section.name, bytes));
    } else if (section.kind == "status") {
      expected_status = std::atoi(section.content.c_str());
    } else if (section.kind == "stdout") {
      expected_out = bytes;
    }
  }
  expected_files = inputs;
  for (const Section& section : golden.sections) {
    if (section.kind == "after") expected_files[section.name] = editor_harness::section_bytes(section);
    if (section.kind == "absent") expected_files.erase(section.name);
  }
  installation.configure(extra_config, configdir);

  const Result result = editor_harness::run_editor(installation, run);
  const std::string out =
      editor_harness::replace_all(result.out, installation.maps, editor_harness::kMapsPlaceholder);
  const std::map<std::string, std::string> files = installation.map_files();

  if (std::getenv(kUpdateVariable) != nullptr) {
    std::vector<Section> kept;
    for (const Section& section : golden.sections) {
      if (section.kind != "status" && section.kind != "stdout" && section.kind != "after" &&
          section.kind != "absent") {
        kept.push_back(section);
      }
    }
    Section status;
    status.kind = "status";
    status.content = std::to_string(result.status) + "\n";
    kept.push_back(status);
    Section stdout_section;
    stdout_section.kind = "stdout";
    editor_harness::set_section_bytes(&stdout_section, out);
    kept.push_back(stdout_section);
    for (const auto& [name, content] : files) {
      auto input = inputs.find(name);
      if (input != inputs.end() && input->second == content) continue;
      Section after;
      after.kind = "after";
      after.name = name;
      editor_harness::set_section_bytes(&after, content);
      kept.push_back(after);
    }
    for (const auto& [name, content] : inputs) {
      if (files.count(name) == 0) {
        Section absent;
        absent.kind = "absent";
        absent.name = name;
        kept.push_back(absent);
      }
    }
    golden.sections = kept;
    editor_harness::write_file(path, editor_harness::format_case(golden));
    return;
  }

  EXPECT_EQ(result.status, expected_status);
  EXPECT_EQ(out, expected_out);
  EXPECT_EQ(files, expected_files);
}

INSTANTIATE_TEST_SUITE_P(Golden, EditorCase, ::testing::ValuesIn(list_cases()),
                         [](const ::testing::TestParamInfo<std::string>& case_info) {
                           std::string name = case_info.param;
                           for (char& c : name) {
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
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
    value = editor_harness::replace_all(value, "&quot;", "\"");
    value = editor_harness::replace_all(value, "&amp;", "&");
    if (snmp_values.count(name)) value = snmp_values[name];
    state.fields.push_back({name, value});
  }
  return state;
}

std::string body_with_command(const PostedState& state, const std::string& command) {
  std::string body;
  for (const auto& [name, value] : state.fields) {
    if (!body.empty()) body += "&";
    body += name + "=" + editor_harness::url_encode(name == "cmd" ? command : value);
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

Result run_page(const Installation& installation, const std::vector<std::string>& args,
                const std::string* body) {
  editor_harness::Run run;
  run.args = args;
  run.env = {"SCRIPT_NAME=/cgi-bin/korvadexed"};
  if (body != nullptr) {
    run.has_body = true;
    run.body = *body;
  }
  return editor_harness::run_editor(installation, run);
}

TEST(EditorRoundTrip, SavingWhatThePagePostsGivesTheSameFile) {
  Installation installation;
  const std::string map = installation.maps + "/plan.csv";
  ASSERT_TRUE(editor_harness::write_file(map, kCanonicalMap));
  for (const std::string page : {"Home", "Lab"}) {
    const Result shown = run_page(installation, {"plan", page}, nullptr);
    ASSERT_EQ(shown.status, 0);
    const PostedState state = read_results(shown.out);
    ASSERT_GE(state.fields.size(), 8u);
    const std::string body = body_with_command(state, "Sa");
    const Result saved = run_page(installation, {"plan", page}, &body);
    EXPECT_EQ(saved.status, 0);
    EXPECT_NE(saved.out.find("var msg=\"'plan' saved\";"), std::string::npos);
    EXPECT_EQ(editor_harness::read_file(map), kCanonicalMap) << "page " << page;
    // The page after the save carries the same state again.
    EXPECT_EQ(read_results(saved.out).fields, state.fields);
  }
}

TEST(EditorRoundTrip, AFirstSaveNormalizesAndASecondChangesNothing) {
  Installation installation;
  const std::string map = installation.maps + "/plan.csv";
  ASSERT_TRUE(editor_harness::write_file(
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
  const Result shown = run_page(installation, {"plan", "P"}, nullptr);
  std::string body = body_with_command(read_results(shown.out), "Sa");
  ASSERT_EQ(run_page(installation, {"plan", "P"}, &body).status, 0);
  const std::string first = editor_harness::read_file(map);
  EXPECT_EQ(first,
            "korvadex v1.1, any text\r\n"
            "href2,b.html\r\n"
            "snmp3,a,0< 100>1.3.6.1.2.1.2.2.1.10.1,p.gif,f.gif\r\n"
            "\r\n"
            "P,P,T,,,\r\n"
            "P,E,t,,1,2,,,,,x\r\n"
            "\r\n");
  const Result again = run_page(installation, {"plan", "P"}, nullptr);
  body = body_with_command(read_results(again.out), "Sa");
  ASSERT_EQ(run_page(installation, {"plan", "P"}, &body).status, 0);
  EXPECT_EQ(editor_harness::read_file(map), first);
}

}  // namespace
