// bound_get: the benchmark's client of the viewer's own query module with
// a chosen bound on the variable bindings of a request, so that
// scripts/bench_viewer can show what the bound costs and saves.  Built for
// the benchmark only; no program uses it.
//
//   bound_get AGENT COMMUNITY BOUND COUNT OID...
//
// Asks the OIDs together, COUNT times over (a fresh round each time);
// prints how many were answered.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "viewer/snmpquery.h"

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: %s AGENT COMMUNITY BOUND COUNT OID...\n",
                 argv[0]);
    return 2;
  }
  snmpquery::prepare_snmp_environment();
  const size_t bound = std::strtoul(argv[3], nullptr, 10);
  const int count = std::atoi(argv[4]);
  std::vector<oid_text::Oid> oids;
  for (int i = 5; i < argc; ++i) {
    oid_text::Oid oid;
    if (oid_text::parse_oid_text(argv[i], &oid) != oid_text::kOidOk) {
      std::fprintf(stderr, "bad OID %s\n", argv[i]);
      return 2;
    }
    oids.push_back(oid);
  }
  int answered = 0;
  for (int round = 0; round < count; ++round) {
    snmpquery::forget_queries();
    std::vector<snmpquery::Ticket> tickets;
    for (const oid_text::Oid& oid : oids) {
      tickets.push_back(snmpquery::start_query(argv[1], argv[2], oid, bound));
    }
    for (snmpquery::Ticket ticket : tickets) {
      std::string value;
      if (snmpquery::wait_for_query(ticket, &value) == snmpquery::kQueryAnswered) {
        ++answered;
      }
    }
  }
  std::printf("%d\n", answered);
  return 0;
}
