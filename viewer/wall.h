// The wall presentation of the viewer, for a screen that shows a map all
// day: the page fills the window, refreshes in place through a small
// same-origin script (js/wall.js, with a meta refresh when script is off),
// keeps its last good picture with a banner when the viewer fails, and
// every SNMP element says in words why it shows what it shows.  An
// installation turns it on ("wall on"); without it the viewer writes its
// classic pages, which this module never touches.
#ifndef KORVADEX_VIEWER_WALL_H_
#define KORVADEX_VIEWER_WALL_H_

#include <string>
#include <vector>

#include "mapfile/map_file.h"
#include "mapfile/page.h"
#include "viewer/evaluation.h"
#include "viewer/links.h"
#include "viewer/snmpquery.h"

namespace wall {

// The response header of wall pages: they are HTML5 documents (a noscript
// element in the head carries the refresh for browsers without script).
constexpr const char kResponseHeader[] =
    "Content-type: text/html; charset=utf-8\n\n<!DOCTYPE html>\n";
// The refresh of a page whose header gives none (or "0"): a wall page
// always refreshes.
constexpr int kDefaultRefreshSeconds = 60;
// An error page tries again this soon, so a wall comes back shortly after
// the map or page is back, at one request per screen every few seconds.
constexpr int kErrorRefreshSeconds = 15;
// A refresh below this is raised to it: one process per screen a second
// is the most a wall may cost its server.
constexpr int kMinRefreshSeconds = 1;
// A refresh value above this (a day) is taken as the longest.
constexpr int kMaxRefreshSeconds = 86400;
// The script and style sheet, relative to the viewer's address: served as
// plain files from the same folder as the editor's.
constexpr const char kScriptPath[] = "js/wall.js";
constexpr const char kStylePath[] = "js/wall.css";
// The index lists at most this many maps, and this many pages of each: a
// map directory or map larger than that is not a wall's way in.
constexpr size_t kMaxIndexMaps = 500;
constexpr size_t kMaxIndexPages = 500;

// What a tooltip of an SNMP element says.  |since| is the time the element
// has shown its state, when something keeps that (empty: not said).
struct Explanation {
  bool up = false;       // "up" or "down"
  std::string reason;    // the reason in words
  std::string agent;     // the agent asked (never the community)
  std::string object;    // the OID asked
  std::string expected;  // what the test wants; empty for a bare value
  std::string got;       // what came back; empty when nothing did
  std::string since;     // since when, from a state store; may be empty
};

// The refresh in seconds of a page header's refresh field |text|: its
// number within [kMinRefreshSeconds, kMaxRefreshSeconds], or
// kDefaultRefreshSeconds when it gives none.
int refresh_seconds(const std::string& text);

// What |test| wants, in words: "a value >= 0 and < 90", "the text \"up\"";
// empty when it has no condition.
std::string expected_text(const mapfile::SnmpTest& test);

// The first condition of |test| that value |value| fails, in words
// ("94 is not < 90", "\"down\" is not \"up\""); empty when all hold.  The
// words name the value as |shown| when it is given (a display form's
// "41.2%", where the test compares 41.200000000000003).
std::string failed_condition(const mapfile::SnmpTest& test,
                             const std::string& value,
                             const std::string& shown = std::string());

// The reason in words for a query that ended with |reason|; an agent that
// did not answer is said to have been waited for as long as the SNMP
// library's configuration has it wait (snmpquery::silent_agent_ms()).
std::string reason_text(snmpquery::QueryReason reason);

// Explains |question| as element |type| (kSnmpTest or kSnmpValue) shows it,
// waiting for its answer.
Explanation explain_question(const evaluation::Question& question,
                             mapfile::ElementType type);

// The tooltip of |explanation|: "up" or "down" and the reason on the first
// line, then agent, object, expected, got and since, one a line.
std::string tooltip_text(const Explanation& explanation);

// The explanation of a summary of page |page| over |tests| (waiting for
// all of them): "3 of 7 tests on page North fail: ..." with each failing
// test's agent, object and reason.
Explanation explain_summary(const std::string& page,
                            const std::vector<evaluation::Question>& tests);

// Writes page |name| of map |map| in the wall presentation: head with the
// script and style, the drawing with its background, each element (SNMP
// elements with their tooltips), the banner place and |company_html|,
// ending the document.  A value whose link leads back to this page reads
// as a value, not as a link.
void write_page(const mapfile::Page& page, const std::string& name,
                const mapfile::SlotTable& table,
                evaluation::PageAnswers* answers, const std::string& map,
                const std::string& company_html,
                links::PageLinks* links = nullptr);

// The problem of a configuration that was read but names no map folder.
constexpr const char kConfigurationProblem[] =
    "the configuration names no map folder (configdir)";

// The problem of a failed request in words: "map 'noc' not found",
// "page 'Main' not found", or "map 'noc': " and the error's text.  |map|
// and |page| are request words, given as they came.
std::string problem_text(frame::Error code, const std::string& map,
                         const std::string& page);

// Writes the wall's error page for |problem| (plain text) and the classic
// |message| and error line of |code|, with the wall's script (which asks
// again until a wall page comes) and a refresh for browsers without
// script, ending the document.
void write_error_page(const std::string& problem, frame::Error code,
                      const std::string& message);

// The maps of |configdir| (names without ".csv", sorted, at most
// kMaxIndexMaps) whose names the viewer accepts, hidden ones left out.
std::vector<std::string> map_names(const std::string& configdir);

// The page names of map |name| of |configdir| in map order (at most
// kMaxIndexPages); none when it cannot be read.
std::vector<std::string> page_names(const std::string& configdir,
                                    const std::string& name);

// Writes the index: every map of |configdir| with its pages, as links.
void write_index(const std::string& configdir);

}  // namespace wall

#endif  // KORVADEX_VIEWER_WALL_H_
