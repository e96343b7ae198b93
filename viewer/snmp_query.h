// The SNMP value query: one GET of one numeric OID from one agent, its
// answer as a bounded value text and a query status.  Written over the
// single-session interface of Net-SNMP; nothing else in the viewer talks to
// the network.
#ifndef KORVADEX_VIEWER_SNMP_QUERY_H_
#define KORVADEX_VIEWER_SNMP_QUERY_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace snmpquery {

// An OID text longer than this is refused (a 256-byte buffer originally).
constexpr size_t kMaxOidTextLength = 255;
// An OID with more sub-identifiers than this is refused.
constexpr size_t kMaxOidLength = 62;
// A value text holds at most this many characters (a 100-byte buffer); a
// longer printed value is cut here.
constexpr size_t kMaxValueLength = 99;
// The value text of an SNMPv2 exception (no such object or instance, end of
// the MIB view).
constexpr const char kNoSuchValue[] = "U";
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

// Results of parse_oid_text(); a refused OID must never be sent.
enum OidResult {
  kOidOk = 0,
  kOidEmpty = 1,         // no sub-identifier at all
  kOidTextTooLong = 2,   // text over kMaxOidTextLength characters
  kOidTooLong = 3,       // over kMaxOidLength sub-identifiers
};

// An OID as the request carries it.
struct Oid {
  uint32_t parts[kMaxOidLength] = {};
  size_t count = 0;
};

// Sets MIBS and MIBDIRS to the empty list, replacing whatever the web server
// passed; must run before the first query initialises the library.
void prepare_snmp_environment();

// Reads a dotted decimal OID text into |oid| (empty pieces skipped, each
// other piece read as a number modulo 2^32, so "-1" gives 4294967295).
// Returns an OidResult; |oid| is usable only on kOidOk.
int parse_oid_text(std::string_view text, Oid* oid);

// Forms the value text of a printable OCTET STRING: the bytes themselves,
// white space other than the blank as ".", cut at kMaxValueLength.  Returns
// false (and leaves |text| alone) when a byte is neither printable nor white
// space, or when |bytes| is empty; such strings keep the library's form.
bool format_printable_string(std::string_view bytes, std::string* text);

// Performs one GET of |oid| from |agent| (the library's peer name syntax,
// "host[:port]") with |community| (empty: the library's default community).
// |value| receives the value text (empty unless kQueryAnswered).  Returns a
// QueryStatus.  Writes nothing to the response.
int query_snmp_value(const std::string& agent, const std::string& community,
                     const Oid& oid, std::string* value);

// Concurrent queries.  Each GET runs in its own session of the library's
// single-session interface, with the library's defaults, exactly as
// query_snmp_value() would run it; many of them wait for their answers in
// one loop, so a page of dead agents costs one time-out, not one each.

// At most this many sessions are in flight (one socket each); the rest
// wait in a queue.  Far enough below FD_SETSIZE (1024) that every socket
// stays usable with select(), whatever else the process holds open.
constexpr size_t kMaxSessionsInFlight = 256;
// When this environment variable is set and not empty, queries run one at
// a time, each when its answer is wanted (the sequential path, kept for
// comparison).
constexpr const char kSequentialVariable[] = "KORVADEX_SEQUENTIAL_SNMP";

// Names one query of start_query().
using Ticket = int;

// Starts a GET of |oid| from |agent| with |community|: sends it at once
// when fewer than kMaxSessionsInFlight sessions are in flight, else queues
// it.  On the sequential path it only records the query.
Ticket start_query(const std::string& agent, const std::string& community,
                   const Oid& oid);

// Waits for the answer of |ticket|, serving every session in flight
// meanwhile.  |value| receives the value text.  Returns its QueryStatus.
// May be called again for the same ticket.
int wait_for_query(Ticket ticket, std::string* value);

// Drops a query whose answer is no longer wanted: closes its session or
// takes it out of the queue.
void cancel_query(Ticket ticket);

// True on the sequential path.
bool sequential_queries();

// Makes every later query of this process fail with kQueryFailed before a
// session is opened: no datagram is sent and no name is resolved.  For
// programs that drive the viewer over untrusted maps (the fuzz targets).
void set_offline(bool offline);

// Forgets every query, so a process that renders one page after another
// does not keep the tickets of earlier pages.  Sessions still in flight
// are closed first; tickets handed out before become unknown.
void forget_queries();

}  // namespace snmpquery

#endif  // KORVADEX_VIEWER_SNMP_QUERY_H_
