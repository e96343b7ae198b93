// Net-SNMP, loaded when the first question needs it.  The viewer does not
// link the library: a page without SNMP elements never loads it nor the
// crypto libraries it pulls in, and so starts at the cost of a plain
// program.  The library is opened by the soname of the libnetsnmp that the
// build found, so the headers the viewer was compiled with match it.
#ifndef KORVADEX_VIEWER_SNMPLIB_H_
#define KORVADEX_VIEWER_SNMPLIB_H_

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

namespace snmplib {

// The functions of the library that the query calls, each with the type
// its header declares.
struct Functions {
  decltype(&::netsnmp_ds_set_boolean) ds_set_boolean;
  decltype(&::netsnmp_ds_set_int) ds_set_int;
  decltype(&::netsnmp_ds_get_int) ds_get_int;
  decltype(&::init_snmp) init_snmp;
  decltype(&::snmp_sess_init) sess_init;
  decltype(&::snmp_sess_open) sess_open;
  decltype(&::snmp_sess_close) sess_close;
  decltype(&::snmp_sess_transport) sess_transport;
  decltype(&::snmp_sess_async_send) sess_async_send;
  decltype(&::snmp_sess_select_info) sess_select_info;
  decltype(&::snmp_sess_read) sess_read;
  decltype(&::snmp_sess_timeout) sess_timeout;
  decltype(&::snmp_sess_session) sess_session;
  decltype(&::snmp_pdu_create) pdu_create;
  decltype(&::snmp_add_null_var) add_null_var;
  decltype(&::snmp_free_pdu) free_pdu;
  decltype(&::sprint_realloc_value) sprint_realloc_value;
};

// The library's functions, loaded and resolved on the first call; nullptr
// when the library or one of its functions cannot be found (then one line
// saying why goes to the error stream, which the web server logs, and
// every later call answers nullptr at once).
const Functions* functions();

// True once functions() has tried to load the library in this process.
bool load_attempted();

// The soname functions() loads (or loaded): for messages that say which
// library is missing.
const char* library_name();

// Loads |soname| in place of the library the build found, on the first
// call of functions().  For tests of a missing library; no program of the
// product calls it.
void use_library_name(const char* soname);

}  // namespace snmplib

#endif  // KORVADEX_VIEWER_SNMPLIB_H_
