// Agent host names: which agents the viewer looks up itself, and a page of
// named agents while the name server is silent, run as a whole program in
// a private mount namespace whose resolver configuration names a socket
// on loopback that never answers.
#include "viewer/addresses.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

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
      {"udp:router1:161", ""},
      {"tcp:router1", ""},
      {"UDP6:router1", ""},
      {"udp:161", ""},
      {"[::1]:161", ""},
      {"::1", ""},
      {"router 1", ""},
      {"", ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(addresses::host_to_look_up(row.agent), row.host) << row.agent;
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

// A map of one page: a value from each of |agents|, all asking the same
// value of the private agent's subtree.
std::string map_of(const std::vector<std::string>& agents) {
  std::string map = "korvadex v1.1,\r\nsnmp1,l.html," +
                    std::string(snmp_agent::kTestSubtree) +
                    ".1.1.0,up.gif,down.gif\r\n\r\nhome,home,Names,,,\r\n";
  for (size_t i = 0; i < agents.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    map += "home," + agents[i] + ",V,1," + n + "," + n + ",,,,,public\r\n";
  }
  return map + "\r\n";
}

// A UDP socket on the name server's address that reads nothing and so
// never answers; -1 when it cannot be had.
int open_silent_name_server() {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(53);
  inet_pton(AF_INET, kNameServerAddress, &address.sin_addr);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The queries that reached |fd| so far, each as its raw bytes.
std::vector<std::string> queries_at(int fd) {
  std::vector<std::string> queries;
  char buffer[2048];
  for (;;) {
    const ssize_t got = recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
    if (got <= 0) break;
    queries.emplace_back(buffer, static_cast<size_t>(got));
  }
  return queries;
}

// True when a DNS query among |queries| asks for |label|.
bool asked_for(const std::vector<std::string>& queries, const std::string& label) {
  const std::string wire = std::string(1, static_cast<char>(label.size())) + label;
  for (const std::string& query : queries) {
    if (query.find(wire) != std::string::npos) return true;
  }
  return false;
}

// Views |map| with the resolver configuration |resolv_conf| and a hosts
// file that names kListedHost, both bound over the system's in a private
// mount namespace.
cgi_run::Outcome view_with_resolver(const std::string& map, const std::string& resolv_conf) {
  test_files::Installation inst;
  inst.configure("");
  test_files::write_file(inst.maps + "/m.csv", map);
  const std::string resolv = inst.root + "/resolv.conf";
  const std::string hosts = inst.root + "/hosts";
  test_files::write_file(resolv, resolv_conf);
  test_files::write_file(hosts, "127.0.0.1 localhost\n127.0.0.1 " + std::string(kListedHost) + "\n");
  const std::string conf = snmp_agent::configure_library(kLibraryConfig);
  cgi_run::Launch launch;
  launch.program = KORVADEX_PROGRAM;
  launch.args = {"m"};
  launch.env = cgi_run::sanitizer_environment();
  launch.env.push_back("KORVADEX_REGISTRY=" + inst.registry);
  launch.env.push_back("SNMPCONFPATH=" + conf);
  launch.env.push_back("SNMP_PERSISTENT_DIR=" + conf + "/persist");
  launch.capture_err = true;
  launch.kill_after_us = kHangMicroseconds;
  launch.prefix = {"/usr/bin/unshare", "-m", "/bin/sh", "-c",
                   "mount --bind \"$1\" /etc/resolv.conf && mount --bind \"$2\" /etc/hosts && "
                   "shift 2 && exec \"$@\"",
                   "sh", resolv, hosts};
  const cgi_run::Outcome outcome = cgi_run::run(launch);
  test_files::remove_tree(conf);
  return outcome;
}

// With the name server silent, a page of agents named by host costs one
// silent agent's time, not the resolver's wait once per name: the names
// are looked up together, those without an answer in time fail as unknown
// hosts do, and a name the hosts file knows is asked as before.  The page
// is the one a name server that refuses at once gives.
TEST(Addresses, ASilentNameServerCostsOneWait) {
  if (geteuid() != 0 || std::system("unshare -m true >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "needs root for a private mount namespace and port 53";
  }
  const int name_server = open_silent_name_server();
  ASSERT_GE(name_server, 0) << "cannot bind " << kNameServerAddress << ":53";
  snmp_agent::Agent agent;
  ASSERT_TRUE(snmp_agent::start_agent(&agent));
  const std::string port = std::to_string(agent.port);
  const std::vector<std::string> names = {"gone-one", "gone-two", "gone-three"};
  const std::string map = map_of({names[0] + ":" + port, std::string(kListedHost) + ":" + port,
                                  names[1], names[2] + ":" + port, "127.0.0.1:" + port});

  const cgi_run::Outcome silent = view_with_resolver(
      map, "nameserver " + std::string(kNameServerAddress) + "\n" + kResolverOptions);
  const std::vector<std::string> queries = queries_at(name_server);
  // Nothing listens on port 53 of the second address: refused at once.
  const cgi_run::Outcome refused = view_with_resolver(map, "nameserver 127.83.0.2\n");
  snmp_agent::stop_agent(&agent);
  close(name_server);

  EXPECT_EQ(silent.status, 0) << "signal " << silent.signal << " after " << silent.seconds << " s";
  EXPECT_EQ(refused.status, 0);
  EXPECT_EQ(silent.out, refused.out);
  for (const std::string& name : names) {
    EXPECT_TRUE(asked_for(queries, name)) << name;
  }
  EXPECT_FALSE(asked_for(queries, kListedHost));
  // The two agents reached by the hosts file and by address answer; the
  // three unknown names fail.
  size_t failed = 0;
  for (size_t at = 0; (at = silent.out.find("\">N/A</a>", at)) != std::string::npos; ++at) {
    ++failed;
  }
  EXPECT_EQ(failed, names.size()) << silent.out;
}

}  // namespace
