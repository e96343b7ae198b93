// The monitoring check of a map page.
#include "viewer/check.h"

#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/cgi_frame.h"
#include "common/lines.h"
#include "common/str.h"
#include "mapfile/map_file.h"
#include "mapfile/snmp_test.h"
#include "viewer/answers.h"
#include "viewer/links.h"
#include "viewer/openmap.h"
#include "viewer/snmplib.h"
#include "viewer/snmpquery.h"

namespace check {

namespace {

// The check's options, in the order the usage lists them.  Another option
// is one more row here and one more case in apply_option().
constexpr OptionSpec kOptions[] = {
    {kOptionHelp, 'h', "--help", nullptr, "print this help and exit"},
    {kOptionVersion, 'V', "--version", nullptr,
     "print the version and exit"},
    {kOptionTimeout, 't', "--timeout", "SECONDS",
     "end the whole check by then, UNKNOWN (default 10)"},
    {kOptionWarning, 'w', "--warning", "RANGE",
     "WARNING when the number of failing tests (RANGE% : their per cent)\n"
     "      is outside RANGE"},
    {kOptionCritical, 'c', "--critical", "RANGE",
     "CRITICAL likewise; without -w and -c, one failing test is CRITICAL"},
    {kOptionLive, 0, "--live", nullptr,
     "ask every question afresh, not from the state store (the answers\n"
     "      still go to the store for the viewers)"},
    {kOptionLinkWarning, 0, "--link-warning", "PERCENT",
     "WARNING when a link's busier direction reaches PERCENT of its speed"},
    {kOptionLinkCritical, 0, "--link-critical", "PERCENT",
     "CRITICAL likewise for links"},
};

// The version the package carries (viewer/CMakeLists.txt reads it from
// debian/changelog).
constexpr const char kVersion[] = KORVADEX_VERSION;
// What starts an option word, a long option, and a long option's value.
constexpr char kOptionMark = '-';
constexpr const char kLongMark[] = "--";
constexpr char kValueMark = '=';

// The state words of the plugin line, by exit status.
constexpr const char* kStateWords[] = {"OK", "WARNING", "CRITICAL",
                                       "UNKNOWN"};
// The pieces of the status line: "N of M tests pass" or "N of M tests
// failing: names".
constexpr const char kOf[] = " of ";
constexpr const char kTestsPass[] = " tests pass";
constexpr const char kTestsFailing[] = " tests failing: ";
constexpr const char kNameSeparator[] = ", ";
// The long output's line of a failing test whose time of change the state
// store knows.
constexpr const char kSinceLine[] = "%s: failing since %s\n";
// The performance data: the failing tests as a number and as a per cent,
// each with the thresholds given in its unit, and the number of tests.
constexpr const char kPerfdataMark[] = " | ";
constexpr const char kFailingLabel[] = "'failing'=";
constexpr const char kPercentLabel[] = " 'failing_percent'=";
constexpr const char kTestsLabel[] = " 'tests'=";
constexpr const char kPercentUnit[] = "%";
constexpr const char kPercentMaximum[] = "100";
// Without -w and -c the check alerts on any failing test: a critical
// range of 0 (alert above 0), which the perfdata shows too.
constexpr const char kDefaultCritical[] = "0";

// An element without a name goes by its block id, as the page's blocks are
// named: x1, x2, ...
constexpr const char kBlockIdPrefix[] = "x";
// A test label's OID part is this many of the OID's last sub-identifiers:
// enough for a table's column and row (ifOperStatus of interface 3 is
// "1.8.3"), where fewer would make the columns of one row meet.
constexpr int kOidWordsInLabel = 3;
// A label for a test that names a slot without a usable OID.
constexpr const char kSlotWord[] = " snmp";
// What tells apart two different tests whose labels meet: " #2", " #3".
constexpr const char kTwinMark[] = " #";
constexpr int kFirstTwin = 2;
// What stands in a label or a value for a byte that would break the
// plugin output.
constexpr char kLabelStandIn = '_';
// The line break of the configuration's messages, dropped from a reason.
constexpr const char kHtmlBreak[] = "<br>";

// The reason given for a page the viewer reads only up to an overlong line.
constexpr const char kCutPageFormat[] =
    "page '%s' of map '%s' has a line longer than %zu characters (line %d of "
    "the file): the viewer reads the page only up to it";

// The long-output line of a failing test, piece by piece.
constexpr const char kDetailAgent[] = ": agent ";
constexpr const char kDetailOid[] = ", OID ";
constexpr const char kDetailExpected[] = ", expected ";
constexpr const char kDetailGot[] = ", got ";
constexpr const char kItemJoin[] = " and ";
constexpr const char kItemSubject[] = " value";
constexpr const char kAnyAnswer[] = "an answer";
constexpr const char kNoAnswer[] = "no answer";
constexpr const char kErrorAnswer[] = "an error (refused or unreachable)";
constexpr const char kFormProblem[] = "nothing to compare: ";
constexpr const char kNoTest[] = "nothing: the map defines no such SNMP test";
constexpr const char kNoOid[] = "nothing: the test has no OID to send";
constexpr const char kNoAgent[] = "(none)";
constexpr const char kSummaryDetail[] = ": summary of page ";
constexpr const char kSummaryCount[] = " tests failing";

// The time-out's line, written by the signal handler: made before the
// alarm is armed, since a handler may only write.
char g_timeout_line[128];
size_t g_timeout_length = 0;

void on_timeout(int) {
  ssize_t ignored = write(STDOUT_FILENO, g_timeout_line, g_timeout_length);
  (void)ignored;
  _exit(kPluginUnknown);
}

// The start of every plugin line: "KORVADEX <state> - ".
std::string line_start(int status) {
  return std::string(frame::kProductWord) + " " + kStateWords[status] + " - ";
}

// |text| made safe inside the plugin output: no "|" (it would start the
// performance data) and no control character (no line end).
std::string plain_text(const std::string& text) {
  std::string plain = text;
  for (char& c : plain) {
    if (c == '|' || static_cast<unsigned char>(c) < ' ' || c == '\x7f') {
      c = kLabelStandIn;
    }
  }
  return plain;
}

// A number for the output: whole numbers without decimals, others with
// one ("14.3").
std::string number_text(double value) {
  char buffer[32];
  if (value == std::floor(value)) {
    std::snprintf(buffer, sizeof buffer, "%.0f", value);
  } else {
    std::snprintf(buffer, sizeof buffer, "%.1f", value);
  }
  return buffer;
}

// Reads a number that fills all of |text| into |value|.
bool parse_number(const std::string& text, double* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  *value = std::strtod(text.c_str(), &end);
  return errno == 0 && *end == '\0' && std::isfinite(*value);
}

// The table row of option word |word| ("-t", "-t5", "--timeout",
// "--timeout=5"); nullptr when it is none.  |inline_value| receives the
// value written in the word itself, |has_inline| whether there was one.
const OptionSpec* find_option(const std::string& word,
                              std::string* inline_value, bool* has_inline) {
  *has_inline = false;
  for (const OptionSpec& row : kOptions) {
    if (word.compare(0, 2, kLongMark) == 0) {
      const size_t mark = word.find(kValueMark);
      const std::string name = word.substr(0, mark);
      if (name != row.long_name) continue;
      if (mark != std::string::npos) {
        *has_inline = true;
        *inline_value = word.substr(mark + 1);
      }
      return &row;
    }
    if (row.letter != 0 && word.size() >= 2 && word[0] == kOptionMark &&
        word[1] == row.letter) {
      if (word.size() > 2) {
        *has_inline = true;
        *inline_value = word.substr(2);
      }
      return &row;
    }
  }
  return nullptr;
}

// Applies option |row| with |value| to |options|; returns what is wrong.
std::string apply_option(const OptionSpec& row, const std::string& value,
                         Options* options) {
  switch (row.id) {
    case kOptionHelp:
      options->help = true;
      return std::string();
    case kOptionVersion:
      options->version = true;
      return std::string();
    case kOptionTimeout: {
      double seconds = 0;
      if (!parse_number(value, &seconds) || seconds < 1 ||
          seconds > kMaxTimeoutSeconds || seconds != std::floor(seconds)) {
        return std::string("timeout '") + value +
               "' is not a whole number of seconds from 1 to " +
               std::to_string(kMaxTimeoutSeconds);
      }
      options->timeout = static_cast<int>(seconds);
      return std::string();
    }
    case kOptionWarning:
    case kOptionCritical: {
      Range* range =
          row.id == kOptionWarning ? &options->warning : &options->critical;
      if (!parse_range(value, range)) {
        return std::string(row.long_name + std::strlen(kLongMark)) +
               " range '" + value +
               "' is not a range ([@]start:end, ~ for no start, % for a per"
               " cent)";
      }
      return std::string();
    }
    case kOptionLive:
      options->live = true;
      return std::string();
    case kOptionLinkWarning:
    case kOptionLinkCritical: {
      double percent = 0;
      if (!parse_number(value, &percent) || percent < 0 ||
          percent > link_check::kMaxThreshold) {
        return std::string(row.long_name + std::strlen(kLongMark)) + " '" +
               value + "' is not a per cent from 0 to " +
               number_text(link_check::kMaxThreshold);
      }
      (row.id == kOptionLinkWarning ? options->links.warning
                                     : options->links.critical) = percent;
      return std::string();
    }
  }
  return std::string();
}

// The text of |test|'s items as a reader of the long output expects them:
// '0 < value and "up" eq value'.
std::string expected_text(const mapfile::SnmpTest& test) {
  if (test.items.empty()) return kAnyAnswer;
  std::string text;
  for (size_t i = 0; i < test.items.size(); ++i) {
    if (i > 0) text += kItemJoin;
    text += test.items[i].value + " " +
            std::string(mapfile::operator_text(test.items[i].op)) +
            kItemSubject;
  }
  return plain_text(text);
}

// What |question| got, for the long output (it failed).
std::string got_text(const evaluation::Question& question) {
  if (question.ticket == evaluation::kNoTicket) {
    return question.test == nullptr ? kNoTest : kNoOid;
  }
  // The question's ticket is the answers module's: its numbers part from
  // the query's as soon as a page asks rates (links) or reads the store.
  // As the form shows it ("41.2%"), not the number it compares.
  std::string value;
  switch (answers::wait(question.ticket, true, &value)) {
    case snmpquery::kQueryAnswered:
      return "'" + plain_text(value) + "'";
    case snmpquery::kQueryNoAnswer:
      return kNoAnswer;
    case snmpquery::kQueryFailed: {
      // An answer its display form could not use (no number, no rate)
      // fails too: say why, not that the agent refused.
      const std::string problem = answers::form_problem(question.ticket);
      if (!problem.empty()) return kFormProblem + plain_text(problem);
      break;
    }
  }
  return kErrorAnswer;
}

// The long-output line of failing SNMP Test |element|.
std::string test_detail(const std::string& label,
                        const mapfile::Element& element,
                        const evaluation::Question& question) {
  std::string line = label + kDetailAgent +
                     (element.name.empty() ? std::string(kNoAgent)
                                           : plain_text(element.name));
  if (question.test != nullptr) {
    line += kDetailOid + plain_text(question.test->oid) + kDetailExpected +
            expected_text(*question.test);
  }
  return line + kDetailGot + got_text(question);
}

// The long-output line of a failing summary: how many of the tests it met
// fail.
std::string summary_detail(const std::string& label,
                           const mapfile::Element& element,
                           const evaluation::Summary& summary) {
  int failing = 0;
  for (const evaluation::Question& question : summary.tests) {
    if (!evaluation::finish_question(question, mapfile::kSnmpTest).pass) {
      ++failing;
    }
  }
  return label + kSummaryDetail + plain_text(element.name) + ", " +
         std::to_string(failing) + kOf + std::to_string(summary.tests.size()) +
         kSummaryCount;
}

// Adds failing test |key| to |verdict| as |label| (made unique) with the
// detail |make_detail| gives for the final label, unless it is there.
template <typename MakeDetail>
void add_failing(const std::string& key, const std::string& label,
                 std::vector<std::string>* keys, Verdict* verdict,
                 MakeDetail make_detail) {
  if (std::find(keys->begin(), keys->end(), key) != keys->end()) return;
  std::string unique = label;
  for (int twin = kFirstTwin;
       std::find(verdict->names.begin(), verdict->names.end(), unique) !=
       verdict->names.end();
       ++twin) {
    unique = label + kTwinMark + std::to_string(twin);
  }
  keys->push_back(key);
  verdict->names.push_back(unique);
  verdict->details.push_back(make_detail(unique));
}

// The performance data value of |range| for the unit |percent| (empty when
// the range is unset or judges the other unit).
std::string threshold_text(const Range& range, bool percent) {
  return range.set && range.percent == percent ? range.text : std::string();
}

// Opens map |name| of |configdir| into |map|; returns an empty text, or
// the reason the check cannot judge it.
std::string open_checked_map(const std::string& configdir,
                             const std::string& name, openmap::OpenMap* map) {
  std::string path;
  const frame::Error code = openmap::open_map(configdir, name, map, &path);
  if (code == frame::kOk) return std::string();
  if (code == frame::kCouldNotOpenFile) {
    // A map that is there but cannot be read (its rights, as the monitoring
    // account meets them) is no missing map: the operator is told why.
    if (!path.empty() && mapfile::file_exists(path)) {
      std::FILE* file = std::fopen(path.c_str(), "r");
      if (file == nullptr) {
        return "map '" + name + "' cannot be read: could not open " + path + ": " +
               std::strerror(errno);
      }
      std::fclose(file);
    }
    return "map '" + name + "' not found: could not open " +
           (path.empty() ? configdir + name : path);
  }
  return "map '" + name + "': " + frame::message_text(code);
}

// The reason the check cannot judge page |page| of map |map_name| (|file|,
// its page section at |first_page|), or an empty text: a line of the page
// longer than a map line may be (written by hand) is read by the viewer in
// pieces, and its second piece, no line of the page, ends the page there,
// so the page's later elements, its tests among them, go unjudged.  The
// whole file is read again, whole lines, for the line's number.
std::string cut_page_reason(std::FILE* file, long first_page,
                            const std::string& map_name, const std::string& page) {
  if (std::fseek(file, 0, SEEK_SET) != 0) return std::string();
  std::string line;
  bool met = false;
  for (int number = 1;; ++number) {
    const long at = std::ftell(file);
    lines::read_whole_line(file, &line);
    if (line.empty() && (std::feof(file) || std::ferror(file) || at >= first_page)) {
      break;
    }
    if (at < first_page) continue;
    if (!mapfile::belongs_to_page(line, page)) {
      if (met) break;  // the page ended
      continue;
    }
    met = true;
    if (line.size() > mapfile::kMaxMapLineLength) {
      return str::format(kCutPageFormat, page.c_str(), map_name.c_str(),
                         mapfile::kMaxMapLineLength, number);
    }
  }
  return std::string();
}

// cut_page_reason() with |map|'s file left where the page section begins,
// for the summaries' reading that follows.
std::string cut_page_reason_of(openmap::OpenMap* map, const std::string& map_name,
                               const std::string& page) {
  const std::string reason = cut_page_reason(map->file, map->first_page, map_name, page);
  std::clearerr(map->file);
  std::fseek(map->file, map->first_page, SEEK_SET);
  return reason;
}

// The option word of |row| for the usage: "-t, --timeout=SECONDS".
std::string option_words(const OptionSpec& row) {
  std::string words = row.letter == 0
                          ? std::string(row.long_name)
                          : std::string(1, kOptionMark) + row.letter + ", " +
                                row.long_name;
  if (row.value_name != nullptr) words += kValueMark + std::string(row.value_name);
  return words;
}

}  // namespace

std::string usage() {
  std::string text =
      "Usage: korvadex --check [OPTIONS] MAP [PAGE]\n"
      "       korvadex --help | --version\n"
      "\n"
      "Judges the SNMP tests of page PAGE of map MAP (the map's first page\n"
      "when PAGE is not given) as the viewer shows them: each SNMP Test\n"
      "element and each SNMP Tests Summary element, summaries judged over\n"
      "the pages they reach.  Prints a monitoring-plugin status line naming\n"
      "the failing tests, with performance data, then one line per failing\n"
      "test (agent, OID, what was expected and what came):\n"
      "\n"
      "  KORVADEX OK - 14 of 14 tests pass | 'failing'=0;;0;0;14 ...\n"
      "  KORVADEX CRITICAL - 2 of 14 tests failing: core-cpu,"
      " 10.0.0.1:161 2.2.0 | ...\n"
      "\n"
      "Options:\n";
  for (const OptionSpec& row : kOptions) {
    text += "  " + option_words(row) + "\n      " + row.usage + "\n";
  }
  text +=
      "\n"
      "RANGE is [@]START:END (alert outside START..END, inside with @; ~ is\n"
      "no start, END alone is 0:END, START: has no end); a final % judges\n"
      "the per cent of failing tests.  Example: -w 0 -c 2 warns at one\n"
      "failing test and is critical from three.\n"
      "\n"
      "Exit status: 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN (SNMP library\n"
      "missing, bad configuration, map or page missing, time-out).  The\n"
      "installation is the one the web server's programs use: the directory\n"
      "$KORVADEX_REGISTRY, else /etc/korvadex.  SNMP retries and time-outs\n"
      "are the library's (snmp.conf).\n"
      "\n"
      "Under a web server the viewer is /cgi-bin/korvadex?MAP+PAGE; these\n"
      "options are not reachable there.\n";
  return text;
}

std::string version_line() {
  return std::string("korvadex ") + kVersion + "\n";
}

bool is_check_request(int argc, char** argv) {
  if (argc < 2) return false;
  if (words::under_web_server() || std::getenv(kGatewayVariable) != nullptr) {
    return false;
  }
  const std::string first = argv[1];
  if (first == kCheckOption) return true;
  std::string value;
  bool has_value = false;
  return find_option(first, &value, &has_value) != nullptr;
}

bool parse_range(const std::string& given, Range* range) {
  Range read;
  std::string text = given;
  if (!text.empty() && text.back() == '%') {
    read.percent = true;
    text.pop_back();
  }
  read.text = text;
  if (!text.empty() && text[0] == '@') {
    read.inside = true;
    text.erase(0, 1);
  }
  const size_t colon = text.find(':');
  std::string start;
  std::string end = text;
  if (colon != std::string::npos) {
    start = text.substr(0, colon);
    end = text.substr(colon + 1);
  }
  if (start == "~") {
    read.no_start = true;
  } else if (!start.empty() && !parse_number(start, &read.start)) {
    return false;
  }
  if (end.empty()) {
    if (colon == std::string::npos) return false;  // nothing at all
    read.no_end = true;
  } else if (!parse_number(end, &read.end)) {
    return false;
  }
  if (!read.no_start && !read.no_end && read.start > read.end) return false;
  read.set = true;
  *range = read;
  return true;
}

bool range_alerts(const Range& range, double value) {
  if (!range.set) return false;
  const bool within = (range.no_start || value >= range.start) &&
                      (range.no_end || value <= range.end);
  return range.inside ? within : !within;
}

std::string parse_options(int argc, char** argv, Options* options) {
  std::vector<std::string> words;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (options_end || word.size() < 2 || word[0] != kOptionMark) {
      words.push_back(word);
      continue;
    }
    if (word == kLongMark) {
      options_end = true;
      continue;
    }
    if (word == kCheckOption) continue;
    std::string value;
    bool has_value = false;
    const OptionSpec* row = find_option(word, &value, &has_value);
    if (row == nullptr) return "unknown option '" + word + "'";
    if (row->value_name == nullptr && has_value) {
      return "option '" + word + "' takes no value";
    }
    if (row->value_name != nullptr && !has_value) {
      if (i + 1 >= argc) return "option '" + word + "' needs a value";
      value = argv[++i];
    }
    const std::string wrong = apply_option(*row, value, options);
    if (!wrong.empty()) return wrong;
  }
  if (options->help || options->version) return std::string();
  if (words.size() < kMinCheckWords || words.size() > kMaxCheckWords) {
    return "give a map, and at most a page";
  }
  options->map = words[0];
  if (words.size() == kMaxCheckWords) options->page = words[1];
  return std::string();
}

std::string element_label(const mapfile::Element& element, int number) {
  if (element.name.empty()) return kBlockIdPrefix + std::to_string(number);
  return plain_text(element.name);
}

std::string test_label(const mapfile::Element& element, int number,
                       const mapfile::SnmpTest* test) {
  std::string label = element_label(element, number);
  oid_text::Oid oid;
  if (test != nullptr && evaluation::sendable_oid(*test, &oid)) {
    // The last words of the OID as its line writes it.
    size_t start = test->oid.size();
    for (int words = 0; words < kOidWordsInLabel && start > 0; ++words) {
      const size_t dot = test->oid.rfind('.', start - 1);
      if (dot == std::string::npos) {
        start = 0;
        break;
      }
      start = dot;
    }
    std::string last = test->oid.substr(start);
    if (!last.empty() && last[0] == '.') last.erase(0, 1);
    return label + " " + plain_text(last);
  }
  return label + kSlotWord + plain_text(element.index);
}

Verdict judge_page(const mapfile::Page& page, evaluation::PageAnswers* answers) {
  Verdict verdict;
  std::vector<std::string> keys;  // what each failing name stands for
  int number = 0;  // the block number the viewer gives the element
  for (size_t i = 0; i < page.elements.size(); ++i) {
    const mapfile::Element& element = page.elements[i];
    if (element.type_code == mapfile::kNoType) continue;
    ++number;
    if (element.type_code == mapfile::kSnmpTest) {
      const evaluation::Question& question = answers->elements[i].question;
      ++verdict.tests;
      const evaluation::Display display =
          evaluation::finish_question(question, mapfile::kSnmpTest);
      if (display.pass) continue;
      ++verdict.failing;
      // One test: the same agent, community and slot.
      const std::string key = "S\n" + element.name + "\n" + element.text +
                              "\n" + std::to_string(element.slot);
      add_failing(key, test_label(element, number, question.test), &keys,
                  &verdict, [&](const std::string& label) {
                    return test_detail(label, element, question);
                  });
      verdict.since.resize(verdict.names.size(), display.since);
    } else if (element.type_code == mapfile::kSnmpSummary) {
      evaluation::Summary* summary =
          &answers->summaries[answers->elements[i].summary];
      ++verdict.tests;
      if (evaluation::summary_passes(summary)) continue;
      ++verdict.failing;
      add_failing("C\n" + element.name, element_label(element, number), &keys,
                  &verdict, [&](const std::string& label) {
                    return summary_detail(label, element, *summary);
                  });
      verdict.since.resize(verdict.names.size(), 0);
    }
  }
  return verdict;
}

int verdict_status(const Verdict& verdict, const Options& options) {
  Range critical = options.critical;
  if (!options.warning.set && !critical.set) {
    parse_range(kDefaultCritical, &critical);
  }
  const double percent =
      verdict.tests == 0 ? 0 : 100.0 * verdict.failing / verdict.tests;
  auto alerts = [&](const Range& range) {
    return range_alerts(range, range.percent ? percent : verdict.failing);
  };
  if (alerts(critical)) return kPluginCritical;
  if (alerts(options.warning)) return kPluginWarning;
  return kPluginOk;
}

std::string verdict_text(const Verdict& verdict, int status,
                         const Options& options) {
  Range critical = options.critical;
  if (!options.warning.set && !critical.set) {
    parse_range(kDefaultCritical, &critical);
  }
  const std::string tests = std::to_string(verdict.tests);
  const std::string failing = std::to_string(verdict.failing);
  const double percent =
      verdict.tests == 0 ? 0 : 100.0 * verdict.failing / verdict.tests;
  std::string text = line_start(status);
  if (verdict.failing == 0) {
    text += tests + kOf + tests + kTestsPass;
  } else {
    text += failing + kOf + tests + kTestsFailing;
    for (size_t i = 0; i < verdict.names.size(); ++i) {
      if (i > 0) text += kNameSeparator;
      text += verdict.names[i];
    }
  }
  text += kPerfdataMark;
  text += kFailingLabel + failing + ";" + threshold_text(options.warning, false) +
          ";" + threshold_text(critical, false) + ";0;" + tests;
  text += kPercentLabel + number_text(percent) + kPercentUnit + ";" +
          threshold_text(options.warning, true) + ";" +
          threshold_text(critical, true) + ";0;" + kPercentMaximum;
  text += kTestsLabel + tests + ";;;0;";
  text += "\n";
  for (const std::string& detail : verdict.details) text += detail + "\n";
  return text + since_lines(verdict);
}

std::string since_lines(const Verdict& verdict) {
  std::string lines;
  for (size_t i = 0; i < verdict.names.size() && i < verdict.since.size(); ++i) {
    const std::string when = answers::since_text(verdict.since[i]);
    if (when.empty()) continue;
    lines += str::format(kSinceLine, verdict.names[i].c_str(), when.c_str());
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
  return line_start(kPluginUnknown) + plain;
}

Outcome run_options(const Options& options) {
  Outcome unknown;
  config::Settings settings;
  std::string reason;
  const frame::Error config_code = config::read_configuration(&settings, &reason);
  if (config_code != frame::kOk) {
    std::string line = "bad configuration: " + reason;
    if (config_code == frame::kRegistryLookupFailed) {
      line += " (" + config::installation_key_hint() + ")";
    }
    unknown.text = unknown_line(line) + "\n";
    return unknown;
  }
  snmpquery::prepare_snmp_environment();
  answers::configure(answers::setup_of(settings, options.live));

  openmap::OpenMap map;
  reason = open_checked_map(settings.configdir, options.map, &map);
  std::string page_name = options.page;
  if (reason.empty() && page_name.empty() &&
      openmap::first_page_of(map, &page_name) != frame::kOk) {
    reason = "map '" + options.map + "' has no page";
  }
  mapfile::Page page;
  if (reason.empty() &&
      !mapfile::read_page(map.file, map.first_page, page_name, &page)) {
    reason = "page '" + page_name + "' not found in map '" + options.map + "'";
  }
  if (reason.empty()) {
    reason = cut_page_reason_of(&map, options.map, page_name);
  }
  if (!reason.empty()) {
    unknown.text = unknown_line(reason) + "\n";
    return unknown;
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
  // A link the page cannot draw between its ends shows no figures there.
  links::mark_missing_ends(page, &page_links);
  const link_check::LinkVerdict link_verdict =
      link_check::judge(&page_links, options.links);
  answers::forget();
  // Every answer was waited for, so a library that a question needed was
  // tried: without it the tests failed for want of it, not of the network.
  if (snmplib::load_attempted() && snmplib::functions() == nullptr) {
    unknown.text = unknown_line(std::string("SNMP library ") +
                                snmplib::library_name() +
                                " cannot be loaded (is its package installed?)") +
                   "\n";
    return unknown;
  }
  Outcome outcome;
  outcome.status = std::max(verdict_status(verdict, options), link_verdict.status);
  // The links' part joins the status line: their summary before the
  // performance data, their bits per second after it.
  const std::string text = verdict_text(verdict, outcome.status, options);
  const size_t line_end = text.find('\n');
  int status = outcome.status;
  outcome.text = link_check::add_to_line(text.substr(0, line_end), link_verdict,
                                         &status) +
                 text.substr(line_end);
  return outcome;
}

int run_check(int argc, char** argv) {
  Options options;
  const std::string wrong = parse_options(argc, argv, &options);
  if (options.help) {
    std::fputs(usage().c_str(), stdout);
    return kPluginOk;
  }
  if (options.version) {
    std::fputs(version_line().c_str(), stdout);
    return kPluginOk;
  }
  if (!wrong.empty()) {
    std::printf("%s\n\n%s", unknown_line(wrong).c_str(), usage().c_str());
    return kPluginUnknown;
  }
  const std::string timeout_line =
      unknown_line("check timed out after " + std::to_string(options.timeout) +
                   " seconds (-t)") + "\n";
  g_timeout_length = std::min(timeout_line.size(), sizeof g_timeout_line);
  std::memcpy(g_timeout_line, timeout_line.data(), g_timeout_length);
  std::signal(SIGALRM, on_timeout);
  alarm(static_cast<unsigned>(options.timeout));

  const Outcome outcome = run_options(options);
  alarm(0);
  std::fputs(outcome.text.c_str(), stdout);
  return outcome.status;
}

}  // namespace check
