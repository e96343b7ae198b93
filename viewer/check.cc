// The monitoring check of a map page.
#include "viewer/check.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/cgi_frame.h"
#include "common/str.h"
#include "mapfile/map_file.h"
#include "viewer/answers.h"
#include "viewer/link_check.h"
#include "viewer/links.h"
#include "viewer/open_map.h"
#include "viewer/snmp_query.h"

namespace check {

const char kUsage[] =
    "Usage: korvadex --check MAP [PAGE]\n"
    "       korvadex --help\n"
    "       korvadex --check --live MAP [PAGE]\n"
    "\n"
    "Judges the SNMP tests of page PAGE of map MAP (the map's first page\n"
    "when PAGE is not given) as the viewer shows them: each SNMP Test\n"
    "element and each SNMP Tests Summary element, summaries judged over the\n"
    "pages they reach.  Prints one line for a monitoring system, naming the\n"
    "failing elements by their element names, with performance data:\n"
    "\n"
    "  KORVADEX OK - 14 of 14 tests pass | failing=0;;;0;14 tests=14\n"
    "  KORVADEX CRITICAL - 2 of 14 tests failing: core-cpu, north-uplink"
    " | failing=2;;;0;14 tests=14\n"
    "\n"
    "Exit status: 0 OK, 2 CRITICAL, 3 UNKNOWN (map or page missing, bad\n"
    "configuration).  The installation is the one the web server's programs\n"
    "use: the directory $KORVADEX_REGISTRY, else /etc/korvadex.  SNMP\n"
    "retries and time-outs are the library's (snmp.conf).  With a state\n"
    "store and sharing configured, answers other views had in the window\n"
    "are used; --live asks every question afresh.  With a state store, each\n"
    "failing SNMP Test gets a line of its own saying since when it fails.\n"
    "\n"
    "Under a web server the viewer is /cgi-bin/korvadex?MAP+PAGE; these\n"
    "options are not reachable there.\n";

namespace {

// The state words of the plugin line.
constexpr const char kOkWord[] = "OK";
constexpr const char kCriticalWord[] = "CRITICAL";
constexpr const char kUnknownWord[] = "UNKNOWN";
// The pieces of the verdict line: "N of M tests pass" or "N of M tests
// failing: names", then the performance data "failing=N;;;0;M tests=M".
constexpr const char kOf[] = " of ";
constexpr const char kTestsPass[] = " tests pass";
constexpr const char kTestsFailing[] = " tests failing: ";
constexpr const char kFailingData[] = " | failing=";
constexpr const char kFailingRange[] = ";;;0;";
constexpr const char kTestsData[] = " tests=";
// An element without a name goes by its block id, as the page's blocks are
// named: x1, x2, ...
constexpr const char kBlockIdPrefix[] = "x";
// The long output's line of a failing test, and its time's form (UTC).
constexpr const char kSinceLine[] = "%s: failing since %s UTC\n";
constexpr const char kSinceTimeFormat[] = "%Y-%m-%d %H:%M";
// Between the failing elements' names.
constexpr const char kNameSeparator[] = ", ";
// What stands in a label for a byte that would break the plugin line.
constexpr char kLabelStandIn = '_';
// The line break of the configuration's messages, dropped from a reason.
constexpr const char kHtmlBreak[] = "<br>";
// The start of every plugin line: "KORVADEX <state> - ".
std::string line_start(const char* state) {
  // The plugin is named by the product.
  return std::string(frame::kProductWord) + " " + state + " - ";
}

// Opens map |name| of |configdir| into |map|; returns an empty text, or
// the reason the check cannot judge it.
std::string open_checked_map(const std::string& configdir,
                             const std::string& name, openmap::OpenMap* map) {
  std::string path;
  const frame::Error code = openmap::open_map(configdir, name, map, &path);
  if (code == frame::kOk) return std::string();
  if (code == frame::kCouldNotOpenFile) {
    return "map '" + name + "' not found: could not open " +
           (path.empty() ? configdir + name : path);
  }
  return "map '" + name + "': " + frame::message_text(code);
}

}  // namespace

bool is_check_request(int argc, char** argv) {
  if (argc < 2) return false;
  if (words::under_web_server() || std::getenv(kGatewayVariable) != nullptr) {
    return false;
  }
  return std::strcmp(argv[1], kCheckOption) == 0 ||
         std::strcmp(argv[1], kHelpOption) == 0;
}

std::string element_label(const mapfile::Element& element, int number) {
  if (element.name.empty()) return kBlockIdPrefix + std::to_string(number);
  std::string label = element.name;
  for (char& c : label) {
    if (c == '|' || static_cast<unsigned char>(c) < ' ' || c == '\x7f') {
      c = kLabelStandIn;
    }
  }
  return label;
}

Verdict judge_page(const mapfile::Page& page, evaluation::PageAnswers* answers) {
  Verdict verdict;
  int number = 0;  // the block number the viewer gives the element
  for (size_t i = 0; i < page.elements.size(); ++i) {
    const mapfile::Element& element = page.elements[i];
    if (element.type_code == mapfile::kNoType) continue;
    ++number;
    bool pass;
    int64_t since = 0;
    if (element.type_code == mapfile::kSnmpTest) {
      const evaluation::Display display = evaluation::finish_question(
          answers->elements[i].question, mapfile::kSnmpTest);
      pass = display.pass;
      since = display.since;
    } else if (element.type_code == mapfile::kSnmpSummary) {
      pass = evaluation::summary_passes(
          &answers->summaries[answers->elements[i].summary]);
    } else {
      continue;
    }
    ++verdict.tests;
    if (pass) continue;
    ++verdict.failing;
    const std::string label = element_label(element, number);
    if (std::find(verdict.names.begin(), verdict.names.end(), label) ==
        verdict.names.end()) {
      verdict.names.push_back(label);
      verdict.since.push_back(since);
    }
  }
  return verdict;
}

std::string verdict_line(const Verdict& verdict) {
  const std::string tests = std::to_string(verdict.tests);
  const std::string failing = std::to_string(verdict.failing);
  std::string line;
  if (verdict.failing == 0) {
    line = line_start(kOkWord) + tests + kOf + tests + kTestsPass;
  } else {
    line = line_start(kCriticalWord) + failing + kOf + tests + kTestsFailing;
    for (size_t i = 0; i < verdict.names.size(); ++i) {
      if (i > 0) line += kNameSeparator;
      line += verdict.names[i];
    }
  }
  return line + kFailingData + failing + kFailingRange + tests + kTestsData +
         tests;
}

std::string since_lines(const Verdict& verdict) {
  std::string lines;
  for (size_t i = 0; i < verdict.names.size() && i < verdict.since.size(); ++i) {
    if (verdict.since[i] <= 0) continue;
    const time_t when = static_cast<time_t>(verdict.since[i]);
    struct tm parts;
    char text[32];
    if (gmtime_r(&when, &parts) == nullptr ||
        std::strftime(text, sizeof text, kSinceTimeFormat, &parts) == 0) {
      continue;
    }
    lines += str::format(kSinceLine, verdict.names[i].c_str(), text);
  }
  return lines;
}

std::string unknown_line(const std::string& reason) {
  std::string plain;
  for (size_t i = 0; i < reason.size(); ++i) {
    if (reason.compare(i, std::strlen(kHtmlBreak), kHtmlBreak) == 0) {
      i += std::strlen(kHtmlBreak) - 1;
      continue;
    }
    const char c = reason[i];
    const bool blank = c == ' ' || static_cast<unsigned char>(c) < ' ';
    if (blank) {
      if (!plain.empty() && plain.back() != ' ') plain += ' ';
    } else {
      plain += c == '|' ? kLabelStandIn : c;
    }
  }
  while (!plain.empty() && plain.back() == ' ') plain.pop_back();
  return line_start(kUnknownWord) + plain;
}

int run_check(int argc, char** argv) {
  // "korvadex --check --help" asks for the usage too, not for a map.
  if (std::strcmp(argv[1], kHelpOption) == 0 ||
      (argc > 2 && std::strcmp(argv[2], kHelpOption) == 0)) {
    std::fputs(kUsage, stdout);
    return kPluginOk;
  }
  link_check::Thresholds thresholds;
  std::string option_error;
  if (!link_check::take_options(&argc, argv, &thresholds, &option_error)) {
    std::printf("%s\n", unknown_line(option_error).c_str());
    return kPluginUnknown;
  }
  const bool live = argc > 2 && std::strcmp(argv[2], kLiveOption) == 0;
  if (live) {
    --argc;
    ++argv;
  }
  const size_t words = static_cast<size_t>(argc) - 2;
  if (words < kMinCheckWords || words > kMaxCheckWords) {
    std::fputs(kUsage, stdout);
    return kPluginUnknown;
  }
  const std::string map_name = argv[2];

  config::Settings settings;
  std::string reason;
  if (config::read_configuration(&settings, &reason) != frame::kOk) {
    std::printf("%s\n", unknown_line("bad configuration: " + reason).c_str());
    return kPluginUnknown;
  }
  snmpquery::prepare_snmp_environment();
  answers::configure(answers::setup_of(settings, live));

  openmap::OpenMap map;
  reason = open_checked_map(settings.configdir, map_name, &map);
  std::string page_name;
  if (reason.empty()) {
    if (words == kMaxCheckWords) {
      page_name = argv[3];
    } else if (openmap::first_page_of(map, &page_name) != frame::kOk) {
      reason = "map '" + map_name + "' has no page";
    }
  }
  mapfile::Page page;
  if (reason.empty() &&
      !mapfile::read_page(map.file, map.first_page, page_name, &page)) {
    reason = "page '" + page_name + "' not found in map '" + map_name + "'";
  }
  if (!reason.empty()) {
    std::printf("%s\n", unknown_line(reason).c_str());
    return kPluginUnknown;
  }

  const evaluation::MapSource source{map.file, map.first_page, &map.table};
  links::PageLinks page_links;
  links::choose_agent_versions(map.table, &page_links);
  evaluation::PageAnswers answers;
  // A page's link counters are asked first (links.h).
  links::start_link_questions(page, &page_links);
  evaluation::start_page_questions(source, page, &answers);
  const Verdict verdict = judge_page(page, &answers);
  links::judge_links(&page_links);
  const link_check::LinkVerdict link_verdict =
      link_check::judge(&page_links, thresholds);
  answers::forget();
  int status = verdict.failing == 0 ? kPluginOk : kPluginCritical;
  std::printf("%s\n%s", link_check::add_to_line(verdict_line(verdict),
                                                link_verdict, &status)
                            .c_str(),
              since_lines(verdict).c_str());
  return status;
}

}  // namespace check
