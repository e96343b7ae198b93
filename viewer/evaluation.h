// The evaluation of the viewer's SNMP elements: the questions a page's SNMP
// Test, SNMP Value and SNMP Tests Summary elements ask, and what each element
// shows once its answers are in.  A summary walks the pages it summarises
// once, when the questions start; its answer is the list of tests it met.
// Nothing here writes to the response.
//
// The life of an SNMP element, from map line to page (viewer/main.cc runs
// it in this order):
//  1. openmap::open_map() reads the table section with
//     mapfile::read_table_section(): add_table_line() files "snmpN,..." in
//     slot N and mapfile::parse_snmp_test() reads it into the slot's
//     SnmpTest (link, items, OID, pass, fail).
//  2. mapfile::read_page() reads the page's element lines into Elements
//     (type, slot, agent name, community in its text).
//  3. start_page_questions() gives each SNMP element its question:
//     test_of_slot() finds the record, start_question() checks the OID with
//     sendable_oid() (oid_text::parse_oid_text()) and sends the GET with
//     snmpquery::start_query(); a summary walks its pages with
//     walk_summarised_page().  Every GET is in flight before a byte of the
//     page is written.
//  4. render::write_page() (or wall::write_page()) writes the elements in
//     page order with render::write_element(); for an SNMP element its
//     shown_text() calls finish_question(), which waits with
//     snmpquery::wait_for_query() for that element's own answer.
//  5. judge_answer() turns the answer into a Display: the value or "N/A",
//     or the pass or fail image by test_item_holds() over the items; a
//     summary asks summary_passes() and shows summary_image().
//  6. render::write_element() writes the Display's text into the element's
//     block (an SNMP Value's text HTML-escaped: it is the agent's).
#ifndef KORVADEX_VIEWER_EVALUATION_H_
#define KORVADEX_VIEWER_EVALUATION_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "mapfile/map_file.h"
#include "mapfile/page.h"
#include "mapfile/page_index.h"
#include "viewer/answers.h"
#include "viewer/snmpquery.h"

namespace evaluation {

// What an SNMP Value element shows when its query fails.
constexpr const char kNotAvailable[] = "N/A";

// A summary reads the pages that its page's summaries name, and theirs in
// turn, at most this many pages deep (the summarised page itself is the
// first).  A chain of summaries deeper than that is a broken map: a page
// past the limit that was not read already fails unread, so the summary
// element shows its fail image instead of vouching for pages nobody read.
constexpr int kMaxSummaryDepth = 100;

// The ticket of a question for which no request may be made.
constexpr answers::Ticket kNoTicket = answers::kNoTicket;

// What an evaluated element shows, and whether it passes.
struct Display {
  std::string text;
  bool pass = false;
  // An SNMP Test's: since when (seconds since the epoch) it has had this
  // result, as seen by any view; 0 unknown (no state store).
  int64_t since = 0;
};

// The open map file that summaries read their pages from.
struct MapSource {
  std::FILE* file = nullptr;
  long first_page = 0;  // file position of the first page line
  const mapfile::SlotTable* table = nullptr;
  // The request's summarised pages, read through one index of the map;
  // start_page_questions() makes one when none is given.
  page_index::PageSet* pages = nullptr;
};

// One question: the GET of an SNMP Test or SNMP Value element.
struct Question {
  const mapfile::SnmpTest* test = nullptr;  // its slot's record, if usable
  answers::Ticket ticket = kNoTicket;       // kNoTicket: nothing was sent
  std::string agent;                        // the agent asked, for pages
                                            // that say who failed
};

// A summary's answer: the SNMP Test elements of the pages it summarises, in
// the order a walk of those pages meets them, judged once.  A page past
// kMaxSummaryDepth stands in as a question without ticket: it fails.
struct Summary {
  std::vector<Question> tests;
  bool judged = false;
  bool pass = false;
};

// What one element of a page waits for.
struct ElementAnswer {
  Question question;  // an SNMP Test or SNMP Value element's own question
  int summary = -1;   // an SNMP Tests Summary element's entry in summaries
};

// The answers of a page: one per element, in page order, and one summary
// per page that summary elements name, shared by all that name it.
struct PageAnswers {
  std::vector<ElementAnswer> elements;
  std::vector<Summary> summaries;
};

// The SNMP test record of |slot| when the slot is an SNMP test slot that a
// line defined; nullptr otherwise (no evaluation may run on it).
const mapfile::SnmpTest* test_of_slot(const mapfile::SlotTable& table,
                                      int slot);

// Fills |oid| from |test| when the test may be sent: it has an OID that
// parse_oid_text() accepts.  Returns false when no request may be made.
bool sendable_oid(const mapfile::SnmpTest& test, oid_text::Oid* oid);

// The number of a text: the longest leading decimal number (sign, digits
// with at most one decimal point, exponent) after white space; 0 without
// one.  "2.5e3" gives 2500, "12abc" 12, "U" and "" give 0.
double number_of_text(std::string_view text);

// An integer of at most 64 bits, signed or unsigned, as sign and magnitude.
struct Integer {
  bool negative = false;  // never set for zero
  uint64_t magnitude = 0;
};

// The magnitude of the most negative signed 64-bit integer: a negative
// integer text may go this far and no further.
constexpr uint64_t kMostNegativeMagnitude = uint64_t(1) << 63;

// Reads the leading number of |text| as number_of_text() finds it into
// |integer| when it is an integer: digits with an optional sign, no
// decimal point, no exponent, from -2^63 to 2^64-1.  Returns false
// otherwise ("U", "", "2.5", "1e3", numbers past 64 bits).
bool integer_of_text(std::string_view text, Integer* integer);

// -1, 0 or 1 as |a| is less than, equal to or greater than |b|.
int compare_integers(const Integer& a, const Integer& b);

// True when |item| (constant x, operator op) satisfies "x op v" for the
// value text |value| whose number is |number|.  When x and the value are
// both integers (integer_of_text()) they are compared exactly; otherwise
// as the doubles number_of_text() gives.
bool test_item_holds(const mapfile::TestItem& item, double number,
                     std::string_view value);

// Turns a query's |status| and |value| into what element |type| (kSnmpTest
// or kSnmpValue) shows: the value or "N/A", or the test's pass or fail
// image after checking the test items in order up to the first failure.
Display judge_answer(const mapfile::SnmpTest& test, mapfile::ElementType type,
                     snmpquery::QueryStatus status, const std::string& value);

// What an element shows when no request may be made for it: an SNMP Test
// its fail image when it has a record (|test| not null), else no image; an
// SNMP Value "N/A".  It does not pass, so a summary sees the broken test.
Display unsendable_display(const mapfile::SnmpTest* test,
                           mapfile::ElementType type);

// Starts the question of an SNMP Test or SNMP Value element with agent
// |name|, |community| and the test record of its slot (nullptr: not
// usable), through answers.h (its OID item may carry form words).  The
// question has no ticket when no request may be made.
Question start_question(const std::string& name, const std::string& community,
                        const mapfile::SnmpTest* test);

// What element |type| shows once the answer of |question| is in; an SNMP
// Test's result is recorded with the time it last changed (Display::since).
Display finish_question(const Question& question, mapfile::ElementType type);

// Walks page |page| for a summary: each of its SNMP Test elements, and those
// of the pages its summary elements reach, in page order, gets its question
// started and added to |tests|.  A page already walked for this summary
// (|visited|) adds nothing; a page deeper than kMaxSummaryDepth adds a
// failing question unread; a page that does not exist adds nothing.  The
// pages come from |source|'s page set, which must be given.
void walk_summarised_page(const MapSource& source, const std::string& page,
                          int depth, std::vector<std::string>* visited,
                          std::vector<Question>* tests);

// Starts the questions of every SNMP element of |page| into |answers|
// before the page is written.  Each page that summary elements name is
// walked once; each distinct question is asked once (snmpquery.h).
void start_page_questions(const MapSource& source, const mapfile::Page& page,
                          PageAnswers* answers);

// Judges |tests| in order: the first failure decides, as one query after
// another would.  Returns true when every test passes.
bool tests_pass(const std::vector<Question>& tests);

// Whether |summary| passes, judged the first time it is asked.
bool summary_passes(Summary* summary);

// The image an SNMP Tests Summary element with |text| shows: the part
// before its first comma when it passes, the part after it (or nothing)
// when it fails.
std::string summary_image(const std::string& text, bool pass);

}  // namespace evaluation

#endif  // KORVADEX_VIEWER_EVALUATION_H_
