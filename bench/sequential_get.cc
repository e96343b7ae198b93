// sequential_get: the benchmark's sequential client.  It sends GETs one after
// another, each in its own session that waits for its answer before the
// next one opens: what a viewer that asked its elements' questions in turn
// would cost.  scripts/bench_viewer times it beside the viewer's concurrent
// queries.  Built for the benchmark only; no program uses it.
//
//   sequential_get AGENT COMMUNITY COUNT OID...
//
// Asks the OIDs in turn, COUNT times over; prints how many were answered.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

namespace {

// The application name under which the library reads its configuration,
// as the viewer's.
constexpr const char kApplicationName[] = "snmpapp";

// One GET of |name| from |agent|; true when an answer without error came.
bool get_once(const char* agent, const std::string& community,
              const std::vector<oid>& name) {
  netsnmp_session session;
  snmp_sess_init(&session);
  if (session.version == SNMP_DEFAULT_VERSION) {
    session.version =
        netsnmp_ds_get_int(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_SNMPVERSION);
  }
  session.peername = const_cast<char*>(agent);
  session.community =
      reinterpret_cast<u_char*>(const_cast<char*>(community.data()));
  session.community_len = community.size();
  void* handle = snmp_sess_open(&session);
  if (handle == nullptr) return false;
  netsnmp_pdu* request = snmp_pdu_create(SNMP_MSG_GET);
  snmp_add_null_var(request, name.data(), name.size());
  netsnmp_pdu* response = nullptr;
  const bool answered =
      snmp_sess_synch_response(handle, request, &response) == STAT_SUCCESS &&
      response->errstat == SNMP_ERR_NOERROR;
  if (response != nullptr) snmp_free_pdu(response);
  snmp_sess_close(handle);
  return answered;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s AGENT COMMUNITY COUNT OID...\n", argv[0]);
    return 2;
  }
  // No MIB files, as in the viewer: the OIDs are numeric.
  setenv("MIBS", ":", 1);
  setenv("MIBDIRS", ":", 1);
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID,
                         NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID,
                         NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
  init_snmp(kApplicationName);
  std::vector<std::vector<oid>> names;
  for (int i = 4; i < argc; ++i) {
    oid parsed[MAX_OID_LEN];
    size_t length = MAX_OID_LEN;
    if (read_objid(argv[i], parsed, &length) == 0) {
      std::fprintf(stderr, "bad OID %s\n", argv[i]);
      return 2;
    }
    names.emplace_back(parsed, parsed + length);
  }
  const int count = std::atoi(argv[3]);
  int answered = 0;
  for (int round = 0; round < count; ++round) {
    for (const std::vector<oid>& name : names) {
      if (get_once(argv[1], argv[2], name)) ++answered;
    }
  }
  std::printf("%d\n", answered);
  return 0;
}
