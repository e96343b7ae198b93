// The SNMP value query over Net-SNMP's single-session interface.
#include "viewer/snmp_query.h"

#include <sys/select.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <vector>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include "common/str.h"

namespace snmpquery {

namespace {

// The environment variables that name the MIB modules and MIB directories.
constexpr const char kMibsVariable[] = "MIBS";
constexpr const char kMibDirsVariable[] = "MIBDIRS";

// A printable character as isprint() knows it in the C locale.
bool is_printable(char c) { return c >= ' ' && c <= '~'; }

// set_offline(): no session is ever opened.
bool g_offline = false;

// Starts the library once per process.  Persistent state is switched off
// first: the viewer must never load or write the library's state files.
// (NETSNMP_DS_LIB_DONT_PERSIST_STATE is not used: it also stops the library
// from reading snmp.conf, whose defVersion, defCommunity, defaultPort,
// timeout and retries must keep working.)
void start_library() {
  static bool started = false;
  if (started) return;
  started = true;
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID,
                         NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID,
                         NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
  init_snmp(kApplicationName);
}

// Switches on the print options that give the value forms the tests rely
// on.  Set after the library has read its configuration, so no
// configuration file can change the form of a value.
void set_print_options() {
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID,
                         NETSNMP_DS_LIB_PRINT_NUMERIC_OIDS, 1);
  netsnmp_ds_set_int(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_OID_OUTPUT_FORMAT,
                     NETSNMP_OID_OUTPUT_NUMERIC);
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_QUICK_PRINT, 1);
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID,
                         NETSNMP_DS_LIB_PRINT_NUMERIC_ENUM, 1);
  // Without this the library prints TimeTicks as 0:0:02:03.45.
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID,
                         NETSNMP_DS_LIB_NUMERIC_TIMETICKS, 1);
}

// Prints |var|'s value with the library's bare printing, cut at
// kMaxValueLength characters.  The growing printer is used because the
// fixed-size one leaves its buffer unterminated when a value does not fit.
void print_with_library(const netsnmp_variable_list* var, std::string* value) {
  u_char* buffer = nullptr;
  size_t buffer_length = 0;
  size_t out_length = 0;
  sprint_realloc_value(&buffer, &buffer_length, &out_length, 1, var->name,
                       var->name_length, var);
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

// Opens a session for one GET with the library's defaults (version, port,
// retries, time-out), |agent| as peer name and |community| with its length
// (an empty one takes the library's default community).  Returns the
// session handle, or nullptr when it cannot be opened (unknown host, no
// socket).
void* open_session(const std::string& agent, const std::string& community) {
  if (g_offline) return nullptr;
  start_library();
  set_print_options();
  netsnmp_session session;
  snmp_sess_init(&session);
  if (session.version == SNMP_DEFAULT_VERSION) {
    session.version =
        netsnmp_ds_get_int(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_SNMPVERSION);
  }
  session.peername = const_cast<char*>(agent.c_str());
  session.community =
      reinterpret_cast<u_char*>(const_cast<char*>(community.data()));
  session.community_len = community.size();
  SOCK_STARTUP;
  void* handle = snmp_sess_open(&session);
  if (handle == nullptr) {
    SOCK_CLEANUP;
  }
  return handle;
}

// Closes a session of open_session().
void close_session(void* handle) {
  snmp_sess_close(handle);
  SOCK_CLEANUP;
}

// A GET request for |oid| with a NULL value.
netsnmp_pdu* build_request(const Oid& oid) {
  ::oid name[kMaxOidLength];
  for (size_t i = 0; i < oid.count; ++i) name[i] = oid.parts[i];
  netsnmp_pdu* request = snmp_pdu_create(SNMP_MSG_GET);
  snmp_add_null_var(request, name, oid.count);
  return request;
}

// The status and value text of an answer that arrived.
QueryStatus take_answer(const netsnmp_pdu* response, std::string* value) {
  value->clear();
  if (response->errstat != SNMP_ERR_NOERROR) return kQueryFailed;
  if (response->variables != nullptr) format_variable(response->variables, value);
  return kQueryAnswered;
}

// The queries of this request, by ticket.
enum QueryState { kQueued, kInFlight, kDone };
struct PendingQuery {
  std::string agent;
  std::string community;
  Oid oid;
  QueryState state = kQueued;
  void* handle = nullptr;  // the session while in flight
  bool answered = false;   // the library has called back with the outcome
  QueryStatus status = kQueryFailed;
  std::string value;
};
std::vector<PendingQuery> g_queries;
size_t g_in_flight = 0;
// The ticket of each distinct question (agent, community, OID) asked so far.
std::map<std::string, Ticket> g_tickets;

// The key of a question in g_tickets; NUL bytes separate the parts, which
// cannot hold one where it matters (the library stops at it).
std::string question_key(const std::string& agent, const std::string& community,
                         const Oid& oid) {
  std::string key = agent;
  key.push_back('\0');
  key.append(community);
  key.push_back('\0');
  key.append(reinterpret_cast<const char*>(oid.parts),
             oid.count * sizeof(oid.parts[0]));
  return key;
}

// Receives the outcome of a query in flight; |magic| is its ticket.  The
// answer is only available during the call, so it is formed here.
int on_outcome(int operation, netsnmp_session*, int, netsnmp_pdu* pdu,
               void* magic) {
  PendingQuery& query = g_queries[reinterpret_cast<intptr_t>(magic)];
  // The first outcome counts: a Report comes as a security error first and
  // then once more as a received message.
  if (query.answered) return 1;
  switch (operation) {
    case NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE:
      // Only a Response answers the GET.  A Report (SNMPv3: unknown user,
      // wrong key, unknown engine) carries the agent's error counter in
      // place of the value and must not pass for one.
      if (pdu->command == SNMP_MSG_RESPONSE) {
        query.status = take_answer(pdu, &query.value);
      } else {
        query.status = kQueryFailed;
        query.value.clear();
      }
      break;
    case NETSNMP_CALLBACK_OP_TIMED_OUT:
      query.status = kQueryNoAnswer;
      break;
    case NETSNMP_CALLBACK_OP_SEND_FAILED:
    case NETSNMP_CALLBACK_OP_DISCONNECT:
    case NETSNMP_CALLBACK_OP_SEC_ERROR:
      query.status = kQueryFailed;
      query.value.clear();
      break;
    default:
      return 1;  // a notice such as a resend; the outcome is still to come
  }
  query.answered = true;
  return 1;
}

// Ends a query that could not be sent.
void fail_query(PendingQuery* query) {
  query->state = kDone;
  query->status = kQueryFailed;
  query->value.clear();
}

// Opens the session of queued query |ticket| and sends its request.  A
// session whose socket select() could not watch is closed again and the
// query stays queued while others are in flight (they free descriptors);
// otherwise it fails.
void launch(Ticket ticket) {
  PendingQuery& query = g_queries[ticket];
  void* handle = open_session(query.agent, query.community);
  if (handle == nullptr) {
    fail_query(&query);
    return;
  }
  netsnmp_transport* transport = snmp_sess_transport(handle);
  if (transport == nullptr || transport->sock < 0 ||
      transport->sock >= FD_SETSIZE) {
    close_session(handle);
    if (g_in_flight == 0) fail_query(&query);
    return;
  }
  netsnmp_pdu* request = build_request(query.oid);
  void* magic = reinterpret_cast<void*>(static_cast<intptr_t>(ticket));
  if (snmp_sess_async_send(handle, request, on_outcome, magic) == 0) {
    snmp_free_pdu(request);  // not taken over on failure
    close_session(handle);
    fail_query(&query);
    return;
  }
  query.handle = handle;
  query.state = kInFlight;
  ++g_in_flight;
}

// Starts queued queries while sessions are free: |first| before the
// others, the others in the order they were started.
void launch_queued(Ticket first) {
  if (g_queries[first].state == kQueued && g_in_flight < kMaxSessionsInFlight) {
    launch(first);
  }
  for (size_t i = 0; i < g_queries.size(); ++i) {
    if (g_in_flight >= kMaxSessionsInFlight) break;
    if (g_queries[i].state == kQueued) launch(static_cast<Ticket>(i));
  }
}

// Closes the sessions whose outcome has arrived.
void close_answered() {
  for (PendingQuery& query : g_queries) {
    if (query.state != kInFlight || !query.answered) continue;
    close_session(query.handle);
    query.handle = nullptr;
    query.state = kDone;
    --g_in_flight;
  }
}

// Serves every session in flight (answers, resends, time-outs) until
// query |ticket| is done.
void serve_until_done(Ticket ticket) {
  while (g_queries[ticket].state != kDone) {
    launch_queued(ticket);
    if (g_queries[ticket].state == kDone) break;
    if (g_in_flight == 0) {  // cannot happen: the query is queued or sent
      fail_query(&g_queries[ticket]);
      break;
    }
    // The library tells each session's socket and its next time-out.
    fd_set readable;
    FD_ZERO(&readable);
    int descriptors = 0;
    struct timeval wait = {1, 0};
    bool have_wait = false;
    for (PendingQuery& query : g_queries) {
      if (query.state != kInFlight) continue;
      int block = 1;
      struct timeval next = {0, 0};
      snmp_sess_select_info(query.handle, &descriptors, &readable, &next,
                            &block);
      if (!block && (!have_wait || timercmp(&next, &wait, <))) {
        wait = next;
        have_wait = true;
      }
    }
    int ready = select(descriptors, &readable, nullptr, nullptr, &wait);
    if (ready < 0) {
      if (errno == EINTR) continue;
      // The wait itself failed, as a synchronous exchange would.
      for (PendingQuery& query : g_queries) {
        if (query.state != kInFlight) continue;
        query.status = kQueryFailed;
        query.value.clear();
        query.answered = true;
      }
    } else {
      for (PendingQuery& query : g_queries) {
        if (query.state != kInFlight || query.answered) continue;
        if (ready > 0) snmp_sess_read(query.handle, &readable);
        if (!query.answered) snmp_sess_timeout(query.handle);
      }
    }
    close_answered();
  }
}

// Drops query |ticket|: closes its session or takes it out of the queue.
void drop_query(Ticket ticket) {
  if (ticket < 0 || static_cast<size_t>(ticket) >= g_queries.size()) return;
  PendingQuery& query = g_queries[ticket];
  if (query.state == kInFlight) {
    close_session(query.handle);
    query.handle = nullptr;
    --g_in_flight;
  }
  if (query.state != kDone) {
    query.state = kDone;
    query.status = kQueryFailed;
    query.value.clear();
  }
}

}  // namespace

void prepare_snmp_environment() {
  setenv(kMibsVariable, kEmptyMibList, 1);
  setenv(kMibDirsVariable, kEmptyMibList, 1);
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

Ticket start_query(const std::string& agent, const std::string& community,
                   const Oid& oid) {
  const std::string key = question_key(agent, community, oid);
  auto asked = g_tickets.find(key);
  if (asked != g_tickets.end()) return asked->second;
  Ticket ticket = static_cast<Ticket>(g_queries.size());
  g_tickets.emplace(key, ticket);
  PendingQuery query;
  query.agent = agent;
  query.community = community;
  query.oid = oid;
  g_queries.push_back(query);
  if (g_in_flight < kMaxSessionsInFlight) launch(ticket);
  return ticket;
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

void set_offline(bool offline) {
  forget_queries();
  g_offline = offline;
}

void forget_queries() {
  for (size_t i = 0; i < g_queries.size(); ++i) {
    drop_query(static_cast<Ticket>(i));
  }
  g_queries.clear();
  g_tickets.clear();
  g_in_flight = 0;
}


}  // namespace snmpquery
