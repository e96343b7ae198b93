// The SNMP value query over Net-SNMP's single-session interface.
#include "viewer/snmp_query.h"

#include <cctype>
#include <cstdlib>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

namespace snmpquery {

namespace {

// The environment variables that name the MIB modules and MIB directories.
constexpr const char kMibsVariable[] = "MIBS";
constexpr const char kMibDirsVariable[] = "MIBDIRS";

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

}  // namespace

void prepare_snmp_environment() {
  setenv(kMibsVariable, kEmptyMibList, 1);
  setenv(kMibDirsVariable, kEmptyMibList, 1);
}

int parse_oid_text(std::string_view text, Oid* oid) {
  oid->count = 0;
  if (text.size() > kMaxOidTextLength) return kOidTextTooLong;
  size_t start = 0;
  while (start <= text.size()) {
    size_t stop = text.find('.', start);
    if (stop == std::string_view::npos) stop = text.size();
    std::string_view piece = text.substr(start, stop - start);
    start = stop + 1;
    if (piece.empty()) continue;
    if (oid->count == kMaxOidLength) return kOidTooLong;
    // As strtoul reads it: white space, one sign, then digits; the result
    // wraps into 32 bits, so a minus sign gives the two's complement.
    size_t i = 0;
    while (i < piece.size() && isspace(static_cast<unsigned char>(piece[i]))) ++i;
    bool negative = false;
    if (i < piece.size() && (piece[i] == '+' || piece[i] == '-')) {
      negative = piece[i] == '-';
      ++i;
    }
    uint32_t number = 0;
    while (i < piece.size() && isdigit(static_cast<unsigned char>(piece[i]))) {
      number = number * 10u + static_cast<uint32_t>(piece[i] - '0');
      ++i;
    }
    oid->parts[oid->count++] = negative ? 0u - number : number;
  }
  return oid->count == 0 ? kOidEmpty : kOidOk;
}

bool format_printable_string(std::string_view bytes, std::string* text) {
  if (bytes.empty()) return false;  // the library's "" stands for it
  for (char c : bytes) {
    unsigned char u = static_cast<unsigned char>(c);
    if (!isprint(u) && !isspace(u)) return false;
  }
  text->clear();
  for (size_t i = 0; i < bytes.size() && i < kMaxValueLength; ++i) {
    char c = bytes[i];
    text->push_back(c != ' ' && isspace(static_cast<unsigned char>(c)) ? '.'
                                                                       : c);
  }
  return true;
}

int query_snmp_value(const std::string& agent, const std::string& community,
                     const Oid& oid, std::string* value) {
  value->clear();
  start_library();
  set_print_options();

  netsnmp_session session;
  snmp_sess_init(&session);
  if (session.version == SNMP_DEFAULT_VERSION) {
    session.version =
        netsnmp_ds_get_int(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_SNMPVERSION);
  }
  session.peername = const_cast<char*>(agent.c_str());
  // An empty community keeps the default length, so the library takes its
  // configured default community.
  session.community =
      reinterpret_cast<u_char*>(const_cast<char*>(community.data()));
  session.community_len = community.size();

  SOCK_STARTUP;
  void* handle = snmp_sess_open(&session);
  if (handle == nullptr) {
    SOCK_CLEANUP;
    return kQueryFailed;
  }

  ::oid name[kMaxOidLength];
  for (size_t i = 0; i < oid.count; ++i) name[i] = oid.parts[i];
  netsnmp_pdu* request = snmp_pdu_create(SNMP_MSG_GET);
  snmp_add_null_var(request, name, oid.count);

  netsnmp_pdu* response = nullptr;
  int status = snmp_sess_synch_response(handle, request, &response);
  if (status == STAT_SUCCESS) {
    if (response->errstat != SNMP_ERR_NOERROR) {
      status = kQueryFailed;
    } else if (response->variables != nullptr) {
      format_variable(response->variables, value);
    }
  } else {
    status = status == STAT_TIMEOUT ? kQueryNoAnswer : kQueryFailed;
  }
  if (response != nullptr) snmp_free_pdu(response);
  snmp_sess_close(handle);
  SOCK_CLEANUP;
  return status;
}

}  // namespace snmpquery
