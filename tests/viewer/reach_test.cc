// Agents reached before the library opens them: which peer names are,
// and pages of agents that let the viewer wait (over TCP, at a local
// socket, for SNMPv3), run as a whole program against the private snmpd.
#include "viewer/reach.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "agent_page.h"
#include "cgi_run.h"
#include "child.h"
#include "snmp_agent.h"
#include "test_files.h"

namespace {

TEST(Reach, WhichPeersAreReachedFirst) {
  struct Row {
    const char* peer;
    char how;             // 'S' stream, 'D' datagrams, '-' left to the library
    const char* address;  // the host or path
    int port;
  };
  const Row rows[] = {
      {"tcp:10.0.0.1", 'S', "10.0.0.1", 161},
      {"tcp:10.0.0.1:1161", 'S', "10.0.0.1", 1161},
      {"TCP:127.1:65535", 'S', "127.0.0.1", 65535},
      {"tcp6:[::1]:1161", 'S', "::1", 1161},
      {"tcpv6:[fe80::1]", 'S', "fe80::1", 161},
      {"tcpipv6:::1", 'S', "::1", 161},
      {"tcp6:fe80::1:1161", 'S', "fe80::1:1161", 161},  // read whole first, as the library does
      {"10.0.0.1", 'D', "10.0.0.1", 161},
      {"10.0.0.1:1161", 'D', "10.0.0.1", 1161},
      {"udp:10.0.0.1:161", 'D', "10.0.0.1", 161},
      {"UDP6:[::1]:1161", 'D', "::1", 1161},
      {"udpipv6:::1", 'D', "::1", 161},
      {"unix:/run/agent.sock", 'S', "/run/agent.sock", 0},
      {"UNIX:relative/agent", 'S', "relative/agent", 0},
      {"tcp:1161", '-', "", 0},  // a port alone: the library's own host
      {"1161", '-', "", 0},
      {"tcp:", '-', "", 0},
      {"", '-', "", 0},
      {"tcp:router1:161", '-', "", 0},  // still a name
      {"router1", '-', "", 0},
      {"tcp:10.0.0.1:", '-', "", 0},
      {"10.0.0.1:0", '-', "", 0},
      {"tcp:10.0.0.1:65536", '-', "", 0},
      {"tcp:10.0.0.1:16a", '-', "", 0},
      {"tcp6:[::1", '-', "", 0},
      {"tcp6:[::1]x", '-', "", 0},
      {"tcp6:10.0.0.1", '-', "", 0},
      {"[::1]:161", '-', "", 0},
      {"tcpx:10.0.0.1", '-', "", 0},
      {"unix:", '-', "", 0},
      {"unix:/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
       '-', "", 0},  // longer than a local address holds
  };
  for (const Row& row : rows) {
    reach::PeerAddress peer;
    const bool found = reach::peer_address(row.peer, &peer);
    EXPECT_EQ(found, row.how != '-') << row.peer;
    if (!found || row.how == '-') continue;
    EXPECT_EQ(peer.stream, row.how == 'S') << row.peer;
    char text[INET6_ADDRSTRLEN] = "";
    int port = 0;
    if (peer.address.ss_family == AF_UNIX) {
      const auto* un = reinterpret_cast<const sockaddr_un*>(&peer.address);
      EXPECT_STREQ(un->sun_path, row.address) << row.peer;
      EXPECT_EQ(peer.size, offsetof(sockaddr_un, sun_path) + strlen(row.address) + 1) << row.peer;
      continue;
    }
    if (peer.address.ss_family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(&peer.address);
      inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text));
      port = ntohs(in->sin_port);
      EXPECT_EQ(peer.size, sizeof(sockaddr_in)) << row.peer;
    } else {
      const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&peer.address);
      inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof(text));
      port = ntohs(in6->sin6_port);
      EXPECT_EQ(peer.size, sizeof(sockaddr_in6)) << row.peer;
    }
    EXPECT_STREQ(text, row.address) << row.peer;
    EXPECT_EQ(port, row.port) << row.peer;
  }
}

// The library of the viewer: no retries and a one-second time-out, so a
// silent agent costs one second.
constexpr const char kLibraryConfig[] =
    "defVersion 2c\ndefCommunity public\nretries 0\ntimeout 1\n";
// A view taking longer than this is taken as hanging: the system retries
// a connection that gets no answer for two minutes.
constexpr long kHangMicroseconds = 20L * 1000 * 1000;
// Connections a listener with a backlog of 0 is given before its queue is
// full and later ones get no answer.
constexpr int kQueueFillers = 3;

// A TCP listener on loopback whose queue of connections is full and is
// never accepted from, so a new connection gets no answer, as one to a
// host that drops it; closed with its fillers when it goes out of scope.
struct WaitingHost {
  int fd = -1;
  int port = 0;
  std::vector<int> fillers;
  ~WaitingHost() {
    for (int filler : fillers) close(filler);
    if (fd >= 0) close(fd);
  }
};

// Opens |host|; false when the system answers a connection beyond the
// listener's queue after all.
bool open_waiting_host(WaitingHost* host) {
  host->fd = child::loopback_socket(SOCK_STREAM, &host->port);
  if (host->fd < 0 || listen(host->fd, 0) != 0) return false;
  sockaddr_in at = {};
  at.sin_family = AF_INET;
  at.sin_port = htons(static_cast<uint16_t>(host->port));
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (int i = 0; i < kQueueFillers; ++i) {
    const int filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (filler < 0) return false;
    host->fillers.push_back(filler);
    connect(filler, reinterpret_cast<sockaddr*>(&at), sizeof(at));
  }
  usleep(200 * 1000);
  // One more, from this module itself: it must wait.
  const std::string peer = "tcp:127.0.0.1:" + std::to_string(host->port);
  return reach::wait(peer, false, 300, 300) == reach::kSilent;
}

// A local socket whose queue is full and is never accepted from, so a new
// connection is refused for want of room and a blocking one waits for
// ever; removed with its folder and fillers when it goes out of scope.
struct WaitingSocket {
  int fd = -1;
  std::string dir;
  std::string path;
  std::vector<int> fillers;
  ~WaitingSocket() {
    for (int filler : fillers) close(filler);
    if (fd >= 0) close(fd);
    if (!dir.empty()) test_files::remove_tree(dir);
  }
};

// Opens |waiting| in a new folder; false when its queue cannot be filled.
bool open_waiting_socket(WaitingSocket* waiting) {
  waiting->dir = test_files::make_temp_dir();
  const std::string path = waiting->dir + "/agent.sock";
  sockaddr_un at = {};
  at.sun_family = AF_UNIX;
  if (path.size() >= sizeof(at.sun_path)) return false;
  memcpy(at.sun_path, path.data(), path.size());
  waiting->fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (waiting->fd < 0 || bind(waiting->fd, reinterpret_cast<sockaddr*>(&at), sizeof(at)) != 0) {
    return false;
  }
  waiting->path = path;
  if (listen(waiting->fd, 0) != 0) return false;
  for (int i = 0; i < kQueueFillers; ++i) {
    const int filler = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (filler < 0) return false;
    waiting->fillers.push_back(filler);
    connect(filler, reinterpret_cast<sockaddr*>(&at), sizeof(at));
  }
  return reach::wait("unix:" + path, false, 100, 100) == reach::kSilent;
}

// Views |map| in a private installation, with |library| the library's
// configuration.
cgi_run::Outcome view(const std::string& map, const std::string& library = kLibraryConfig) {
  test_files::Installation inst;
  test_files::write_file(inst.maps + "/" + agent_page::kMapName + ".csv", map);
  const std::string conf = snmp_agent::configure_library(library);
  cgi_run::Launch launch = agent_page::launch(inst, conf, kHangMicroseconds);
  const cgi_run::Outcome outcome = cgi_run::run(launch);
  test_files::remove_tree(conf);
  return outcome;
}

// Agents over TCP at hosts that let the connection wait, and one at a
// local socket that accepts no more, cost a silent agent's time (those
// given by address, together), and fail as silent agents do; the agents
// that answer over TCP and UDP on the same page show their values, and a
// refused TCP agent fails at once as before.
TEST(Reach, AHostThatLetsConnectionsWaitCostsOneTimeOut) {
  WaitingHost waiting;
  WaitingHost other_waiting;
  ASSERT_TRUE(open_waiting_host(&waiting) && open_waiting_host(&other_waiting))
      << "connections beyond a full queue are answered here";
  WaitingSocket local;
  ASSERT_TRUE(open_waiting_socket(&local));
  snmp_agent::Agent agent;
  agent.extra_config = "agentaddress tcp:127.0.0.1:@PORT@\n";  // beside its UDP
  ASSERT_TRUE(snmp_agent::start_agent(&agent));
  const std::string port = std::to_string(agent.port);
  int refused_port = 0;
  const int refused_fd = child::loopback_socket(SOCK_STREAM, &refused_port);
  close(refused_fd);  // bound a moment ago, listened on never

  const cgi_run::Outcome page = view(agent_page::map_of({
      "tcp:127.0.0.1:" + std::to_string(waiting.port),
      "tcp:127.0.0.1:" + port,
      "tcp:127.0.0.1:" + std::to_string(other_waiting.port),
      "127.0.0.1:" + port,
      "tcp:127.0.0.1:" + std::to_string(refused_port),
      "TCP:localhost:" + std::to_string(waiting.port),  // named: looked up first
      "unix:" + local.path,
  }));
  const cgi_run::Outcome answering = view(agent_page::map_of({"tcp:127.0.0.1:" + port}));
  snmp_agent::stop_agent(&agent);

  EXPECT_EQ(page.status, 0) << "signal " << page.signal << " after " << page.seconds << " s";
  EXPECT_LT(page.seconds, 0.5 * kHangMicroseconds / 1e6);
  EXPECT_EQ(agent_page::failures_in(page.out), 5u) << page.out;
  EXPECT_NE(page.out.find(">42</a>"), std::string::npos) << page.out;
  EXPECT_EQ(answering.status, 0);
  EXPECT_EQ(agent_page::failures_in(answering.out), 0u) << answering.out;
}

// Three seconds a try and no retries: hosts reached one after another
// would take three seconds each, so four that let connections wait would
// run past the bound of the test below.
constexpr const char kSlowLibraryConfig[] =
    "defVersion 2c\ndefCommunity public\nretries 0\ntimeout 3\n";
constexpr int kWaitingNamedHosts = 4;

// Agents given by name are reached once their names are found, all of
// them together: hosts that let connections wait cost one silent agent's
// time, and the named agent that answers over TCP shows its value.
TEST(Reach, NamedHostsThatLetConnectionsWaitCostOneTimeOut) {
  std::vector<WaitingHost> waiting(kWaitingNamedHosts);
  snmp_agent::Agent agent;
  agent.extra_config = "agentaddress tcp:127.0.0.1:@PORT@\n";
  ASSERT_TRUE(snmp_agent::start_agent(&agent));
  std::vector<std::string> agents = {"tcp:localhost:" + std::to_string(agent.port)};
  for (WaitingHost& host : waiting) {
    ASSERT_TRUE(open_waiting_host(&host)) << "connections beyond a full queue are answered here";
    agents.push_back("tcp:localhost:" + std::to_string(host.port));
  }
  const cgi_run::Outcome page = view(agent_page::map_of(agents), kSlowLibraryConfig);
  snmp_agent::stop_agent(&agent);

  EXPECT_EQ(page.status, 0) << "signal " << page.signal << " after " << page.seconds << " s";
  EXPECT_LT(page.seconds, 0.5 * kHangMicroseconds / 1e6);
  EXPECT_EQ(agent_page::failures_in(page.out), static_cast<size_t>(kWaitingNamedHosts)) << page.out;
  EXPECT_NE(page.out.find(">42</a>"), std::string::npos) << page.out;
}

// SNMPv3 with the private agent's user, three seconds a try and no
// retries: agents discovered one after another would take three seconds
// each, so seven silent ones would run past the kill.
std::string v3_library() {
  return "defVersion 3\ndefSecurityName " + std::string(snmp_agent::kV3User) +
         "\ndefSecurityLevel authPriv\ndefAuthType SHA\ndefAuthPassphrase " +
         snmp_agent::kV3AuthPassphrase + "\ndefPrivType AES\ndefPrivPassphrase " +
         snmp_agent::kV3PrivPassphrase + "\nretries 0\ntimeout 3\n";
}
constexpr int kSilentV3Agents = 7;

// kSilentV3Agents agents at |host| ("udp:HOST:PORT") whose sockets read
// nothing; their sockets go to |fds|.
std::vector<std::string> silent_v3_agents(const std::string& host, std::vector<int>* fds) {
  std::vector<std::string> agents;
  for (int i = 0; i < kSilentV3Agents; ++i) {
    int port = 0;
    fds->push_back(snmp_agent::open_silent_socket(&port));
    agents.push_back("udp:" + host + ":" + std::to_string(port));
  }
  return agents;
}

// In SNMPv3 the library discovers each agent's engine as it opens its
// session, waiting its time-out for each silent agent in turn.  Silent
// agents cost one time-out together and fail as silent agents do; the
// agent that answers shows its value, and one whose port refuses fails.
TEST(Reach, SilentSnmpV3AgentsCostOneTimeOut) {
  snmp_agent::Agent agent;
  ASSERT_TRUE(snmp_agent::start_agent(&agent));
  std::vector<int> silent_fds;
  std::vector<std::string> agents = {"127.0.0.1:" + std::to_string(agent.port)};
  for (const std::string& silent : silent_v3_agents("127.0.0.1", &silent_fds)) {
    agents.push_back(silent);
  }
  agents.push_back("127.0.0.1:" + std::to_string(snmp_agent::free_udp_port()));
  const cgi_run::Outcome page = view(agent_page::map_of(agents), v3_library());
  const cgi_run::Outcome alone = view(agent_page::map_of({agents[0]}), v3_library());
  for (int fd : silent_fds) close(fd);
  snmp_agent::stop_agent(&agent);

  EXPECT_EQ(page.status, 0) << "signal " << page.signal << " after " << page.seconds << " s";
  EXPECT_EQ(agent_page::failures_in(page.out), static_cast<size_t>(kSilentV3Agents + 1)) << page.out;
  EXPECT_NE(page.out.find(">42</a>"), std::string::npos) << page.out;
  EXPECT_EQ(alone.status, 0);
  EXPECT_EQ(agent_page::failures_in(alone.out), 0u) << alone.out;
}

// So do silent SNMPv3 agents given by name: their engines are discovered
// together once their names are found.
TEST(Reach, SilentNamedSnmpV3AgentsCostOneTimeOut) {
  snmp_agent::Agent agent;
  ASSERT_TRUE(snmp_agent::start_agent(&agent));
  std::vector<int> silent_fds;
  std::vector<std::string> agents = {"localhost:" + std::to_string(agent.port)};
  for (const std::string& silent : silent_v3_agents("localhost", &silent_fds)) {
    agents.push_back(silent);
  }
  const cgi_run::Outcome page = view(agent_page::map_of(agents), v3_library());
  for (int fd : silent_fds) close(fd);
  snmp_agent::stop_agent(&agent);

  EXPECT_EQ(page.status, 0) << "signal " << page.signal << " after " << page.seconds << " s";
  EXPECT_EQ(agent_page::failures_in(page.out), static_cast<size_t>(kSilentV3Agents)) << page.out;
  EXPECT_NE(page.out.find(">42</a>"), std::string::npos) << page.out;
}

}  // namespace
