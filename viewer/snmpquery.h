// The SNMP value query: GETs of numeric OIDs from agents, each answer as a
// bounded value text and a query status.  The questions to one agent with
// one community share GET requests of up to kMaxVariablesPerRequest
// variable bindings; the requests to one agent, whatever their
// communities, go through one session of Net-SNMP's single-session
// interface with the library's defaults, and all sessions wait for their
// answers in one loop, so a page of dead agents costs one time-out, not
// one each.  What a question answers is what a GET of its OID alone would
// answer, also from an agent that drops answers too big for it.  Nothing
// else in the viewer talks to the network.
#ifndef KORVADEX_VIEWER_SNMPQUERY_H_
#define KORVADEX_VIEWER_SNMPQUERY_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/oid_text.h"

namespace snmpquery {

// A value text holds at most this many characters (a 100-byte buffer); a
// longer printed value is cut here.
constexpr size_t kMaxValueLength = 99;
// The value text of an SNMPv2 exception (no such object or instance, end of
// the MIB view).
constexpr const char kNoSuchValue[] = "U";
// sysUpTime.0: what every agent answers, in a few bytes.  The probe of an
// agent that left a request unanswered asks it, and a rate asks it beside
// its counter: when it went back, the agent restarted and its counters
// with it.
constexpr const char kUptimeOid[] = "1.3.6.1.2.1.1.3.0";
// kUptimeOid as an OID, parsed once.
const oid_text::Oid& uptime_oid();
// The application name under which the library reads its configuration.
constexpr const char kApplicationName[] = "snmpapp";
// MIBS and MIBDIRS are set to the library's list separator alone (":" on
// this platform), so the library reads no MIB file at all.
constexpr const char kEmptyMibList[] = ":";

// Query statuses; callers test only for zero and non-zero.
enum QueryStatus {
  kQueryAnswered = 0,  // answered without error status
  kQueryFailed = 1,    // no session, send/receive failure or error status
  kQueryNoAnswer = 2,  // no answer within the library's retries
};

// Why a question ended as it did, for pages that say why an element fails.
// What an element shows depends on QueryStatus and the value alone.
enum QueryReason {
  kReasonNone = 0,        // answered with a value
  kReasonNoAnswer,        // no answer within the library's retries
  kReasonNoSuchObject,    // the agent has no such object or instance
  kReasonAuthentication,  // the agent refused the SNMPv3 user or its keys
  kReasonAgentError,      // the agent answered another error status
  kReasonNotSent,         // no session: unknown host, no library, offline
};

// Sets MIBS and MIBDIRS to the empty list, replacing whatever the web server
// passed; must run before the first query initialises the library.
void prepare_snmp_environment();

// How long a request to an agent that never answers takes under the
// library's configuration (snmp.conf's "timeout" and "retries", 1 s and 5
// when absent): its time-out once, and once again per retry.  Loads the
// library; offline or without it, the figure of the library's defaults.
int64_t silent_agent_ms();

// Forms the value text of a printable OCTET STRING: the bytes themselves,
// white space other than the blank as ".", cut at kMaxValueLength.  Returns
// false (and leaves |text| alone) when a byte is neither printable nor white
// space, or when |bytes| is empty; such strings keep the library's form.
bool format_printable_string(std::string_view bytes, std::string* text);

// At most this many sessions (agents) are in flight, one socket each; the
// requests to other agents wait in a queue.  Far enough below FD_SETSIZE
// (1024) that every socket stays usable with select(), whatever else the
// process holds open.
constexpr size_t kMaxSessionsInFlight = 256;

// At most this many requests are in flight in one session; the rest wait.
// Room for a page of a thousand questions to one agent, each with its own
// community, so that they wait for one time-out together; the bound keeps
// the library's list of outstanding requests and a burst of datagrams to
// one agent finite.
constexpr size_t kMaxRequestsPerSession = 1024;

// A GET request carries at most this many variable bindings.  Past 8 the
// time for a page of values no longer falls (scripts/bench_viewer); 32
// keeps the answer of as many interface counters within one Ethernet
// datagram, where larger answers risk fragments and tooBig answers from
// agents that accept less.
constexpr size_t kMaxVariablesPerRequest = 32;

// A request of several questions unanswered for this long sends the probe
// of its agent: the library's default time-out before its first resend,
// so an agent that answers within one try is never probed.  A session
// whose whole wait (time-out times tries) is shorter probes at half of it,
// so the probe of a live agent is answered before the request's time-out.
constexpr int kProbeDelayMilliseconds = 1000;

// Names one query of start_query().
using Ticket = int;

// Starts a GET of |oid| from |agent| (the library's peer name syntax,
// "host[:port]") with |community| (empty: the library's default
// community).  The question joins a request of the questions to the same
// agent with the same community, of at most |max_variables| (at least 1)
// variable bindings; a full request is sent at once when its agent's
// session has room (or another session may open), the rest when an answer
// is first waited for.  A question already asked in this process is not
// asked again: its ticket is returned, and every element that names the
// question shares the answer.  An agent that answers a request with an
// error naming one variable (SNMPv1 noSuchName) fails that question and is
// asked the others again; one that answers tooBig is asked the halves
// apart.  A request of several questions that has had no answer for
// kProbeDelay, while nothing else of its agent and community answered,
// sends a probe: a GET of sysUpTime.0 alone.  A larger request that
// then gets no answer is asked in halves, down to single variables, when
// the agent answered anything in this view (the probe included), and fails
// as it is otherwise, so a dead agent costs one time-out and an agent that
// answers at once is asked nothing more.  Once a request went unanswered so, later requests to the
// agent carry at most the largest number of variables it answered.
Ticket start_query(const std::string& agent, const std::string& community,
                   const oid_text::Oid& oid,
                   size_t max_variables = kMaxVariablesPerRequest);

// Starts a GET as start_query() does, in requests of their own: they carry
// only the questions started so, never those of start_query().  For the
// samples of a counter's rate: a sample's time is known only as the span
// between its request's going out and its answer's coming, and a request
// that also carries values its agent is slow to read (a script behind the
// agent, a large table) stretches that span far beyond the moment the
// counter was read.  A question already asked by start_query() keeps its
// ticket (and its request).
Ticket start_sample_query(const std::string& agent, const std::string& community,
                          const oid_text::Oid& oid);

// Waits for the answer of |ticket|, sending the requests not yet sent and
// serving every session in flight meanwhile.  |value| receives the value text (empty unless answered).
// May be called again for the same ticket.
QueryStatus wait_for_query(Ticket ticket, std::string* value);

// Why question |ticket| ended as it did (wait_for_query() first);
// kReasonNotSent for an unknown ticket.
QueryReason query_reason(Ticket ticket);

// SNMP versions an agent may be asked in; kLibraryDefault keeps the
// library's configuration (defVersion), as for an agent the map says
// nothing about.
enum AgentVersion { kLibraryDefault = 0, kAgentVersion1, kAgentVersion2c };

// Asks every later session to |agent| (as start_query() names it) in
// |version|.  A map chooses the version of its agents before its questions
// start; 64-bit interface counters need SNMPv2c.
void set_agent_version(const std::string& agent, AgentVersion version);

// A walk of a table's columns reads at most this many rows: an interface
// list longer than that is no list to pick from.
constexpr size_t kMaxWalkRows = 1024;

// One row of a walked table: its index (the sub-identifiers after the
// column, as text: "3") and each column's value text (empty where the
// column has none for that index).
struct WalkRow {
  std::string index;
  std::vector<std::string> values;
};

// Walks |columns| of a table of |agent| with |community| together (GETNEXT
// requests of all columns still within themselves), one request at a time
// with the library's retries and time-out, up to kMaxWalkRows rows, into
// |rows| in index order; |more| (when given) says the table has rows
// beyond those.  A column ends where the agent answers a name that
// is not after the one asked (it loops or goes back).  The whole walk takes
// no longer than silent_agent_ms() from its start: the rows read by then
// are kept and |cut| (when given) says so.  Returns kQueryAnswered, or the
// failure of the first request (an empty table is answered).
QueryStatus walk_columns(const std::string& agent, const std::string& community,
                         const std::vector<oid_text::Oid>& columns,
                         std::vector<WalkRow>* rows, bool* cut = nullptr,
                         bool* more = nullptr);

// The ASN.1 type byte of the value |ticket| was answered with (ASN_COUNTER,
// ASN_COUNTER64, ASN_TIMETICKS...), 0 while it is not answered with one.
// Rates need it: only counters wrap.
int answer_type(Ticket ticket);

// When question |ticket| got its outcome (its answer came, or its agent
// was given up), in milliseconds since the epoch: a rate's interval runs
// between its samples' arrivals, and a page may come to an answer long
// after it arrived (waiting for a silent agent's element before it).  0
// for an unknown ticket or one not done.
int64_t settled_at_ms(Ticket ticket);

// The same moment in milliseconds of a clock that never steps (the
// system's monotonic clock, whose zero is arbitrary): the interval between
// two answers of one process, whatever was done to the time of day in
// between.  0 for an unknown ticket or one not done.
int64_t settled_at_steady_ms(Ticket ticket);

// Called with each question's ticket the moment it is settled (answered,
// failed or timed out), inside the loop that serves the sessions, so that
// the answer can be passed on (to the other viewer processes) before the
// page gets to it.  The hook may call wait_for_query() and answer_type()
// for that ticket and nothing else of this module.  nullptr: none.
using SettleHook = void (*)(Ticket ticket);
// |round| is called after each pass of that loop that settled a question,
// once the answers of that pass are all settled, so they can be passed on
// together.  nullptr: none.
void set_settle_hook(SettleHook hook, void (*round)() = nullptr);

// Makes every later query of this process fail with kQueryFailed before a
// session is opened (|offline|), or be sent again: no datagram is sent, no
// name is resolved and the SNMP library is not loaded while offline.  Questions asked before are forgotten
// (forget_queries()), so none keeps an answer from the other mode.  For
// programs that drive the viewer over untrusted maps (the fuzz targets).
void set_offline(bool offline);

// Forgets every query, so a process that renders one page after another
// does not keep the tickets of earlier pages.  Sessions still in flight
// are closed first; tickets handed out before become unknown.
void forget_queries();

// The most variables of a request |agent| answered since the queries were
// last forgotten; 0 when none.  With start_batches_at(), the seam for a
// store that keeps the figure from one view to the next.
size_t answered_batch(const std::string& agent);

// The bound |agent|'s requests keep since it left a larger request
// unanswered (the largest it answered then), 0 while it left none: what a
// store keeps for the next view.
size_t remembered_batch(const std::string& agent);

// The most round trips one question has waited through, one request after
// another, since the queries were last forgotten (0: none asked): what an
// agent far away multiplies by its round trip.
int longest_chain();

// Makes the requests to |agent| started from now on carry at most
// |variables| variables (at least 1), as if it had left a larger request
// unanswered in this view (should a request of that many go unanswered,
// the bound falls to what the agent answers in this view); 0 forgets what
// was learnt of the agent.
// Forgotten by forget_queries().
void start_batches_at(const std::string& agent, size_t variables);

}  // namespace snmpquery

#endif  // KORVADEX_VIEWER_SNMPQUERY_H_
