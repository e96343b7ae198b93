// The SNMP value query over Net-SNMP's single-session interface, loaded at
// the first session (snmplib.h).
#include "viewer/snmpquery.h"

#include <sys/select.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <set>
#include <vector>

#include "common/str.h"
#include "viewer/addresses.h"
#include "viewer/reach.h"
#include "viewer/snmplib.h"

namespace snmpquery {

namespace {

// The library's time-out and retries when its configuration sets none.
constexpr int64_t kLibraryTimeoutSeconds = 1;
constexpr int64_t kLibraryRetries = 5;
// silent_agent_ms() takes no more of either: a day's time-out, a thousand
// retries, so the product stays far within 64 bits.
constexpr int64_t kMostTimeoutSeconds = 24 * 60 * 60;
constexpr int64_t kMostRetries = 1000;

// The environment variables that name the MIB modules and MIB directories.
constexpr const char kMibsVariable[] = "MIBS";
constexpr const char kMibDirsVariable[] = "MIBDIRS";

// A printable character as isprint() knows it in the C locale.
bool is_printable(char c) { return c >= ' ' && c <= '~'; }

// set_offline(): no session is ever opened.
bool g_offline = false;

// The SNMP version each agent is asked in, when its map chose one.
std::map<std::string, AgentVersion> g_agent_versions;

// Starts the library once per process.  Persistent state is switched off
// first: the viewer must never load or write the library's state files.
// (NETSNMP_DS_LIB_DONT_PERSIST_STATE is not used: it also stops the library
// from reading snmp.conf, whose defVersion, defCommunity, defaultPort,
// timeout and retries must keep working.)
void start_library(const snmplib::Functions& lib) {
  static bool started = false;
  if (started) return;
  started = true;
  lib.ds_set_boolean(NETSNMP_DS_LIBRARY_ID,
                     NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
  lib.ds_set_boolean(NETSNMP_DS_LIBRARY_ID,
                     NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
  lib.init_snmp(kApplicationName);
}

// The library's time-out of one try, in whole seconds, and its retries,
// as its sessions take them from its configuration.
void library_timing(int64_t* seconds, int64_t* retries) {
  *seconds = kLibraryTimeoutSeconds;
  *retries = kLibraryRetries;
  const snmplib::Functions* lib = g_offline ? nullptr : snmplib::functions();
  if (lib == nullptr) return;
  start_library(*lib);
  // Whole seconds, as the library reads them; 0 (or less) leaves its
  // default, as a session of its own would.
  const int timeout = lib->ds_get_int(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_TIMEOUT);
  const int tries = lib->ds_get_int(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_RETRIES);
  if (timeout > 0) *seconds = std::min<int64_t>(timeout, kMostTimeoutSeconds);
  if (tries >= 0) *retries = std::min<int64_t>(tries, kMostRetries);
}

// The library's time-out of one try, in milliseconds.
int64_t try_ms() {
  int64_t seconds = 0;
  int64_t retries = 0;
  library_timing(&seconds, &retries);
  return seconds * 1000;
}

// Switches on the print options that give the value forms the tests rely
// on.  Set after the library has read its configuration, so no
// configuration file can change the form of a value.
void set_print_options(const snmplib::Functions& lib) {
  lib.ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_PRINT_NUMERIC_OIDS,
                     1);
  lib.ds_set_int(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_OID_OUTPUT_FORMAT,
                 NETSNMP_OID_OUTPUT_NUMERIC);
  lib.ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_QUICK_PRINT, 1);
  lib.ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_PRINT_NUMERIC_ENUM,
                     1);
  // Without this the library prints TimeTicks as 0:0:02:03.45.
  lib.ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_NUMERIC_TIMETICKS,
                     1);
}

// Prints |var|'s value with the library's bare printing, cut at
// kMaxValueLength characters.  The growing printer is used because the
// fixed-size one leaves its buffer unterminated when a value does not fit.
void print_with_library(const netsnmp_variable_list* var, std::string* value) {
  u_char* buffer = nullptr;
  size_t buffer_length = 0;
  size_t out_length = 0;
  snmplib::functions()->sprint_realloc_value(
      &buffer, &buffer_length, &out_length, 1, var->name, var->name_length,
      var);
  if (buffer != nullptr) {
    size_t length = out_length < kMaxValueLength ? out_length : kMaxValueLength;
    value->assign(reinterpret_cast<const char*>(buffer), length);
    free(buffer);
  }
}

// Forms the value text of one variable binding of an answer.
void format_variable(const netsnmp_variable_list* var, std::string* value) {
  switch (var->type) {
    case SNMP_NOSUCHOBJECT:
    case SNMP_NOSUCHINSTANCE:
    case SNMP_ENDOFMIBVIEW:
      value->assign(kNoSuchValue);
      return;
    case ASN_OCTET_STR: {
      // The library quotes and escapes printable strings; the page and the
      // string tests want the bare characters.
      std::string_view bytes(reinterpret_cast<const char*>(var->val.string),
                             var->val_len);
      if (format_printable_string(bytes, value)) return;
      break;
    }
    default:
      break;
  }
  print_with_library(var, value);
}

// The version a session of |agent| is asked in: the map's choice for it,
// else |initial| (what the library's session defaults give), else the
// library's configured default.
long version_of(const snmplib::Functions& lib, long initial, const std::string& agent) {
  auto chosen = g_agent_versions.find(agent);
  if (chosen != g_agent_versions.end()) {
    return chosen->second == kAgentVersion1 ? SNMP_VERSION_1 : SNMP_VERSION_2c;
  }
  if (initial != SNMP_DEFAULT_VERSION) return initial;
  const long version = lib.ds_get_int(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_SNMPVERSION);
  // "defVersion 1" is kept as a code of its own (0 means unset there);
  // as a session's version it would fail every request.
  return version == NETSNMP_DS_SNMP_VERSION_1 ? SNMP_VERSION_1 : version;
}

// Agents given by host name, to be reached once their names are found
// (see start_reaching()).
std::vector<std::string> g_named_to_reach;

// Starts reaching the agents of g_named_to_reach, each at the address its
// name was found at (those reach.h reaches: over TCP, or in SNMPv3).
// Their names are looked up together, so waiting for each in turn costs
// the longest lookup, within a silent agent's time;
// reached in turn instead, when each session is opened, every named agent
// that lets its connection or engine discovery wait would cost a silent
// agent's time of its own.
void reach_named() {
  if (g_named_to_reach.empty()) return;
  const snmplib::Functions& lib = *snmplib::functions();
  netsnmp_session defaults;
  lib.sess_init(&defaults);
  for (const std::string& agent : g_named_to_reach) {
    std::string peer;
    if (addresses::peer_name(agent, silent_agent_ms(), &peer)) {
      reach::start({peer}, version_of(lib, defaults.version, agent) == SNMP_VERSION_3,
                   try_ms());
    }
  }
  g_named_to_reach.clear();
}

// Opens the session of |agent| (the library's peer name) with the
// library's defaults (version, port, retries, time-out, community): each
// request carries its own community.  Returns the session handle, or
// nullptr when it cannot be opened (unknown host, a host name the resolver
// did not answer for within a silent agent's time, no socket, the library
// cannot be loaded), with |silent| set when that is because the agent was
// not reached within a silent agent's time (see reach.h).
void* open_session(const std::string& agent, bool* silent) {
  *silent = false;
  if (g_offline) return nullptr;
  const snmplib::Functions* lib = snmplib::functions();
  if (lib == nullptr) return nullptr;
  start_library(*lib);
  set_print_options(*lib);
  // An agent given by address is opened without waiting for names.
  if (!addresses::host_to_look_up(agent).empty()) reach_named();
  std::string peer;
  if (!addresses::peer_name(agent, silent_agent_ms(), &peer)) return nullptr;
  netsnmp_session session;
  lib->sess_init(&session);
  session.version = version_of(*lib, session.version, agent);
  // The library's connection to an agent over TCP or a local socket, and
  // its SNMPv3 engine discovery, block for as long as the agent lets them
  // wait: an agent not reached in time is not opened.
  if (reach::wait(peer, session.version == SNMP_VERSION_3, try_ms(),
                  silent_agent_ms()) == reach::kSilent) {
    *silent = true;
    return nullptr;
  }
  session.peername = const_cast<char*>(peer.c_str());
  SOCK_STARTUP;
  void* handle = lib->sess_open(&session);
  if (handle == nullptr) {
    SOCK_CLEANUP;
  }
  return handle;
}

// The library's own record of session |handle|.
const netsnmp_session* lib_session(void* handle) {
  return snmplib::functions()->sess_session(handle);
}

// Closes a session of open_session().
void close_session(void* handle) {
  snmplib::functions()->sess_close(handle);
  SOCK_CLEANUP;
}

// A GET request for the OIDs of |oids|, each with a NULL value, with
// |community| (empty: the session's, which is the library's default).
// Returns nullptr when no memory is left.
netsnmp_pdu* build_request(const std::vector<const oid_text::Oid*>& oids,
                           const std::string& community) {
  const snmplib::Functions& lib = *snmplib::functions();
  netsnmp_pdu* request = lib.pdu_create(SNMP_MSG_GET);
  if (request == nullptr) return nullptr;
  if (!community.empty()) {
    // The library frees the PDU's community with the PDU.
    request->community = static_cast<u_char*>(malloc(community.size()));
    if (request->community == nullptr) {
      lib.free_pdu(request);
      return nullptr;
    }
    memcpy(request->community, community.data(), community.size());
    request->community_len = community.size();
  }
  for (const oid_text::Oid* oid : oids) {
    ::oid name[oid_text::kMaxOidLength];
    for (size_t i = 0; i < oid->count; ++i) name[i] = oid->parts[i];
    lib.add_null_var(request, name, oid->count);
  }
  return request;
}

// The status, value text and type of an answer to a request of one
// variable.
QueryStatus take_answer(const netsnmp_pdu* response, std::string* value,
                        int* type) {
  value->clear();
  *type = 0;
  if (response->errstat != SNMP_ERR_NOERROR) return kQueryFailed;
  if (response->variables != nullptr) {
    format_variable(response->variables, value);
    *type = response->variables->type;
  }
  return kQueryAnswered;
}

// Why an answer of error status |errstat| fails a question.
QueryReason reason_of_error(long errstat) {
  return errstat == SNMP_ERR_NOSUCHNAME ? kReasonNoSuchObject
                                        : kReasonAgentError;
}

// Why an answered variable binding reads as it does: an SNMPv2 exception
// says the agent has no such object.
QueryReason reason_of_variable(const netsnmp_variable_list* var) {
  if (var == nullptr) return kReasonNone;
  switch (var->type) {
    case SNMP_NOSUCHOBJECT:
    case SNMP_NOSUCHINSTANCE:
    case SNMP_ENDOFMIBVIEW:
      return kReasonNoSuchObject;
    default:
      return kReasonNone;
  }
}

// True when |var| names |oid|.
bool names_oid(const netsnmp_variable_list* var, const oid_text::Oid& oid) {
  if (var->name == nullptr || var->name_length != oid.count) return false;
  for (size_t i = 0; i < oid.count; ++i) {
    if (var->name[i] != oid.parts[i]) return false;
  }
  return true;
}

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kProbeDelay{kProbeDelayMilliseconds};

// The state of a request.
enum QueryState { kQueued, kInFlight, kDone };

// One distinct question (agent, community, OID) of this process.
struct PendingQuery {
  std::string agent;
  std::string community;
  oid_text::Oid oid;
  bool done = false;  // |status| and |value| are its outcome
  int request = -1;   // its entry in g_requests while queued or in flight
  QueryStatus status = kQueryFailed;
  std::string value;
  QueryReason reason = kReasonNotSent;  // set where the outcome is known
  int type = 0;  // the answered value's ASN.1 type
  int64_t settled_ms = 0;  // when it got its outcome, ms since the epoch
  int64_t settled_steady_ms = 0;  // the same on a clock that never steps
};

// One GET request: questions to one agent with one community, in the order
// of their variable bindings, sent in the session of its agent.
struct Request {
  std::string group;  // the key of its agent, community and bound
  std::string pair;   // the key of its agent and community
  std::vector<Ticket> tickets;
  QueryState state = kQueued;
  bool probe = false;     // the probe of its pair, one variable
  bool answered = false;  // the library has called back with the outcome
  int chain = 1;          // round trips up to its answer (one per answer before)
  bool after_error = false;  // asks again what an error left unanswered
  Clock::time_point sent_at;  // when it went out (kInFlight)
};

// The session of one agent while requests to it are in flight: one socket
// carries them all, whatever their communities.
struct Session {
  void* handle = nullptr;
  size_t in_flight = 0;  // its requests sent and not yet done
  Clock::duration probe_delay = kProbeDelay;  // see kProbeDelayMilliseconds
};

// What this view learnt of an agent with one community: whether it
// answers at all, told by any answer or by the probe.
struct PairRecord {
  bool alive = false;         // it answered a request
  bool probe_sent = false;    // a probe was queued
  bool probe_over = false;    // the probe got its outcome
  Clock::time_point probe_sent_at;  // when the probe was queued
  std::vector<int> waiting;   // unanswered requests waiting for the probe
};

// What this view learnt of an agent's answers, whatever the community.
struct AgentRecord {
  size_t largest_answered = 0;  // the most variables of an answered request
                                // (or the bound given to start with)
  size_t answered_here = 0;  // the most it answered in this view itself
  bool cut = false;  // a larger request went unanswered: stay at the largest
};

std::vector<PendingQuery> g_queries;
std::vector<Request> g_requests;
// The longest chain of the requests queued since the queries were forgotten.
int g_longest_chain = 0;
// The requests of g_requests before this one had their agents' host names
// looked up.
size_t g_named = 0;
// The open sessions by agent; g_in_flight counts them.
std::map<std::string, Session> g_sessions;
size_t g_in_flight = 0;
// The ticket of each distinct question (agent, community, OID) asked so far.
std::map<std::string, Ticket> g_tickets;
// The queued request of each group that still takes questions.
std::map<std::string, int> g_filling;
std::map<std::string, PairRecord> g_pairs;
std::map<std::string, AgentRecord> g_agents;

// The key of a question in g_tickets; NUL bytes separate the parts, which
// cannot hold one where it matters (the library stops at it).
std::string question_key(const std::string& agent, const std::string& community,
                         const oid_text::Oid& oid) {
  std::string key = agent;
  key.push_back('\0');
  key.append(community);
  key.push_back('\0');
  key.append(reinterpret_cast<const char*>(oid.parts),
             oid.count * sizeof(oid.parts[0]));
  return key;
}

// The key of an agent with one community in g_pairs.
std::string pair_key(const std::string& agent, const std::string& community) {
  std::string key = agent;
  key.push_back('\0');
  key.append(community);
  return key;
}

// The key of the requests that may share questions: one agent, one
// community, one bound.
std::string group_key(const std::string& agent, const std::string& community,
                      size_t max_variables) {
  std::string key = pair_key(agent, community);
  key.push_back('\0');
  key.append(std::to_string(max_variables));
  return key;
}

// The bound of new requests to |agent|: |max_variables|, or the largest
// request the agent answered once a larger one went unanswered.
size_t bound_for(const std::string& agent, size_t max_variables) {
  auto found = g_agents.find(agent);
  if (found == g_agents.end() || !found->second.cut) return max_variables;
  const size_t largest = found->second.largest_answered;
  if (largest < 1) return 1;
  return largest < max_variables ? largest : max_variables;
}

SettleHook g_settle_hook = nullptr;
void (*g_round_hook)() = nullptr;
bool g_settled_in_round = false;
int g_serving = 0;  // nesting of serve_until_done(): the hook may wait too

// Ends question |ticket| with |status|; its value text is set already.
void settle(Ticket ticket, QueryStatus status) {
  PendingQuery& query = g_queries[ticket];
  query.done = true;
  query.request = -1;
  query.status = status;
  struct timeval now;
  gettimeofday(&now, nullptr);
  query.settled_ms = static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_usec / 1000;
  query.settled_steady_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                Clock::now().time_since_epoch())
                                .count();
  if (status != kQueryAnswered) query.type = 0;
  g_settled_in_round = true;
  if (g_settle_hook != nullptr) g_settle_hook(ticket);
}

// Ends question |ticket| with |status| and an empty value text.
void fail_question(Ticket ticket, QueryStatus status) {
  g_queries[ticket].value.clear();
  if (status == kQueryNoAnswer) g_queries[ticket].reason = kReasonNoAnswer;
  settle(ticket, status);
}

// Queues a new request asking |tickets| (none of which is in another
// request) and returns its index; |after| is the request whose outcome
// made it, or -1.  Requests made from an answer are never filled further.
int queue_request(const std::string& group, const std::string& pair,
                  const std::vector<Ticket>& tickets, int after) {
  const int index = static_cast<int>(g_requests.size());
  Request request;
  request.group = group;
  request.pair = pair;
  request.tickets = tickets;
  if (after >= 0) request.chain = g_requests[after].chain + 1;
  g_longest_chain = std::max(g_longest_chain, request.chain);
  g_requests.push_back(request);
  for (Ticket ticket : tickets) {
    g_queries[ticket].done = false;
    g_queries[ticket].request = index;
  }
  return index;
}

// Asks each of |tickets| again in a request of its own, as one GET per
// question would.
void ask_alone(int index, const std::vector<Ticket>& tickets) {
  const std::string group = g_requests[index].group;
  const std::string pair = g_requests[index].pair;
  for (Ticket ticket : tickets) queue_request(group, pair, {ticket}, index);
}

// Asks the questions of request |index| again in two requests, the first
// half and the rest.
void ask_halves(int index) {
  const std::string group = g_requests[index].group;
  const std::string pair = g_requests[index].pair;
  const std::vector<Ticket> tickets = g_requests[index].tickets;
  const size_t half = tickets.size() / 2;
  queue_request(group, pair,
                std::vector<Ticket>(tickets.begin(), tickets.begin() + half),
                index);
  queue_request(group, pair,
                std::vector<Ticket>(tickets.begin() + half, tickets.end()),
                index);
}

// Asks again what the error naming variable |at| (from 1) of request
// |index| left unanswered.  The first such error asks all the others in
// one request.  An error in that request too means several missing
// variables, which an SNMPv1 agent names one per answer (snmpd the last,
// others the first): the others then go in two halves at once, so that
// many missing variables take a few round trips more than one, not one
// each.
void ask_past_error(int index, size_t at) {
  const std::string group = g_requests[index].group;
  const std::string pair = g_requests[index].pair;
  std::vector<Ticket> others = g_requests[index].tickets;
  others.erase(others.begin() + (at - 1));
  std::vector<std::vector<Ticket>> parts;
  if (!g_requests[index].after_error) {
    parts.push_back(others);
  } else {
    const size_t half = others.size() / 2;
    parts.emplace_back(others.begin(), others.begin() + half);
    parts.emplace_back(others.begin() + half, others.end());
  }
  for (const std::vector<Ticket>& part : parts) {
    if (part.empty()) continue;
    const int again = queue_request(group, pair, part, index);
    g_requests[again].after_error = true;
  }
}

// Takes the Response to request |index| (of several questions): each
// variable binding answers the question in its place.  An error naming a
// variable fails that question and asks the others again without it;
// tooBig asks the halves apart; any other error, or a binding that does
// not name its question, asks the questions concerned alone, so that each
// gets what a GET of its own would get.
void take_shared_answer(int index, const netsnmp_pdu* response) {
  // Copied: queue_request() may move the requests.
  const std::vector<Ticket> tickets = g_requests[index].tickets;
  const size_t count = tickets.size();
  if (response->errstat == SNMP_ERR_TOOBIG) {
    ask_halves(index);
    return;
  }
  if (response->errstat != SNMP_ERR_NOERROR) {
    const long at = response->errindex;
    if (at < 1 || static_cast<size_t>(at) > count) {
      ask_alone(index, tickets);
      return;
    }
    fail_question(tickets[at - 1], kQueryFailed);
    g_queries[tickets[at - 1]].reason = reason_of_error(response->errstat);
    ask_past_error(index, static_cast<size_t>(at));
    return;
  }
  std::vector<Ticket> again;
  const netsnmp_variable_list* var = response->variables;
  for (Ticket ticket : tickets) {
    PendingQuery& query = g_queries[ticket];
    if (var != nullptr && names_oid(var, query.oid)) {
      query.value.clear();
      format_variable(var, &query.value);
      query.type = var->type;
      settle(ticket, kQueryAnswered);
      query.reason = reason_of_variable(var);
    } else {
      again.push_back(ticket);
    }
    if (var != nullptr) var = var->next_variable;
  }
  ask_alone(index, again);
}

// Gives every question of request |index| |status| and an empty value.
void fail_request(int index, QueryStatus status) {
  const std::vector<Ticket> tickets = g_requests[index].tickets;
  for (Ticket ticket : tickets) fail_question(ticket, status);
}

// Notes |reason| for every question of request |index|.
void note_reason(int index, QueryReason reason) {
  for (Ticket ticket : g_requests[index].tickets) {
    g_queries[ticket].reason = reason;
  }
}

// Request |index| got no answer from an agent known to answer: an agent
// may drop an answer too big for it instead of saying tooBig, so the
// request is asked in halves (down to single variables, which fail), and
// later requests to the agent stay at the largest it answered.  A bound
// given to start with that it no longer answers (its values grew) falls
// back to what it answered in this view, so a store is not handed it back.
void ask_smaller(int index) {
  const size_t count = g_requests[index].tickets.size();
  if (count < 2) {
    fail_request(index, kQueryNoAnswer);
    return;
  }
  const Ticket first = g_requests[index].tickets[0];
  AgentRecord& agent = g_agents[g_queries[first].agent];
  agent.cut = true;
  if (count <= agent.largest_answered) {
    agent.largest_answered = agent.answered_here;
  }
  ask_halves(index);
}

// The agent of |pair| answered: the requests that waited for its probe
// are asked smaller.
void mark_alive(const std::string& pair) {
  PairRecord& record = g_pairs[pair];
  record.alive = true;
  const std::vector<int> waiting = record.waiting;
  record.waiting.clear();
  for (int index : waiting) ask_smaller(index);
}

// The probe of |pair| is over without an answer: the agent is taken for
// dead, and the requests that waited fail as they are.
void mark_probe_unanswered(const std::string& pair) {
  PairRecord& record = g_pairs[pair];
  record.probe_over = true;
  if (record.alive) return;
  const std::vector<int> waiting = record.waiting;
  record.waiting.clear();
  for (int index : waiting) fail_request(index, kQueryNoAnswer);
}

// The probe delay of the session request |index| is in flight in.
Clock::duration probe_delay_of(size_t index) {
  const Ticket first = g_requests[index].tickets[0];
  auto found = g_sessions.find(g_queries[first].agent);
  return found == g_sessions.end() ? kProbeDelay : found->second.probe_delay;
}

// Request |index| got no answer within the library's retries.  A request
// of one variable fails; a larger one is asked smaller when its agent is
// known to answer, waits for a probe sent less than a probe delay ago (a
// live agent answers one that soon), and fails otherwise, so a dead agent costs
// one time-out.
void take_time_out(int index) {
  const std::string pair = g_requests[index].pair;
  if (g_requests[index].probe) {
    fail_request(index, kQueryNoAnswer);
    mark_probe_unanswered(pair);
    return;
  }
  PairRecord& record = g_pairs[pair];
  if (g_requests[index].tickets.size() < 2) {
    fail_request(index, kQueryNoAnswer);
  } else if (record.alive) {
    ask_smaller(index);
  } else if (record.probe_sent && !record.probe_over &&
             Clock::now() - record.probe_sent_at < probe_delay_of(index)) {
    record.waiting.push_back(index);
  } else {
    fail_request(index, kQueryNoAnswer);
  }
}

// Receives the outcome of a request in flight; |magic| is its index.  The
// answer is only available during the call, so it is taken here.
int on_outcome(int operation, netsnmp_session*, int, netsnmp_pdu* pdu,
               void* magic) {
  const int index = static_cast<int>(reinterpret_cast<intptr_t>(magic));
  // The first outcome counts: a Report comes as a security error first and
  // then once more as a received message.
  if (g_requests[index].answered) return 1;
  g_requests[index].answered = true;
  switch (operation) {
    case NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE: {
      // Only a Response answers the GET.  A Report (SNMPv3: unknown user,
      // wrong key, unknown engine) carries the agent's error counter in
      // place of the value and must not pass for one.
      const std::string pair = g_requests[index].pair;
      if (pdu->command != SNMP_MSG_RESPONSE) {
        fail_request(index, kQueryFailed);
        note_reason(index, kReasonAuthentication);
        if (g_requests[index].probe) mark_probe_unanswered(pair);
        break;
      }
      const size_t count = g_requests[index].tickets.size();
      if (pdu->errstat == SNMP_ERR_NOERROR) {
        const Ticket first = g_requests[index].tickets[0];
        AgentRecord& agent = g_agents[g_queries[first].agent];
        if (count > agent.largest_answered) agent.largest_answered = count;
        if (count > agent.answered_here) agent.answered_here = count;
      }
      if (count == 1) {
        const Ticket ticket = g_requests[index].tickets[0];
        PendingQuery& query = g_queries[ticket];
        settle(ticket, take_answer(pdu, &query.value, &query.type));
        query.reason =
            pdu->errstat != SNMP_ERR_NOERROR ? reason_of_error(pdu->errstat)
                                             : reason_of_variable(pdu->variables);
      } else {
        take_shared_answer(index, pdu);
      }
      if (g_requests[index].probe) g_pairs[pair].probe_over = true;
      mark_alive(pair);
      break;
    }
    case NETSNMP_CALLBACK_OP_TIMED_OUT:
      take_time_out(index);
      break;
    case NETSNMP_CALLBACK_OP_SEC_ERROR:
      fail_request(index, kQueryFailed);
      note_reason(index, kReasonAuthentication);
      if (g_requests[index].probe) {
        mark_probe_unanswered(g_requests[index].pair);
      }
      break;
    case NETSNMP_CALLBACK_OP_SEND_FAILED:
    case NETSNMP_CALLBACK_OP_DISCONNECT:
      fail_request(index, kQueryFailed);
      note_reason(index, kReasonNotSent);
      if (g_requests[index].probe) {
        mark_probe_unanswered(g_requests[index].pair);
      }
      break;
    default:
      g_requests[index].answered = false;
      return 1;  // a notice such as a resend; the outcome is still to come
  }
  return 1;
}

// Ends a request that could not be sent: its questions fail.
void drop_unsent(int index) {
  g_requests[index].state = kDone;
  fail_request(index, kQueryFailed);
  if (g_requests[index].probe) mark_probe_unanswered(g_requests[index].pair);
}

// Starts reaching those of |agents| given by address or path (see
// reach.h), at once, unless offline or without the library.
void start_reaching(const std::vector<std::string>& agents) {
  const snmplib::Functions* lib = g_offline || agents.empty() ? nullptr : snmplib::functions();
  if (lib == nullptr) return;
  start_library(*lib);
  netsnmp_session defaults;
  lib->sess_init(&defaults);
  for (const std::string& agent : agents) {
    const bool discover = version_of(*lib, defaults.version, agent) == SNMP_VERSION_3;
    if (!addresses::host_to_look_up(agent).empty()) {
      g_named_to_reach.push_back(agent);  // reached once its name is found
      continue;
    }
    reach::start({agent}, discover, try_ms());
  }
}

// Ends a request whose agent could not be reached in a silent agent's
// time before anything was sent: its questions go unanswered.
void drop_unanswered(int index) {
  g_requests[index].state = kDone;
  fail_request(index, kQueryNoAnswer);
  if (g_requests[index].probe) mark_probe_unanswered(g_requests[index].pair);
}

// The session of |agent|, opened when none is: nullptr when it cannot be
// opened (|silent| then tells whether that is as an agent that does not
// answer), or when its socket is one select() could not watch (|retry| then
// tells whether other sessions in flight may free a descriptor).
Session* session_of(const std::string& agent, bool* retry, bool* silent) {
  *retry = false;
  *silent = false;
  auto found = g_sessions.find(agent);
  if (found != g_sessions.end()) return &found->second;
  // The host names of all the agents asked so far are looked up together,
  // so that a silent name server costs one wait, not one for each (not
  // offline, where no session is opened).
  std::vector<std::string> agents;
  for (; !g_offline && g_named < g_requests.size(); ++g_named) {
    const Request& request = g_requests[g_named];
    if (!request.tickets.empty()) {
      agents.push_back(g_queries[request.tickets[0]].agent);
    }
  }
  addresses::look_up(agents);
  // So are the agents given by address (or path) reached.
  start_reaching(agents);
  void* handle = open_session(agent, silent);
  if (handle == nullptr) return nullptr;
  netsnmp_transport* transport = snmplib::functions()->sess_transport(handle);
  if (transport == nullptr || transport->sock < 0 ||
      transport->sock >= FD_SETSIZE) {
    close_session(handle);
    *retry = g_in_flight > 0;
    return nullptr;
  }
  Session& session = g_sessions[agent];
  session.handle = handle;
  // The library has settled the session's time-out (microseconds) and
  // retries from its configuration by now.
  const netsnmp_session* settled = lib_session(handle);
  if (settled != nullptr && settled->timeout > 0 && settled->retries >= 0) {
    const auto whole = std::chrono::microseconds(settled->timeout) *
                       (static_cast<long>(settled->retries) + 1);
    if (whole / 2 < session.probe_delay) session.probe_delay = whole / 2;
  }
  ++g_in_flight;
  return &session;
}

// True when request |index| may be sent now: its agent's session is open
// with room for one more request, or another session may be opened.
bool may_launch(int index) {
  const Ticket first = g_requests[index].tickets[0];
  auto found = g_sessions.find(g_queries[first].agent);
  if (found != g_sessions.end()) {
    return found->second.in_flight < kMaxRequestsPerSession;
  }
  return g_in_flight < kMaxSessionsInFlight;
}

// Sends queued request |index| in its agent's session.  A session whose
// socket select() could not watch is closed again and the request stays
// queued while others are in flight (they free descriptors); otherwise it
// fails.
void launch(int index) {
  {
    auto filling = g_filling.find(g_requests[index].group);
    if (filling != g_filling.end() && filling->second == index) {
      g_filling.erase(filling);
    }
  }
  const Ticket first = g_requests[index].tickets[0];
  const std::string agent = g_queries[first].agent;
  bool retry = false;
  bool silent = false;
  Session* session = session_of(agent, &retry, &silent);
  if (session == nullptr) {
    if (silent) {
      drop_unanswered(index);
    } else if (!retry) {
      drop_unsent(index);
    }
    return;
  }
  const snmplib::Functions& lib = *snmplib::functions();
  std::vector<const oid_text::Oid*> oids;
  for (Ticket ticket : g_requests[index].tickets) {
    oids.push_back(&g_queries[ticket].oid);
  }
  netsnmp_pdu* pdu = build_request(oids, g_queries[first].community);
  void* magic = reinterpret_cast<void*>(static_cast<intptr_t>(index));
  if (pdu == nullptr) {
    drop_unsent(index);
    return;
  }
  if (lib.sess_async_send(session->handle, pdu, on_outcome, magic) == 0) {
    lib.free_pdu(pdu);  // not taken over on failure
    if (g_requests[index].tickets.size() > 1) {
      // The library refuses a whole request for one OID it cannot encode
      // (a first sub-identifier past 2, a second past 39 after 0 or 1):
      // each question is sent alone, so that only that one fails.
      g_requests[index].state = kDone;
      const std::vector<Ticket> tickets = g_requests[index].tickets;
      ask_alone(index, tickets);
      return;
    }
    drop_unsent(index);
    return;
  }
  g_requests[index].state = kInFlight;
  g_requests[index].sent_at = Clock::now();
  ++session->in_flight;
}

// Sends the probe of each agent and community whose request of several
// questions has gone its probe delay without an answer while nothing of the
// pair answered: a GET of sysUpTime.0 alone, under a ticket of its own that
// no element waits for.  Any answer tells that the agent lives, so its
// requests are asked smaller; a question of the page would not do, as its
// answer alone may be too big for the agent.  With |launch| false it
// sends nothing and only shortens |wait| to the time until the next probe
// falls due: the serve loop reads what came in before it judges a request
// unanswered.
void launch_due_probes(bool launch_now, struct timeval* wait) {
  const Clock::time_point now = Clock::now();
  for (size_t i = 0; i < g_requests.size(); ++i) {
    if (g_requests[i].state != kInFlight || g_requests[i].answered ||
        g_requests[i].probe || g_requests[i].tickets.size() < 2) {
      continue;
    }
    const std::string pair = g_requests[i].pair;
    const std::string group = g_requests[i].group;
    PairRecord& record = g_pairs[pair];
    if (record.alive || record.probe_sent) continue;
    const Clock::duration delay = probe_delay_of(i);
    const Clock::duration age = now - g_requests[i].sent_at;
    if (!launch_now || age < delay) {
      const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
          age < delay ? delay - age : Clock::duration::zero());
      const struct timeval due = {
          static_cast<time_t>(left.count() / 1000000),
          static_cast<suseconds_t>(left.count() % 1000000)};
      if (timercmp(&due, wait, <)) *wait = due;
      continue;
    }
    PendingQuery probe_query;
    const PendingQuery& first = g_queries[g_requests[i].tickets[0]];
    probe_query.agent = first.agent;
    probe_query.community = first.community;
    probe_query.oid = uptime_oid();
    const Ticket ticket = static_cast<Ticket>(g_queries.size());
    g_queries.push_back(probe_query);
    record.probe_sent = true;
    record.probe_sent_at = now;
    const int probe = queue_request(group, pair, {ticket}, -1);
    g_requests[probe].probe = true;
    if (may_launch(probe)) launch(probe);
  }
}

// Sends queued requests while there is room: the one asking |first|
// before the others, the others in the order they were made.
void launch_queued(Ticket first) {
  const int own = g_queries[first].request;
  if (own >= 0 && g_requests[own].state == kQueued && may_launch(own)) {
    launch(own);
  }
  for (size_t i = 0; i < g_requests.size(); ++i) {
    if (g_requests[i].state == kQueued && may_launch(static_cast<int>(i))) {
      launch(static_cast<int>(i));
    }
  }
}

// Ends the requests whose outcome has arrived, and closes the sessions
// left with none in flight and none queued (a session kept for queued
// requests spares them opening another, and an SNMPv3 engine discovery).
void close_answered() {
  std::set<std::string> queued;
  for (Request& request : g_requests) {
    const Ticket first = request.tickets.empty() ? -1 : request.tickets[0];
    if (request.state == kQueued && first >= 0) {
      queued.insert(g_queries[first].agent);
    }
    if (request.state != kInFlight || !request.answered) continue;
    request.state = kDone;
    auto session = g_sessions.find(g_queries[first].agent);
    if (session != g_sessions.end()) --session->second.in_flight;
  }
  for (auto it = g_sessions.begin(); it != g_sessions.end();) {
    if (it->second.in_flight > 0 || queued.count(it->first) > 0) {
      ++it;
      continue;
    }
    close_session(it->second.handle);
    it = g_sessions.erase(it);
    --g_in_flight;
  }
}

// Calls the round hook when questions were settled, unless the hook's own
// call of wait_for_query() is being served.
void end_round() {
  if (g_serving != 1 || !g_settled_in_round) return;
  g_settled_in_round = false;
  if (g_round_hook != nullptr) g_round_hook();
}

// Serves every session in flight (answers, resends, time-outs) until
// question |ticket| is done.
void serve_until_done(Ticket ticket) {
  ++g_serving;
  const snmplib::Functions* lib = nullptr;
  while (!g_queries[ticket].done) {
    launch_queued(ticket);
    if (g_queries[ticket].done) break;
    if (g_in_flight == 0) {  // cannot happen: the question is queued or sent
      fail_question(ticket, kQueryFailed);
      break;
    }
    // Sessions are in flight, so the library is loaded.
    if (lib == nullptr) lib = snmplib::functions();
    // The library tells each session's socket and its next time-out.
    fd_set readable;
    FD_ZERO(&readable);
    int descriptors = 0;
    struct timeval wait = {1, 0};
    bool have_wait = false;
    for (const auto& entry : g_sessions) {
      int block = 1;
      struct timeval next = {0, 0};
      lib->sess_select_info(entry.second.handle, &descriptors, &readable,
                            &next, &block);
      if (!block && (!have_wait || timercmp(&next, &wait, <))) {
        wait = next;
        have_wait = true;
      }
    }
    launch_due_probes(false, &wait);
    int ready = select(descriptors, &readable, nullptr, nullptr, &wait);
    if (ready < 0) {
      if (errno == EINTR) continue;
      // The wait itself failed, as a synchronous exchange would.
      for (size_t i = 0; i < g_requests.size(); ++i) {
        if (g_requests[i].state != kInFlight || g_requests[i].answered) {
          continue;
        }
        fail_request(static_cast<int>(i), kQueryFailed);
        g_requests[i].answered = true;
      }
    } else {
      // An answer may queue new requests, but never opens a session here.
      // What came in is read first, so that a request still unanswered
      // after it has really waited; its probe goes out before its own
      // time-out is judged.
      if (ready > 0) {
        for (auto& entry : g_sessions) {
          lib->sess_read(entry.second.handle, &readable);
        }
      }
      struct timeval unused = {0, 0};
      launch_due_probes(true, &unused);
      for (auto& entry : g_sessions) lib->sess_timeout(entry.second.handle);
    }
    close_answered();
    end_round();
  }
  end_round();
  --g_serving;
}

}  // namespace

void prepare_snmp_environment() {
  setenv(kMibsVariable, kEmptyMibList, 1);
  setenv(kMibDirsVariable, kEmptyMibList, 1);
}

// sysUpTime.0 as an OID, parsed once.
const oid_text::Oid& uptime_oid() {
  static const oid_text::Oid oid = [] {
    oid_text::Oid parsed;
    oid_text::parse_oid_text(kUptimeOid, &parsed);
    return parsed;
  }();
  return oid;
}

int64_t silent_agent_ms() {
  int64_t seconds = 0;
  int64_t retries = 0;
  library_timing(&seconds, &retries);
  return seconds * 1000 * (retries + 1);
}

bool format_printable_string(std::string_view bytes, std::string* text) {
  if (bytes.empty()) return false;  // the library's "" stands for it
  for (char c : bytes) {
    if (!is_printable(c) && !str::is_space(c)) return false;
  }
  text->clear();
  for (size_t i = 0; i < bytes.size() && i < kMaxValueLength; ++i) {
    char c = bytes[i];
    text->push_back(c != ' ' && str::is_space(c) ? '.' : c);
  }
  return true;
}

namespace {

// The last part of the group key of the requests of start_sample_query():
// no bound in decimal ends so.
constexpr const char kSampleLane[] = "s";

// start_query() with the group key's last part |lane| ("" for the page's
// own requests).
Ticket start_in_lane(const std::string& agent, const std::string& community,
                     const oid_text::Oid& oid, size_t max_variables, const char* lane) {
  const std::string key = question_key(agent, community, oid);
  auto asked = g_tickets.find(key);
  if (asked != g_tickets.end()) return asked->second;
  if (max_variables < 1) max_variables = 1;
  const Ticket ticket = static_cast<Ticket>(g_queries.size());
  g_tickets.emplace(key, ticket);
  PendingQuery query;
  query.agent = agent;
  query.community = community;
  query.oid = oid;
  g_queries.push_back(query);

  const size_t bound = bound_for(agent, max_variables);
  const std::string pair = pair_key(agent, community);
  const std::string group = group_key(agent, community, bound) + lane;
  auto filling = g_filling.find(group);
  if (filling == g_filling.end()) {
    filling = g_filling.emplace(group, queue_request(group, pair, {}, -1)).first;
  }
  const int index = filling->second;
  g_requests[index].tickets.push_back(ticket);
  g_queries[ticket].request = index;
  // A full request goes at once, so its answer comes while the caller
  // starts the others.
  if (g_requests[index].tickets.size() >= bound) {
    g_filling.erase(filling);
    if (may_launch(index)) launch(index);
  }
  return ticket;
}

}  // namespace

Ticket start_query(const std::string& agent, const std::string& community,
                   const oid_text::Oid& oid, size_t max_variables) {
  return start_in_lane(agent, community, oid, max_variables, "");
}

Ticket start_sample_query(const std::string& agent, const std::string& community,
                          const oid_text::Oid& oid) {
  return start_in_lane(agent, community, oid, kMaxVariablesPerRequest, kSampleLane);
}

QueryStatus wait_for_query(Ticket ticket, std::string* value) {
  value->clear();
  if (ticket < 0 || static_cast<size_t>(ticket) >= g_queries.size()) {
    return kQueryFailed;
  }
  serve_until_done(ticket);
  const PendingQuery& query = g_queries[ticket];
  *value = query.value;
  return query.status;
}

QueryReason query_reason(Ticket ticket) {
  if (ticket < 0 || static_cast<size_t>(ticket) >= g_queries.size()) {
    return kReasonNotSent;
  }
  return g_queries[ticket].reason;
}

void set_agent_version(const std::string& agent, AgentVersion version) {
  if (version == kLibraryDefault) {
    g_agent_versions.erase(agent);
  } else {
    g_agent_versions[agent] = version;
  }
}

namespace {

// The outcome of one GETNEXT of a walk, taken in its callback.
struct WalkStep {
  bool done = false;
  QueryStatus status = kQueryFailed;
  std::vector<oid_text::Oid> names;  // each answered variable's name
  std::vector<std::string> values;    // and value text
  std::vector<bool> ends;             // an exception: past the table's end
};

int on_walk_answer(int operation, netsnmp_session*, int, netsnmp_pdu* pdu,
                   void* magic) {
  WalkStep* step = static_cast<WalkStep*>(magic);
  if (step->done) return 1;
  switch (operation) {
    case NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE:
      if (pdu->command != SNMP_MSG_RESPONSE) {
        step->status = kQueryFailed;
      } else if (pdu->errstat == SNMP_ERR_NOSUCHNAME) {
        step->status = kQueryAnswered;  // SNMPv1: past the end of the MIB
      } else if (pdu->errstat != SNMP_ERR_NOERROR) {
        step->status = kQueryFailed;
      } else {
        step->status = kQueryAnswered;
        for (const netsnmp_variable_list* var = pdu->variables; var != nullptr;
             var = var->next_variable) {
          oid_text::Oid name;
          name.count = var->name_length < oid_text::kMaxOidLength ? var->name_length
                                                         : oid_text::kMaxOidLength;
          for (size_t i = 0; i < name.count; ++i) name.parts[i] = var->name[i];
          std::string value;
          const bool end = var->type == SNMP_ENDOFMIBVIEW ||
                           var->type == SNMP_NOSUCHOBJECT ||
                           var->type == SNMP_NOSUCHINSTANCE;
          if (!end) format_variable(var, &value);
          step->names.push_back(name);
          step->values.push_back(value);
          step->ends.push_back(end);
        }
      }
      break;
    case NETSNMP_CALLBACK_OP_TIMED_OUT:
      step->status = kQueryNoAnswer;
      break;
    case NETSNMP_CALLBACK_OP_SEND_FAILED:
    case NETSNMP_CALLBACK_OP_DISCONNECT:
    case NETSNMP_CALLBACK_OP_SEC_ERROR:
      step->status = kQueryFailed;
      break;
    default:
      return 1;
  }
  step->done = true;
  return 1;
}

// Sends one GETNEXT of |names| with |community| in session |handle| and
// waits for it, until |deadline| at the latest: then the step ends
// unanswered, its request still pending in the session (|step| must live
// until the session is closed).
void walk_step(void* handle, const std::vector<const oid_text::Oid*>& names,
               const std::string& community, Clock::time_point deadline, WalkStep* step) {
  const snmplib::Functions& lib = *snmplib::functions();
  netsnmp_pdu* pdu = build_request(names, community);
  if (pdu == nullptr) {
    step->done = true;
    step->status = kQueryFailed;
    return;
  }
  pdu->command = SNMP_MSG_GETNEXT;
  if (lib.sess_async_send(handle, pdu, on_walk_answer, step) == 0) {
    lib.free_pdu(pdu);
    step->done = true;
    step->status = kQueryFailed;
    return;
  }
  while (!step->done) {
    fd_set readable;
    FD_ZERO(&readable);
    int descriptors = 0;
    int block = 1;
    struct timeval wait = {1, 0};
    lib.sess_select_info(handle, &descriptors, &readable, &wait, &block);
    const int64_t left = std::chrono::duration_cast<std::chrono::microseconds>(
                             deadline - Clock::now()).count();
    if (left <= 0) {
      step->done = true;
      step->status = kQueryNoAnswer;
      return;
    }
    const int64_t waited = int64_t{wait.tv_sec} * 1000000 + wait.tv_usec;
    if (block != 0 || waited > left) {
      wait.tv_sec = static_cast<time_t>(left / 1000000);
      wait.tv_usec = static_cast<suseconds_t>(left % 1000000);
    }
    const int ready = select(descriptors, &readable, nullptr, nullptr, &wait);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      step->done = true;
      step->status = kQueryFailed;
    } else if (ready > 0) {
      lib.sess_read(handle, &readable);
    } else {
      lib.sess_timeout(handle);
    }
  }
}

// True when |name| lies below |column|; |index| gets the rest as text.
bool below_column(const oid_text::Oid& name, const oid_text::Oid& column, std::string* index) {
  if (name.count <= column.count) return false;
  for (size_t i = 0; i < column.count; ++i) {
    if (name.parts[i] != column.parts[i]) return false;
  }
  index->clear();
  for (size_t i = column.count; i < name.count; ++i) {
    if (!index->empty()) index->push_back('.');
    index->append(std::to_string(name.parts[i]));
  }
  return true;
}

// True when |name| sorts after |before|, sub-identifier by sub-identifier:
// a walk that does not go on is an agent that loops or goes back.
bool sorts_after(const oid_text::Oid& name, const oid_text::Oid& before) {
  const size_t common = std::min(name.count, before.count);
  for (size_t i = 0; i < common; ++i) {
    if (name.parts[i] != before.parts[i]) return name.parts[i] > before.parts[i];
  }
  return name.count > before.count;
}

// Orders indexes as numbers, sub-identifier by sub-identifier.
bool index_before(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const size_t ea = a.find('.', i);
    const size_t eb = b.find('.', j);
    const unsigned long x = std::strtoul(a.c_str() + i, nullptr, 10);
    const unsigned long y = std::strtoul(b.c_str() + j, nullptr, 10);
    if (x != y) return x < y;
    if (ea == std::string::npos || eb == std::string::npos) {
      return ea == std::string::npos && eb != std::string::npos;
    }
    i = ea + 1;
    j = eb + 1;
  }
  return a.size() < b.size();
}

}  // namespace

QueryStatus walk_columns(const std::string& agent, const std::string& community,
                         const std::vector<oid_text::Oid>& columns,
                         std::vector<WalkRow>* rows, bool* cut, bool* more) {
  rows->clear();
  if (cut != nullptr) *cut = false;
  if (more != nullptr) *more = false;
  if (columns.empty()) return kQueryAnswered;
  const Clock::time_point start = Clock::now();
  bool silent = false;
  void* handle = open_session(agent, &silent);
  if (handle == nullptr) return silent ? kQueryNoAnswer : kQueryFailed;
  std::vector<oid_text::Oid> at = columns;  // where each column stands
  std::vector<bool> active(columns.size(), true);
  std::map<std::string, size_t> row_of;      // index -> row
  QueryStatus status = kQueryAnswered;
  // The whole walk waits no longer than one question to a silent agent
  // may: an agent that answers each step slowly holds no one longer.
  const Clock::time_point deadline = start + std::chrono::milliseconds(silent_agent_ms());
  // The last step lives until the session is closed: a request it gave up
  // on is still pending there.
  WalkStep step;
  // A column holds at most kMaxWalkRows names within the rows kept, so the
  // round after them reads a row beyond them, if the table has one.
  for (size_t round = 0; round <= kMaxWalkRows; ++round) {
    std::vector<const oid_text::Oid*> names;
    std::vector<size_t> asked;
    for (size_t c = 0; c < columns.size(); ++c) {
      if (!active[c]) continue;
      names.push_back(&at[c]);
      asked.push_back(c);
    }
    if (names.empty()) break;
    step = WalkStep();
    walk_step(handle, names, community, deadline, &step);
    if (step.status != kQueryAnswered) {
      if (round == 0) status = step.status;
      if (round > 0 && step.status == kQueryNoAnswer && cut != nullptr) *cut = true;
      break;
    }
    if (step.names.size() != asked.size()) break;  // SNMPv1 end, or garbage
    for (size_t k = 0; k < asked.size(); ++k) {
      const size_t c = asked[k];
      std::string index;
      if (step.ends[k] || !below_column(step.names[k], columns[c], &index) ||
          !sorts_after(step.names[k], at[c])) {
        active[c] = false;
        continue;
      }
      auto found = row_of.find(index);
      if (found == row_of.end() && row_of.size() >= kMaxWalkRows) {
        // A row beyond those kept: the list is cut here.
        if (more != nullptr) *more = true;
        active[c] = false;
        continue;
      }
      at[c] = step.names[k];
      if (found == row_of.end()) {
        found = row_of.emplace(index, rows->size()).first;
        rows->push_back(WalkRow{index, std::vector<std::string>(columns.size())});
      }
      (*rows)[found->second].values[c] = step.values[k];
    }
  }
  close_session(handle);
  std::sort(rows->begin(), rows->end(), [](const WalkRow& a, const WalkRow& b) {
    return index_before(a.index, b.index);
  });
  return status;
}

int answer_type(Ticket ticket) {
  if (ticket < 0 || static_cast<size_t>(ticket) >= g_queries.size()) return 0;
  const PendingQuery& query = g_queries[ticket];
  return query.done ? query.type : 0;
}

int64_t settled_at_ms(Ticket ticket) {
  if (ticket < 0 || static_cast<size_t>(ticket) >= g_queries.size()) return 0;
  return g_queries[ticket].done ? g_queries[ticket].settled_ms : 0;
}

int64_t settled_at_steady_ms(Ticket ticket) {
  if (ticket < 0 || static_cast<size_t>(ticket) >= g_queries.size()) return 0;
  return g_queries[ticket].done ? g_queries[ticket].settled_steady_ms : 0;
}

void set_settle_hook(SettleHook hook, void (*round)()) {
  g_settle_hook = hook;
  g_round_hook = round;
}

void set_offline(bool offline) {
  forget_queries();
  g_offline = offline;
}

void forget_queries() {
  for (auto& entry : g_sessions) close_session(entry.second.handle);
  g_sessions.clear();
  g_queries.clear();
  g_requests.clear();
  g_named = 0;
  g_named_to_reach.clear();
  g_tickets.clear();
  g_filling.clear();
  g_pairs.clear();
  g_agents.clear();
  g_in_flight = 0;
  g_longest_chain = 0;
}

size_t answered_batch(const std::string& agent) {
  auto found = g_agents.find(agent);
  return found == g_agents.end() ? 0 : found->second.largest_answered;
}

size_t remembered_batch(const std::string& agent) {
  auto found = g_agents.find(agent);
  if (found == g_agents.end() || !found->second.cut) return 0;
  return found->second.largest_answered;
}

int longest_chain() { return g_longest_chain; }

void start_batches_at(const std::string& agent, size_t variables) {
  if (variables == 0) {
    g_agents.erase(agent);
    return;
  }
  AgentRecord& record = g_agents[agent];
  record.largest_answered = variables;
  record.cut = true;
}

}  // namespace snmpquery
