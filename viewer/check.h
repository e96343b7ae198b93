// The viewer as a monitoring check: `korvadex --check [OPTIONS] MAP [PAGE]`
// judges a page's SNMP tests exactly as the page shows them (summaries
// included) and answers as a monitoring plugin does: a status line with
// performance data, one long-output line per failing test, and the
// plugin exit status.  Only reachable from a shell: under a web server the
// words are a request like any other.
#ifndef KORVADEX_VIEWER_CHECK_H_
#define KORVADEX_VIEWER_CHECK_H_

#include <cstdint>
#include <string>
#include <vector>

#include "mapfile/page.h"
#include "viewer/evaluation.h"
#include "viewer/link_check.h"

namespace check {

// The option that asks for a check.
constexpr const char kCheckOption[] = "--check";
// A CGI server sets this for every program it starts, with or without a
// query; together with QUERY_STRING it tells a request from a shell.
constexpr const char kGatewayVariable[] = "GATEWAY_INTERFACE";

// Exit statuses of the monitoring-plugins convention.
enum PluginStatus : int {
  kPluginOk = 0,
  kPluginWarning = 1,
  kPluginCritical = 2,
  kPluginUnknown = 3,
};

// The check's whole run ends by then, UNKNOWN, unless -t says otherwise:
// the plugin guidelines' default, above the SNMP library's own 6 seconds
// for a dead agent (1 second, 5 retries).
constexpr int kDefaultTimeoutSeconds = 10;
// A longer time-out than this is a typing error (a day).
constexpr int kMaxTimeoutSeconds = 86400;

// The words after the options: the map, and the page (empty: the first).
constexpr size_t kMinCheckWords = 1;
constexpr size_t kMaxCheckWords = 2;

// The check's options.  One table row each (kOptions in check.cc): its
// letter, its long name, whether it takes a value, and its usage line.
enum OptionId {
  kOptionHelp,
  kOptionVersion,
  kOptionTimeout,
  kOptionWarning,
  kOptionCritical,
  kOptionLive,
  kOptionLinkWarning,
  kOptionLinkCritical,
};

struct OptionSpec {
  OptionId id;
  char letter;             // "-t"; 0: a long name only
  const char* long_name;   // "--timeout"
  const char* value_name;  // nullptr: the option takes no value
  const char* usage;
};

// A threshold range in the plugin guidelines' syntax: "[@]start:end",
// where "start:" has no end, "~" is minus infinity and a lone "end" means
// "0:end".  It alerts when the value is outside start..end (inside with
// "@").  A trailing "%" judges the per cent of failing tests instead of
// their number.
struct Range {
  bool set = false;
  bool inside = false;          // "@": alert inside
  bool percent = false;         // "%": on the per cent failing
  bool no_start = false;        // "~": no lower bound
  bool no_end = false;          // "start:": no upper bound
  double start = 0;
  double end = 0;
  std::string text;             // as given, without "%": for perfdata
};

// What the command line asks.
struct Options {
  bool help = false;
  bool version = false;
  int timeout = kDefaultTimeoutSeconds;
  Range warning;
  Range critical;
  bool live = false;              // --live: ask every question afresh
  link_check::Thresholds links;   // --link-warning, --link-critical
  std::string map;
  std::string page;  // empty: the map's first page
};

// One judged page: how many tests it has, and for each failing test (each
// named once) its label and its long-output line.
struct Verdict {
  int tests = 0;                      // SNMP Test and Summary elements
  int failing = 0;                    // of them, those that fail
  std::vector<std::string> names;     // the failing tests' labels, in page
                                      // order, each unique
  std::vector<std::string> details;   // a line per name: what was asked
  std::vector<int64_t> since;         // beside each name: since when its
                                      // SNMP Test fails (seconds since the
                                      // epoch), 0 unknown (no state store,
                                      // a summary)
};

// What the check prints (lines joined by "\n", with a final one) and its
// exit status.
struct Outcome {
  int status = kPluginUnknown;
  std::string text;
};

// The usage, for --help and for a check request without its words.
std::string usage();

// The version line, for --version.
std::string version_line();

// True when the program was started from a shell (no CGI variable set) with
// --check or one of the check's own options as its first argument.
bool is_check_request(int argc, char** argv);

// Parses |text| into |range|; false when it is not a range (then |range|
// is left unset).
bool parse_range(const std::string& text, Range* range);

// True when |range| is set and alerts for |value|.
bool range_alerts(const Range& range, double value);

// Reads the arguments after argv[0] into |options|; returns an empty text,
// or what is wrong with them.
std::string parse_options(int argc, char** argv, Options* options);

// The name a failing summary (or an element that asks no agent) goes by:
// its name, or "x" and its block |number| when it has none; "|" (which
// would start the performance data) and control characters become "_".
std::string element_label(const mapfile::Element& element, int number);

// The name a failing SNMP Test element goes by: its agent (or its block id
// when it names none) and the last words of its test's OID, else the slot
// number it names; made plain as element_label() does.
std::string test_label(const mapfile::Element& element, int number,
                       const mapfile::SnmpTest* test);

// Judges the SNMP Test and SNMP Tests Summary elements of |page| from their
// started |answers|, as the viewer shows them.  A test asked by several
// elements (same agent, community and slot) is one name; two different
// tests whose labels meet are told apart by " #2", " #3".
Verdict judge_page(const mapfile::Page& page, evaluation::PageAnswers* answers);

// The plugin's state for |verdict| under the thresholds of |options|:
// without -w and -c, one failing test is CRITICAL.
int verdict_status(const Verdict& verdict, const Options& options);

// The plugin's output for |verdict| with |status|: the status line with
// its performance data, then the long-output lines.
std::string verdict_text(const Verdict& verdict, int status,
                         const Options& options);

// The long output's lines saying since when: one for each failing name
// whose time of change is known, "core-cpu: failing since 2026-12-08
// 14:02 UTC", each with its line end; empty when none is known.
std::string since_lines(const Verdict& verdict);

// The plugin's line for a check that could not judge: "KORVADEX UNKNOWN - "
// and |reason| made one plain line (tags dropped, line ends as blanks).
std::string unknown_line(const std::string& reason);

// Runs the check that |options| asks for (a map given; not help/version)
// on the installation of this process's environment.
Outcome run_options(const Options& options);

// Runs the check request of |argc| and |argv| (is_check_request()): arms
// the time-out, writes the usage, the version or the check's output to
// standard output and returns the exit status.
int run_check(int argc, char** argv);

}  // namespace check

#endif  // KORVADEX_VIEWER_CHECK_H_
