// Agent host names: which agents the viewer looks up itself, and a page of
// named agents while the name server is silent, run as a whole program in
// a private mount namespace whose resolver configuration names a socket
// on loopback that never answers.
#include "viewer/addresses.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "agent_page.h"
#include "cgi_run.h"
#include "snmp_agent.h"
#include "test_files.h"

namespace {

TEST(Addresses, WhichAgentsAreLookedUp) {
  struct Row {
    const char* agent;
    const char* host;  // empty: left to the library as it stands
  };
  const Row rows[] = {
      {"router1", "router1"},
      {"router1:1161", "router1"},
      {"core-sw.example.net:161", "core-sw.example.net"},
      {"ap_3", "ap_3"},
      {"1e100.example", "1e100.example"},
      {"10.0.0.1", ""},
      {"10.0.0.1:161", ""},
      {"127.1", ""},
      {"router1:", ""},
      {"router1:16a", ""},
      {"router1:123456", ""},
      {"udp:router1:161", "router1"},
      {"tcp:router1", "router1"},
      {"TCP:core-sw.example.net:1161", "core-sw.example.net"},
      {"UDP6:router1", "router1"},
      {"tcp6:router1:161", "router1"},
      {"udpipv6:core-sw.example.net", "core-sw.example.net"},
      {"tcp6:[::1]:161", ""},
      {"udp6:::1", ""},
      {"udp6:router1:", ""},
      {"udp:161", ""},
      {"udp:", ""},
      {"tcp:udp:161", ""},
      {"udp:10.0.0.1:161", ""},
      {"[::1]:161", ""},
      {"::1", ""},
      {"router 1", ""},
      {"", ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(addresses::host_to_look_up(row.agent), row.host) << row.agent;
  }
}

// A resolved name is handed to the library as its address, with the
// agent's port; other agents as they stand.  Only names of the hosts file.
TEST(Addresses, WhatTheLibraryOpens) {
  struct Row {
    const char* agent;
    const char* peer;
  };
  const Row rows[] = {
      {"localhost:1161", "127.0.0.1:1161"},
      {"localhost", "127.0.0.1"},
      {"10.0.0.1:161", "10.0.0.1:161"},
      {"udp:localhost:161", "udp:127.0.0.1:161"},
      {"TCP:localhost", "TCP:127.0.0.1"},
      {"[::1]:161", "[::1]:161"},
  };
  for (const Row& row : rows) {
    std::string peer;
    EXPECT_TRUE(addresses::peer_name(row.agent, 5000, &peer)) << row.agent;
    EXPECT_EQ(peer, row.peer) << row.agent;
  }
  // Over an IPv6 transport, the name's IPv6 address, bracketed before a
  // port; a hosts file that gives localhost none leaves the name to the
  // library.
  addrinfo hints = {};
  hints.ai_family = AF_INET6;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  const bool has_v6 = getaddrinfo("localhost", nullptr, &hints, &found) == 0;
  if (found != nullptr) freeaddrinfo(found);
  const Row v6_rows[] = {
      {"udp6:localhost:161", has_v6 ? "udp6:[::1]:161" : "udp6:localhost:161"},
      {"TCP6:localhost", has_v6 ? "TCP6:::1" : "TCP6:localhost"},
  };
  for (const Row& row : v6_rows) {
    std::string peer;
    EXPECT_TRUE(addresses::peer_name(row.agent, 5000, &peer)) << row.agent;
    EXPECT_EQ(peer, row.peer) << row.agent;
  }
  // Names in the domain that never resolves open nothing, and no name
  // server is asked for them.
  for (const char* agent : {"no-such-host.invalid", "Router.INVALID.:161", "invalid"}) {
    std::string peer;
    EXPECT_FALSE(addresses::peer_name(agent, 5000, &peer)) << agent;
  }
}

// The library of the viewer: no retries and a one-second time-out, so a
// silent agent, and a silent name server, cost one second.
constexpr const char kLibraryConfig[] =
    "defVersion 2c\ndefCommunity public\nretries 0\ntimeout 1\n";
// A loopback address of no other test, for the name servers.
constexpr const char kNameServerAddress[] = "127.83.0.1";
// The resolver's own wait for the silent name server: far past the kill
// below, so a viewer that waits for the resolver name by name is killed.
constexpr const char kResolverOptions[] = "options timeout:30 attempts:1\n";
// A view taking longer than this is taken as hanging.
constexpr long kHangMicroseconds = 20L * 1000 * 1000;
// The agent the hosts file names.
constexpr const char kListedHost[] = "listed-agent";

// A name server on a loopback address, port 53: silent (it reads nothing)
// or answering every query for an IPv4 address with 127.0.0.1.  Closed
// when it goes out of scope, on every path of a test.
struct NameServer {
  int fd = -1;
  std::atomic<bool> stopping{false};
  std::thread answering;
  std::mutex lock;
  std::vector<std::string> queries;  // what the answering one was asked
  ~NameServer();
};

// Opens |server| on |address|; false when port 53 there cannot be had.
bool open_name_server(NameServer* server, const char* address, bool answers) {
  server->fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (server->fd < 0) return false;
  sockaddr_in at = {};
  at.sin_family = AF_INET;
  at.sin_port = htons(53);
  inet_pton(AF_INET, address, &at.sin_addr);
  if (bind(server->fd, reinterpret_cast<sockaddr*>(&at), sizeof(at)) != 0) {
    close(server->fd);
    server->fd = -1;
    return false;
  }
  if (!answers) return true;
  server->answering = std::thread([server] {
    char query[512];
    while (!server->stopping) {
      pollfd ready = {server->fd, POLLIN, 0};
      if (poll(&ready, 1, 100) <= 0) continue;
      sockaddr_in from = {};
      socklen_t from_size = sizeof(from);
      const ssize_t got = recvfrom(server->fd, query, sizeof(query), 0,
                                   reinterpret_cast<sockaddr*>(&from), &from_size);
      if (got < 17) continue;
      {
        std::lock_guard<std::mutex> hold(server->lock);
        server->queries.emplace_back(query, static_cast<size_t>(got));
      }
      size_t end = 12;  // the question's name, its type and class
      while (end < static_cast<size_t>(got) && query[end] != 0) end += 1 + static_cast<unsigned char>(query[end]);
      end += 5;
      if (end > static_cast<size_t>(got)) continue;
      const bool type_a = query[end - 4] == 0 && query[end - 3] == 1;
      std::string answer(query, 2);  // the query's id
      answer += std::string("\x81\x80\x00\x01\x00", 5) + (type_a ? '\x01' : '\x00') +
                std::string(4, '\0') + std::string(query + 12, end - 12);
      if (type_a) {
        answer += std::string("\xc0\x0c\x00\x01\x00\x01\x00\x00\x00\x3c\x00\x04\x7f\x00\x00\x01", 16);
      }
      sendto(server->fd, answer.data(), answer.size(), 0,
             reinterpret_cast<sockaddr*>(&from), from_size);
    }
  });
  return true;
}

// Stops |server| and closes its socket.
void close_name_server(NameServer* server) {
  server->stopping = true;
  if (server->answering.joinable()) server->answering.join();
  if (server->fd >= 0) close(server->fd);
  server->fd = -1;
}

NameServer::~NameServer() { close_name_server(this); }

// The queries that reached silent |server| so far, each as its raw bytes.
std::vector<std::string> queries_at(NameServer* server) {
  std::vector<std::string> queries;
  char buffer[2048];
  for (;;) {
    const ssize_t got = recv(server->fd, buffer, sizeof(buffer), MSG_DONTWAIT);
    if (got <= 0) break;
    queries.emplace_back(buffer, static_cast<size_t>(got));
  }
  return queries;
}

// The queries answering |server| got so far, which it then forgets.
std::vector<std::string> take_queries(NameServer* server) {
  std::lock_guard<std::mutex> hold(server->lock);
  std::vector<std::string> queries;
  queries.swap(server->queries);
  return queries;
}

// How many DNS queries among |queries| ask for |label|.
int asked_for(const std::vector<std::string>& queries, const std::string& label) {
  const std::string wire = std::string(1, static_cast<char>(label.size())) + label + '\0';
  int asked = 0;
  for (const std::string& query : queries) {
    if (query.find(wire) != std::string::npos) ++asked;
  }
  return asked;
}

// Views |map| with the resolver configuration |resolv_conf| and a hosts
// file that names kListedHost, both bound over the system's in a private
// mount namespace; |settings| are the installation's configuration lines.
cgi_run::Outcome view_with_resolver(const std::string& map, const std::string& resolv_conf,
                                    const std::string& library_config = kLibraryConfig,
                                    const std::string& settings = "") {
  test_files::Installation inst;
  inst.configure(settings);
  test_files::write_file(inst.maps + "/" + agent_page::kMapName + ".csv", map);
  const std::string resolv = inst.root + "/resolv.conf";
  const std::string hosts = inst.root + "/hosts";
  test_files::write_file(resolv, resolv_conf);
  test_files::write_file(hosts, "127.0.0.1 localhost\n127.0.0.1 " + std::string(kListedHost) + "\n");
  const std::string conf = snmp_agent::configure_library(library_config);
  cgi_run::Launch launch = agent_page::launch(inst, conf, kHangMicroseconds);
  launch.prefix = {"/usr/bin/unshare", "-m", "/bin/sh", "-c",
                   "mount --bind \"$1\" /etc/resolv.conf && mount --bind \"$2\" /etc/hosts && "
                   "shift 2 && exec \"$@\"",
                   "sh", resolv, hosts};
  const cgi_run::Outcome outcome = cgi_run::run(launch);
  test_files::remove_tree(conf);
  return outcome;
}

// The resolver configuration that names the silent name server only.
std::string silent_resolv_conf() {
  return "nameserver " + std::string(kNameServerAddress) + "\n" + kResolverOptions;
}

// True when this process may run viewers in a private mount namespace
// and open name servers on port 53.
bool can_fake_resolver() {
  return geteuid() == 0 && std::system("unshare -m true >/dev/null 2>&1") == 0;
}

// With the name server silent, a page of agents named by host costs one
// silent agent's time, not the resolver's wait once per name: the names
// are looked up together, those without an answer in time fail as unknown
// hosts do, and a name the hosts file knows is asked at its address.  The
// page is the one a name server that refuses at once gives.
TEST(Addresses, ASilentNameServerCostsOneWait) {
  if (!can_fake_resolver()) GTEST_SKIP() << "needs root: a private mount namespace, port 53";
  NameServer silent_server;
  ASSERT_TRUE(open_name_server(&silent_server, kNameServerAddress, false))
      << "cannot bind " << kNameServerAddress << ":53";
  snmp_agent::Agent agent;
  ASSERT_TRUE(snmp_agent::start_agent(&agent));
  const std::string port = std::to_string(agent.port);
  const std::vector<std::string> names = {"gone-one", "gone-two", "gone-three", "gone-four"};
  const std::string map = agent_page::map_of({names[0] + ":" + port, std::string(kListedHost) + ":" + port,
                                  names[1], names[2] + ":" + port, "127.0.0.1:" + port,
                                  "udp6:" + names[3] + ":" + port});

  const cgi_run::Outcome silent = view_with_resolver(map, silent_resolv_conf());
  const std::vector<std::string> queries = queries_at(&silent_server);
  // Nothing listens on port 53 of this address: refused at once.
  const cgi_run::Outcome refused = view_with_resolver(map, "nameserver 127.83.0.2\n");
  snmp_agent::stop_agent(&agent);
  close_name_server(&silent_server);

  EXPECT_EQ(silent.status, 0) << "signal " << silent.signal << " after " << silent.seconds << " s";
  EXPECT_EQ(refused.status, 0);
  EXPECT_EQ(silent.out, refused.out);
  for (const std::string& name : names) EXPECT_GE(asked_for(queries, name), 1) << name;
  EXPECT_EQ(asked_for(queries, kListedHost), 0);
  // The agents reached through the hosts file and by address answer.
  EXPECT_EQ(agent_page::failures_in(silent.out), names.size()) << silent.out;
}

// A state store named by host with the name server silent: the view goes
// on without the store after a short wait, not the resolver's, says so in
// one line, and its page is the one without a store.
TEST(Addresses, ASilentNameServerCostsAStoreNamedByHostNoLongWait) {
  if (!can_fake_resolver()) GTEST_SKIP() << "needs root: a private mount namespace, port 53";
  NameServer silent_server;
  ASSERT_TRUE(open_name_server(&silent_server, kNameServerAddress, false))
      << "cannot bind " << kNameServerAddress << ":53";
  snmp_agent::Agent agent;
  ASSERT_TRUE(snmp_agent::start_agent(&agent));
  const std::string map = agent_page::map_of({"127.0.0.1:" + std::to_string(agent.port)});
  const std::string resolver = silent_resolv_conf();
  const cgi_run::Outcome plain = view_with_resolver(map, resolver);
  const cgi_run::Outcome stored = view_with_resolver(
      map, resolver, kLibraryConfig, "state redis://store-gone:6379/0\nshare 10\n");
  snmp_agent::stop_agent(&agent);
  close_name_server(&silent_server);

  EXPECT_EQ(stored.status, 0) << "signal " << stored.signal << " after " << stored.seconds << " s";
  EXPECT_EQ(stored.out, plain.out);
  EXPECT_EQ(stored.err.find("korvadex: state store: "), 0u) << stored.err;
  EXPECT_NE(stored.err.find("store-gone"), std::string::npos) << stored.err;
  EXPECT_EQ(stored.err.find('\n'), stored.err.size() - 1) << stored.err;
  EXPECT_EQ(agent_page::failures_in(stored.out), 0u) << stored.out;
}

// With the first name server silent and the second answering (a primary
// down), the names wait for the first server once, together, and the
// library is handed the addresses found, so it does not look the names up
// again, and each name is asked once of the second server.  The page is
// the one the second server alone gives.
TEST(Addresses, ASilentFirstNameServerIsWaitedForOnce) {
  if (!can_fake_resolver()) GTEST_SKIP() << "needs root: a private mount namespace, port 53";
  NameServer silent_server;
  NameServer answering_server;
  ASSERT_TRUE(open_name_server(&silent_server, kNameServerAddress, false));
  ASSERT_TRUE(open_name_server(&answering_server, "127.83.0.3", true));
  snmp_agent::Agent agent;
  ASSERT_TRUE(snmp_agent::start_agent(&agent));
  const std::string port = std::to_string(agent.port);
  const std::vector<std::string> names = {"up-one", "up-two", "up-three", "up-four", "up-five"};
  std::vector<std::string> agents;
  for (const std::string& name : names) agents.push_back(name + ":" + port);
  const std::string map = agent_page::map_of(agents);
  // The resolver waits 5 s for the first server; a silent agent's time is
  // 8 s, so the lookups end within it.  One name after another, the five
  // would take 25 s, past the kill.
  const std::string library = "defVersion 2c\ndefCommunity public\nretries 0\ntimeout 8\n";

  const cgi_run::Outcome outage = view_with_resolver(
      map,
      "nameserver " + std::string(kNameServerAddress) +
          "\nnameserver 127.83.0.3\noptions timeout:5 attempts:1\n",
      library);
  const std::vector<std::string> asked = take_queries(&answering_server);
  const cgi_run::Outcome healthy =
      view_with_resolver(map, "nameserver 127.83.0.3\n", library);
  snmp_agent::stop_agent(&agent);
  close_name_server(&answering_server);
  close_name_server(&silent_server);

  EXPECT_EQ(outage.status, 0) << "signal " << outage.signal << " after " << outage.seconds << " s";
  EXPECT_EQ(healthy.status, 0);
  EXPECT_EQ(outage.out, healthy.out);
  EXPECT_EQ(agent_page::failures_in(outage.out), 0u) << outage.out;
  for (const std::string& name : names) EXPECT_EQ(asked_for(asked, name), 1) << name;
}

}  // namespace
