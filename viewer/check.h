// The viewer as a monitoring check: `korvadex --check MAP [PAGE]` judges a
// page's SNMP tests exactly as the page shows them (summaries included) and
// prints one line in the monitoring-plugins format, with the plugin exit
// status.  Only reachable from a shell: under a web server the words are a
// request like any other.
#ifndef KORVADEX_VIEWER_CHECK_H_
#define KORVADEX_VIEWER_CHECK_H_

#include <cstdint>
#include <string>
#include <vector>

#include "mapfile/page.h"
#include "viewer/evaluate.h"

namespace check {

// The option that asks for a check, and the one that asks for its usage.
constexpr const char kCheckOption[] = "--check";
// After --check: ask every question live, not from the state store (the
// answers still go to the store for the viewers).
constexpr const char kLiveOption[] = "--live";
constexpr const char kHelpOption[] = "--help";
// A CGI server sets this for every program it starts, with or without a
// query; together with QUERY_STRING it tells a request from a shell.
constexpr const char kGatewayVariable[] = "GATEWAY_INTERFACE";

// Exit statuses of the monitoring-plugins convention.
enum PluginStatus : int {
  kPluginOk = 0,
  kPluginCritical = 2,
  kPluginUnknown = 3,
};

// The words of a check request: the map, and the page (empty: the first).
constexpr size_t kMinCheckWords = 1;
constexpr size_t kMaxCheckWords = 2;

// The usage, for --help and for a check request without its words.
extern const char kUsage[];

// One judged page: how many tests it has and the names of those failing.
struct Verdict {
  int tests = 0;                      // SNMP Test and Summary elements
  int failing = 0;                    // of them, those that fail
  std::vector<std::string> names;     // the failing ones' names, each once,
                                      // in page order
  std::vector<int64_t> since;         // beside each name: since when its
                                      // SNMP Test fails (seconds since the
                                      // epoch), 0 unknown (no state store,
                                      // a summary)
};

// True when the program was started from a shell (no CGI variable set) with
// --check or --help as its first argument.
bool is_check_request(int argc, char** argv);

// The name a failing element goes by: its name, or "x" and its block
// |number| when it has none; "|" (which would start the performance data)
// and control characters become "_".
std::string element_label(const mapfile::Element& element, int number);

// Judges the SNMP Test and SNMP Tests Summary elements of |page| from their
// started |answers|, as the viewer shows them.
Verdict judge_page(const mapfile::Page& page, evaluation::PageAnswers* answers);

// The plugin's line for |verdict|, without its line end:
// "KORVADEX OK - 14 of 14 tests pass | failing=0;;;0;14 tests=14".
std::string verdict_line(const Verdict& verdict);

// The long output after the plugin's line: one line for each failing name
// whose time of change is known, "core-cpu: failing since 2026-12-08 14:02
// UTC", each with its line end; empty when none is known.
std::string since_lines(const Verdict& verdict);

// The plugin's line for a check that could not judge: "KORVADEX UNKNOWN - "
// and |reason| made one plain line (tags dropped, line ends as blanks).
std::string unknown_line(const std::string& reason);

// Runs the check request of |argc| and |argv| (is_check_request()): writes
// the usage or one line to standard output and returns the exit status.
int run_check(int argc, char** argv);

}  // namespace check

#endif  // KORVADEX_VIEWER_CHECK_H_
