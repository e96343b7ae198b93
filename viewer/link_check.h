// The monitoring check's judgement of a page's links: their load against
// thresholds in per cent of their speed, the links past them named, and
// each link's bits per second both ways as performance data.
#ifndef KORVADEX_VIEWER_LINK_CHECK_H_
#define KORVADEX_VIEWER_LINK_CHECK_H_

#include <string>
#include <vector>

#include "viewer/links.h"

namespace link_check {

// The options that set the thresholds, each followed by a per cent.
constexpr const char kWarningOption[] = "--link-warning";
constexpr const char kCriticalOption[] = "--link-critical";
// The plugin status of a warning (the others are check.h's).
constexpr int kPluginWarning = 1;
// A threshold above this is a typing error (oversubscription aside).
constexpr double kMaxThreshold = 1000;

// Thresholds in per cent of speed; a negative one is not set.
struct Thresholds {
  double warning = -1;
  double critical = -1;
};

// The links' part of a check: the names past each threshold, the worst
// status and the performance data.
struct LinkVerdict {
  int status = 0;                     // 0, kPluginWarning or 2
  std::vector<std::string> critical;  // "north-uplink 96%", page order
  std::vector<std::string> warning;
  std::string perfdata;               // " 'up in'=412000000;..." or empty
};

// Takes the link options out of the |argc| words of |argv| (the program
// name first), leaving the other words in order and |argc| their count.
// Returns false with |error| for an option without a per cent or with a
// bad one.
bool take_options(int* argc, char** argv, Thresholds* thresholds,
                  std::string* error);

// Judges the page's links (judge_links() done) against |thresholds|.
LinkVerdict judge(links::PageLinks* page_links, const Thresholds& thresholds);

// The text that follows the tests' part of the plugin line: "; links
// critical: a 96%; links warning: b 85%", empty when none is past.
std::string summary_text(const LinkVerdict& verdict);

// The check's |line| with the links' part: the state word raised to the
// worse of |*status| (the tests') and the links', which |*status| gets;
// the summary text before the performance data; the links' data after it.
std::string add_to_line(const std::string& line, const LinkVerdict& verdict,
                        int* status);

}  // namespace link_check

#endif  // KORVADEX_VIEWER_LINK_CHECK_H_
