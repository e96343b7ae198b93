// The evaluation of the viewer's SNMP elements: what an SNMP Test or SNMP
// Value element shows, and whether the page behind an SNMP Tests Summary
// element passes.  Nothing here writes to the response.
#ifndef KORVADEX_VIEWER_EVALUATE_H_
#define KORVADEX_VIEWER_EVALUATE_H_

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "mapfile/map_file.h"
#include "viewer/snmp_query.h"

namespace evaluation {

// What an SNMP Value element shows when its query fails.
constexpr const char kNotAvailable[] = "N/A";

// The display text of an evaluated element and its pass flag (1 or 0).
struct Display {
  std::string text;
  int pass = 0;
};

// The open map file a summary reads, shared with the rendering.
struct MapSource {
  std::FILE* file = nullptr;
  long first_page = 0;  // file position of the first page line
  const mapfile::SlotTable* table = nullptr;
  // Pages one summary element has reached so far, each name once.
  std::vector<std::string> visited;
};

// A summary reads the pages that its page's summaries name, and theirs in
// turn, at most this many pages deep (the summarised page itself is the
// first).  A chain of summaries deeper than that is a broken map: a page
// past the limit that was not read already fails unread, so the summary
// element shows its fail image instead of vouching for pages nobody read.
constexpr int kMaxSummaryDepth = 100;

// The ticket of an element for which no request may be made.
constexpr snmpquery::Ticket kNoTicket = -1;

// The queries of a page's SNMP Test and SNMP Value elements, in page order,
// started before the first of them is written.
struct PageQueries {
  std::vector<snmpquery::Ticket> tickets;  // kNoTicket: nothing was sent
  size_t next = 0;                         // the next element's ticket
};

// What read_page_line() found.
enum PageLine {
  kPageEnded = 0,  // no line, an empty line, a last line without its end,
                   // or a line of another page after the page began
  kOtherLine = 1,  // a line before the page began
  kPageLine = 2,   // a line of the page
};

// Reads the next line of |file| while scanning for page |page| (|met|: the
// page has begun).  Returns a PageLine.  The rendering, the summaries and
// the query start all scan with it, so they see the same lines.
int read_page_line(std::FILE* file, const std::string& page, bool met,
                   std::string* line);

// The SNMP test record of |slot| when the slot is an SNMP test slot that a
// line defined; nullptr otherwise (no evaluation may run on it).
const mapfile::SnmpTest* test_of_slot(const mapfile::SlotTable& table,
                                      int slot);

// Fills |oid| from |test| when the test may be sent: it has an OID that
// parse_oid_text() accepts.  Returns false when no request may be made.
bool sendable_oid(const mapfile::SnmpTest& test, snmpquery::Oid* oid);

// The number of a text: the longest leading decimal number (sign, digits
// with at most one decimal point, exponent) after white space; 0 without
// one.  "2.5e3" gives 2500, "12abc" 12, "U" and "" give 0.
double number_of_text(std::string_view text);

// True when |item| (constant x, operator op) satisfies "x op v" for the
// value text |value| whose number is |number|.
bool test_item_holds(const mapfile::TestItem& item, double number,
                     std::string_view value);

// Turns a query's |status| and |value| into what element |type| (kSnmpTest
// or kSnmpValue) shows: the value or "N/A", or the test's pass or fail
// image after checking the test items in order up to the first failure.
Display judge_answer(const mapfile::SnmpTest& test, int type, int status,
                     const std::string& value);

// What an element shows when no request may be made for it: an SNMP Test
// its fail image when it has a record (|test| not null), else no image; an
// SNMP Value "N/A".  The pass flag is 0, so a summary sees the broken test.
Display unsendable_display(const mapfile::SnmpTest* test, int type);

// Starts the query of an SNMP Test or SNMP Value element with agent |name|,
// |community| and the test record of its slot (nullptr: not usable).
// Returns its ticket, or kNoTicket when no request may be made.
snmpquery::Ticket start_element_query(const std::string& name,
                                      const std::string& community,
                                      const mapfile::SnmpTest* test);

// What element |type| with test record |test| shows, once the answer of
// |ticket| (from start_element_query()) is in.
Display finish_snmp_element(const mapfile::SnmpTest* test, int type,
                            snmpquery::Ticket ticket);

// Starts the queries of the SNMP Test and SNMP Value elements on the rest
// of page |page|, read from the current position of the map file, which is
// restored afterwards.
void start_page_queries(MapSource* source, const std::string& page,
                        PageQueries* queries);

// Evaluates an SNMP Test or SNMP Value element: the agent |name|, the
// community |community|, the test record of its slot (nullptr when the slot
// is not usable) and its |type|.  Queries the agent once when the test may
// be sent.
Display evaluate_snmp_element(const std::string& name,
                              const std::string& community,
                              const mapfile::SnmpTest* test, int type);

// Decides whether page |page| passes: every SNMP Test element on it, and on
// the pages its summary elements reach, passes.  A page already in
// |source->visited| passes at once; a page deeper than kMaxSummaryDepth
// fails unread; otherwise it is added and the page section is scanned from
// its start.  The queries of the page's SNMP Test elements run
// concurrently; the elements are then judged in page order and the first
// failure decides (later queries are dropped, later pages not reached), as
// one query after another would.  The file position is restored before
// returning.  Returns the pass flag.
int summarise_page(MapSource* source, const std::string& page);

// The image an SNMP Tests Summary element shows: empties the visited list,
// summarises page |name|, and takes the part of |text| before its first
// comma when it passes, the part after it (or nothing) when it fails.
std::string evaluate_summary_element(MapSource* source,
                                     const std::string& name,
                                     const std::string& text);

}  // namespace evaluation

#endif  // KORVADEX_VIEWER_EVALUATE_H_
