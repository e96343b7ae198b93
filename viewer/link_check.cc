#include "viewer/link_check.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common/str.h"

namespace link_check {

namespace {

// The plugin status of a critical verdict.
constexpr int kPluginCritical = 2;
// The pieces of the summary text.
constexpr const char kCriticalText[] = "; links critical: ";
constexpr const char kWarningText[] = "; links warning: ";
constexpr const char kNameSeparator[] = ", ";
// What stands in a link's name for a byte that would break the status
// line or a performance label.
constexpr char kLabelStandIn = '_';
// The performance value of a direction without figures: the plugins'
// word for a value that could not be had.
constexpr const char kNoValue[] = "U";
// An unnamed link goes by its ends joined so: "core-north".
constexpr const char kEndsJoin[] = "-";
// What tells apart links that would share a name: " #2", " #3".
constexpr const char kTwinMark[] = " #";
constexpr int kFirstTwin = 2;
// The plugin line's state words.
constexpr const char kCriticalWord[] = "CRITICAL";
constexpr const char kWarningWord[] = "WARNING";

// Reads a per cent: digits with an optional fraction, 0 to kMaxThreshold.
bool read_percent(const std::string& text, double* value) {
  if (text.empty()) return false;
  size_t points = 0;
  for (char c : text) {
    if (c == '.') {
      if (++points > 1) return false;
    } else if (!str::is_digit(c)) {
      return false;
    }
  }
  *value = std::strtod(text.c_str(), nullptr);
  return *value <= kMaxThreshold;
}

// The name |link| goes by in the check, in the status line and as its
// performance labels: the map's name, or "FROM-TO" when it has none, with
// kLabelStandIn for the bytes that would break either (quotes, "=", "|",
// which starts the performance data, and control characters).  A name
// that an earlier link of the page in |used| took gets " #2", " #3", as
// the tests' names do, so that each link's data is its own series.
std::string unique_name(const links::PageLink& link, std::vector<std::string>* used) {
  std::string name = link.link.name.empty()
                         ? link.link.from.element + kEndsJoin + link.link.to.element
                         : link.link.name;
  for (char& c : name) {
    if (c == '\'' || c == '=' || c == '|' || static_cast<unsigned char>(c) < ' ' ||
        c == '\x7f') {
      c = kLabelStandIn;
    }
  }
  std::string unique = name;
  for (int twin = kFirstTwin;
       std::find(used->begin(), used->end(), unique) != used->end(); ++twin) {
    unique = name + kTwinMark + std::to_string(twin);
  }
  used->push_back(unique);
  return unique;
}

// A link's performance label in |direction|: "'NAME out'".
std::string perf_label(const std::string& name, const char* direction) {
  return "'" + name + " " + direction + "'";
}

// "=VALUE;WARN;CRIT;0;MAX" for one direction, in bits per second; a
// direction without figures (no answer, a counter that went back or
// jumped) has none to give, whatever its fields hold.
std::string perf_value(const links::Direction& d, const Thresholds& t) {
  std::string text =
      "=" + (d.state == links::kMeasured ? str::format("%.0f", d.bits_per_second)
                                         : std::string(kNoValue)) +
      ";";
  if (t.warning >= 0 && d.speed > 0) {
    text += str::format("%.0f", d.speed * t.warning / 100);
  }
  text += ";";
  if (t.critical >= 0 && d.speed > 0) {
    text += str::format("%.0f", d.speed * t.critical / 100);
  }
  text += ";0;";
  if (d.speed > 0) text += str::format("%.0f", d.speed);
  return text;
}

}  // namespace

bool take_options(int* argc, char** argv, Thresholds* thresholds,
                  std::string* error) {
  int kept = 1;
  for (int i = 1; i < *argc; ++i) {
    const std::string word = argv[i];
    double* target = word == kWarningOption    ? &thresholds->warning
                     : word == kCriticalOption ? &thresholds->critical
                                               : nullptr;
    if (target == nullptr) {
      argv[kept++] = argv[i];
      continue;
    }
    if (i + 1 >= *argc || !read_percent(argv[i + 1], target)) {
      *error = word + " takes a per cent of the links' speed";
      return false;
    }
    ++i;
  }
  *argc = kept;
  return true;
}

LinkVerdict judge(links::PageLinks* page_links, const Thresholds& thresholds) {
  LinkVerdict verdict;
  std::vector<std::string> used;  // the names given so far
  for (const links::PageLink& link : page_links->links) {
    const std::string name = unique_name(link, &used);
    // The busier direction decides.
    const links::Direction* busy = &link.from_to;
    if (link.to_from.state == links::kMeasured &&
        (busy->state != links::kMeasured || link.to_from.percent > busy->percent)) {
      busy = &link.to_from;
    }
    if (link.from_to.state == links::kMeasured ||
        link.to_from.state == links::kMeasured) {
      verdict.perfdata += " " + perf_label(name, "out") +
                          perf_value(link.from_to, thresholds);
      verdict.perfdata += " " + perf_label(name, "in") +
                          perf_value(link.to_from, thresholds);
    }
    if (busy->state != links::kMeasured) continue;
    const std::string named =
        name + " " + str::format("%.0f%%", std::floor(busy->percent));
    if (thresholds.critical >= 0 && busy->percent >= thresholds.critical) {
      verdict.critical.push_back(named);
      verdict.status = kPluginCritical;
    } else if (thresholds.warning >= 0 && busy->percent >= thresholds.warning) {
      verdict.warning.push_back(named);
      if (verdict.status == 0) verdict.status = kPluginWarning;
    }
  }
  return verdict;
}

std::string summary_text(const LinkVerdict& verdict) {
  std::string text;
  const struct {
    const char* head;
    const std::vector<std::string>* names;
  } parts[] = {{kCriticalText, &verdict.critical},
               {kWarningText, &verdict.warning}};
  for (const auto& part : parts) {
    if (part.names->empty()) continue;
    text += part.head;
    for (size_t i = 0; i < part.names->size(); ++i) {
      if (i > 0) text += kNameSeparator;
      text += (*part.names)[i];
    }
  }
  return text;
}

std::string add_to_line(const std::string& line, const LinkVerdict& verdict,
                        int* status) {
  std::string out = line;
  if (verdict.status > *status && *status == 0) {
    // "PRODUCT OK - ": the state word is the second word.
    const size_t word = out.find(' ');
    const size_t end = out.find(" - ");
    if (word != std::string::npos && end != std::string::npos && word < end) {
      out.replace(word + 1, end - word - 1,
                  verdict.status == kPluginCritical ? kCriticalWord
                                                    : kWarningWord);
    }
  }
  if (verdict.status > *status) *status = verdict.status;
  const size_t data = out.find(" | ");
  out.insert(data == std::string::npos ? out.size() : data,
             summary_text(verdict));
  return out + verdict.perfdata;
}

}  // namespace link_check
