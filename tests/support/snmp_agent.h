// A private snmpd on 127.0.0.1 at a free high port, serving fixed values
// under kTestSubtree, and a UDP socket that never answers: the agents of
// the tests that query SNMP.
#ifndef KORVADEX_TESTS_SUPPORT_SNMP_AGENT_H_
#define KORVADEX_TESTS_SUPPORT_SNMP_AGENT_H_

#include <sys/types.h>

#include <string>
#include <vector>

namespace snmp_agent {

// The enterprise subtree the private agent serves.
constexpr const char kTestSubtree[] = "1.3.6.1.4.1.99999";
// The agent's SNMPv3 user and its keys' passphrases (SHA, AES, authPriv).
constexpr const char kV3User[] = "korvadex";
constexpr const char kV3AuthPassphrase[] = "authpassphrase1";
constexpr const char kV3PrivPassphrase[] = "privpassphrase1";

// A running private agent.
struct Agent {
  pid_t pid = -1;
  int port = 0;
  std::string dir;  // its configuration, pass script and persistent dir
  std::string extra_config;  // lines added to its configuration (@PORT@: its port)
};

// A line of extra_config that makes the agent answer tooBig to a request
// whose answer would exceed 484 bytes, the least an agent must accept.
constexpr const char kSmallMessagesConfig[] = "[snmp] sendMessageMaxSize 484\n";

// A UDP port on 127.0.0.1 that was free a moment ago.
int free_udp_port();

// Opens a UDP socket on 127.0.0.1 that never answers; |port| gets its port.
// Returns the descriptor (close it when done) or -1.
int open_silent_socket(int* port);

// Starts snmpd in the foreground on 127.0.0.1 and [::1] at a free high port
// with a configuration in a new temporary directory (and |agent|'s
// extra_config); waits until it listens.
bool start_agent(Agent* agent);

// The second agent implementation, tests/support/pysnmp_agent.py (Debian's
// python3-pysnmp4): SNMPv1 and SNMPv2c, community "public", the types of
// the private snmpd and Counter64 values past 2^53 under kTestSubtree.
constexpr const char kPythonProgram[] = "/usr/bin/python3";
// Its answers of more bytes than this are dropped without a word, as an
// agent does that never answers tooBig.
constexpr int kDroppingAgentMaxSize = 1500;
// Its value pages: .3.N.0 is the INTEGER N for N from 1 to kPageValues,
// save every multiple of kPageMissingEvery, which is missing; .4.N.0 for
// N up to kLongStrings holds kLongStringLength bytes; .5.N.0 for N up to
// kPageValues a string of kPageStringLength bytes.
constexpr int kPageValues = 99;
constexpr int kPageMissingEvery = 7;
constexpr int kLongStrings = 8;
constexpr int kLongStringLength = 200;
constexpr int kPageStringLength = 60;
// .6.1.0: a string whose answer alone is too big for the dropping agent.
constexpr const char kOversizedOid[] = ".6.1.0";

// True when the second agent can run here (python3 with pysnmp).
bool pysnmp_available();

// Starts the second agent on 127.0.0.1 at a free high port, dropping
// answers past |max_size| bytes (0: none); waits until it listens.  The
// agent's dir holds its count file, written when it stops.
bool start_pysnmp_agent(Agent* agent, int max_size);
// The same with |options| added to the agent's command line ("--delay",
// "0.3", "--walk-loop": see pysnmp_agent.py).
bool start_pysnmp_agent(Agent* agent, int max_size, const std::vector<std::string>& options);

// Points this process's SNMP library at a new temporary directory holding
// |snmp_conf| as its snmp.conf and its persistent directory, before the
// library reads its configuration.  Returns the directory (remove it when
// done).
std::string configure_library(const std::string& snmp_conf);

// Stops the agent by its process id and removes its directory.
void stop_agent(Agent* agent);

}  // namespace snmp_agent

#endif  // KORVADEX_TESTS_SUPPORT_SNMP_AGENT_H_
