// Links between devices on a viewer page: the questions of a page's link
// lines (joining each agent's batched GETs), the two samples their rates
// come from, what each direction shows (rate, per cent, colour, or why it
// is down or unknown), and the drawing of links and legends in plain HTML
// with inline styles: no request back to the server, no script.
#ifndef KORVADEX_VIEWER_LINKS_H_
#define KORVADEX_VIEWER_LINKS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "mapfile/link_line.h"
#include "mapfile/map_file.h"
#include "mapfile/page.h"
#include "viewer/answers.h"
#include "viewer/snmpquery.h"

namespace links {

// A rate above this per cent of the speed is a counter that jumped, not
// traffic (oversubscription shows up to here).
constexpr double kMaxPlausiblePercent = 1000;
// An interface is up when ifOperStatus answers this.
constexpr const char kOperStatusUp[] = "1";
// A link whose end is missing is drawn this far from its other end.
constexpr int kStubLength = 48;
// With a state store, an interface's slow facts (its name, alias and
// speed) are kept there for this long and not asked meanwhile, so a view
// asks each link's counters and ifOperStatus only.  Names and speeds
// change by an operator's hand or a re-cabling; an ifIndex moves mostly
// when the agent restarts, and a restart (a counter that went back, a
// failed rate) or any other failed answer drops the kept facts at once,
// so the next view asks them again.  Five minutes bounds how long a
// renamed interface or a new speed goes unseen otherwise, and is still
// dozens of views of a wall screen.
constexpr int64_t kFactsMemoryMs = 5 * 60 * 1000;
// The first word of a kept facts entry, with its version ("i1 " kept the
// speed as answered, in Mb/s or b/s by the SNMP version).
constexpr const char kFactsTag[] = "i2 ";
// ifSpeed answers this for an interface faster than it can hold: the speed
// is then ifHighSpeed's.
constexpr uint64_t kIfSpeedBeyond = 4294967295u;

// Where a direction's figures stand.
enum State { kUnknown = 0, kDown, kMeasured };

// Why a direction is unknown, or down: the tooltip's words.
enum Reason {
  kNoReason = 0,
  kMissingEnd,       // an end names no element of the page
  kNoInterface,      // the link names no interface
  kNoAnswer,         // the agent did not answer
  kRefused,          // the agent answered with an error
  kNoSuchInterface,  // the agent has no such ifIndex
  kRenamed,          // the ifIndex now has another name
  kNotACounter,      // a counter or speed answer is no number
  kNoSpeed,          // the speed is 0 and the link states none
  kCounterReset,     // no rate: the counter fell, a restart, a failed sample
  kCounterJumped,    // the rate is past kMaxPlausiblePercent
  kOperDown,         // ifOperStatus is not up
  kNotSent,          // the question could not be sent to the agent
  kSpeedBeyond,      // ifSpeed is past its range, no ifHighSpeed, none stated
  kReasonCount,
};

// The words of each reason.
extern const char* const kReasonTexts[kReasonCount];

// One direction of a link as drawn.
struct Direction {
  State state = kUnknown;
  Reason reason = kNoReason;
  double bits_per_second = 0;
  double speed = 0;    // bits per second, 0 when not known
  double percent = 0;  // of |speed|
};

// The tickets of one link's questions (answers.h); kNoTicket when not
// asked.  The counters are asked as themselves, which tells why a rate is
// missing, and as rates, which the answers module takes from two samples:
// the store's earlier one, or a second sample after a pause on a page's
// first view.
struct Tickets {
  answers::Ticket out = answers::kNoTicket;  // octets from FROM to TO
  answers::Ticket in = answers::kNoTicket;   // octets from TO to FROM
  answers::Ticket out_rate = answers::kNoTicket;
  answers::Ticket in_rate = answers::kNoTicket;
  answers::Ticket speed = answers::kNoTicket;       // ifSpeed
  answers::Ticket high_speed = answers::kNoTicket;  // ifHighSpeed (SNMPv2c)
  answers::Ticket status = answers::kNoTicket;
  answers::Ticket name = answers::kNoTicket;
  answers::Ticket alias = answers::kNoTicket;
};

// An interface's slow facts as the store keeps them.
struct Facts {
  int64_t time_ms = 0;   // when they were answered
  uint64_t speed = 0;    // bits per second, 0: not asked or none
  std::string name;      // ifName (ifDescr for SNMPv1)
  std::string alias;     // ifAlias, empty when none
};

// "i2 TIME SPEED LENGTH:NAME LENGTH:ALIAS", the speed in bits per second.
std::string encode_facts(const Facts& facts);
// False (|facts| untouched) unless |text| is a facts entry exactly: numbers
// of digits only, texts of the length given and at most the query's value
// length, nothing after them.
bool decode_facts(const std::string& text, Facts* facts);

// One link line of the page.
struct PageLink {
  size_t line = 0;  // its index in the page's elements
  link_line::Link link;
  bool counter64 = false;  // asked for ifHC*Octets (SNMPv2c)
  Tickets tickets;
  Reason fixed_reason = kNoReason;  // unknown before any answer
  bool speed_beyond = false;  // ifSpeed past its range and no ifHighSpeed
  std::string facts_key;  // its facts' key in the store; empty: no store
  bool kept = false;      // its facts came from the store, not asked
  Facts facts;            // kept facts, or those this view asked
  bool sound = false;     // both counters gave rates this view
  bool judged = false;
  Direction from_to;
  Direction to_from;
  std::string if_name;   // answered (agent text: escape it)
  std::string if_alias;
  std::string oper_status;
  int64_t since = 0;  // since when (seconds since the epoch) it is up or
                      // down, as any view saw it; 0 without a store
};

// The links and legends of a page.
struct PageLinks {
  link_line::TableLines table;
  std::vector<PageLink> links;
  bool judged = false;   // judge_links() ran
  int drawn = 0;         // the running number of link and legend blocks
};

// Reads the table's scale and agent lines into |links| and asks every
// later session to each agent in the version its agent line chose.
void choose_agent_versions(const mapfile::SlotTable& table, PageLinks* links);

// Reads the link lines of |page| into |links| and starts their questions,
// every link's counters before the rest: a malformed line is skipped.
// With a state store (and not asking live), a link whose interface facts
// the store kept (kFactsMemoryMs) asks its counters and ifOperStatus only.
// Call after choose_agent_versions() and before the page's other
// questions, so the counters lead their agents' requests.
void start_link_questions(const mapfile::Page& page, PageLinks* links);

// Waits for every link's answers and judges every link.  Done once per
// page.  With a store: notes since when each link is up or down, keeps the
// facts of the links that asked them and gave rates, and drops the kept
// facts of those whose counters failed; all links at once.
void judge_links(PageLinks* links);

// Marks unknown (kMissingEnd) each link of |links| whose end is no
// element of |page|, as its drawing shows it.  After judge_links(); the
// check calls it, the drawing marks its own link.
void mark_missing_ends(const mapfile::Page& page, PageLinks* links);

// Why an answer of |status| and |value| to a link's counter gives no
// figures, or kNoReason when it is one; |query| is why the question failed
// (answers::reason()), which tells an SNMPv1 agent's noSuchName, a
// whole-request error, from other errors.  Pure.
Reason failure_reason(snmpquery::QueryStatus status, const std::string& value,
                      snmpquery::QueryReason query);

// The speed in bits per second of an interface whose ifSpeed was answered
// |speed_status| and |speed|, and ifHighSpeed (Mb/s, kNoTicket's
// kQueryFailed when not asked) |high_status| and |high_speed|: ifSpeed
// while it is in its range (it is exact, where ifHighSpeed rounds a
// 1.544 Mb/s line to 2 and one below 500 kb/s to 0), else ifHighSpeed.  0
// when neither gives one; |beyond| is then true when ifSpeed said the
// interface is faster than it can hold.  Pure.
uint64_t interface_speed(snmpquery::QueryStatus speed_status,
                         const std::string& speed,
                         snmpquery::QueryStatus high_status,
                         const std::string& high_speed, bool* beyond);

// The rate and state of one direction from the answer to its counter
// (|status|, |value|), the answer to its rate (|rate_status|, octets per
// second as text) and |speed| bits per second (0: none).  Pure: the
// table-driven tests call it with literal answers.
Direction judge_direction(snmpquery::QueryStatus status,
                          const std::string& value,
                          snmpquery::QueryStatus rate_status,
                          const std::string& rate, double speed);

// The page's element at |index| is a link or legend line: writes its
// blocks (nothing for a malformed line).  |page| gives the ends' places.
void write_drawing(const mapfile::Page& page, size_t index, PageLinks* links);

// The label text of |direction| for |label|: "412 Mb/s", "41%", both
// with a blank, "down" or "?".
std::string label_text(const Direction& direction,
                       const link_line::Label& label);

// The tooltip of |link| (plain text; the caller escapes it).
std::string tooltip(const PageLink& link);

}  // namespace links

#endif  // KORVADEX_VIEWER_LINKS_H_
