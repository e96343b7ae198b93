// A private snmpd and a silent UDP socket on 127.0.0.1.
#include "snmp_agent.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "child.h"
#include "golden_case.h"
#include "test_files.h"

namespace snmp_agent {

namespace {

// How long an agent has to end on SIGTERM before it is killed.
constexpr int kStopGraceMs = 3000;

using golden::Substitutions;
using golden::substitute;
using test_files::read_file;
using test_files::remove_tree;
using test_files::write_file;

// The configuration of the private agent.  "override" serves most types;
// IpAddress, binary and oversized strings come from the pass script.  It
// listens on IPv6 loopback too, and knows an SNMPv3 user (@USER@, with
// the passphrases of snmp_agent.h) whose requests must be authenticated
// and encrypted.
constexpr const char kAgentConfig[] =
    "agentaddress udp:127.0.0.1:@PORT@,udp6:[::1]:@PORT@\n"
    "rocommunity public 127.0.0.1\n"
    "rocommunity6 public ::1\n"
    "createUser @USER@ SHA @AUTH@ AES @PRIV@\n"
    "rouser @USER@ priv\n"
    "override .1.3.6.1.4.1.99999.1.1.0 integer 42\n"
    "override .1.3.6.1.4.1.99999.1.2.0 integer -3\n"
    "override .1.3.6.1.4.1.99999.1.3.0 uinteger 7\n"
    "override .1.3.6.1.4.1.99999.1.4.0 counter 123\n"
    "override .1.3.6.1.4.1.99999.1.5.0 timeticks 12345\n"
    "override .1.3.6.1.4.1.99999.1.6.0 octet_str \"Home Page\"\n"
    "override .1.3.6.1.4.1.99999.1.7.0 object_id .1.3.6.1.4.1.8072.3\n"
    "override .1.3.6.1.4.1.99999.1.8.0 octet_str \"\"\n"
    "override .1.3.6.1.4.1.99999.1.9.0 integer 50\n"
    "override .1.3.6.1.4.1.99999.1.10.0 integer 0\n"
    "override .1.3.6.1.4.1.99999.1.11.0 integer 100\n"
    "override .1.3.6.1.4.1.99999.1.12.0 integer 150\n"
    "override .1.3.6.1.4.1.99999.1.13.0 octet_str \"up\"\n"
    "override .1.3.6.1.4.1.99999.1.14.0 uinteger 4000000000\n"
    "override .1.3.6.1.4.1.99999.1.15.0 octet_str \"2.5e3\"\n"
    "override .1.3.6.1.4.1.99999.1.16.0 octet_str "
    "\"<img src=x onerror=alert(1)>\"\n"
    "pass .1.3.6.1.4.1.99999.2 /bin/sh @DIR@/pass.sh\n";

// Answers GET requests (-g) under .1.3.6.1.4.1.99999.2; anything else
// gets no answer line, which the agent turns into "no such" answers.
constexpr const char kPassScript[] =
    "[ \"$1\" = \"-g\" ] || exit 0\n"
    "case \"$2\" in\n"
    ".1.3.6.1.4.1.99999.2.1.0) printf '%s\\nipaddress\\n192.168.1.20\\n' "
    "\"$2\";;\n"
    ".1.3.6.1.4.1.99999.2.2.0) printf '%s\\noctet\\n00 FF 41\\n' \"$2\";;\n"
    ".1.3.6.1.4.1.99999.2.3.0) printf '%s\\nstring\\na\\tb c\\n' \"$2\";;\n"
    ".1.3.6.1.4.1.99999.2.4.0) printf '%s\\nstring\\nsay \"hi\" \\\\ ok\\n' "
    "\"$2\";;\n"
    ".1.3.6.1.4.1.99999.2.5.0) printf '%s\\noctet\\n%s\\n' \"$2\" "
    "\"@ZEROS@\";;\n"
    ".1.3.6.1.4.1.99999.2.6.0) printf '%s\\nstring\\n%s\\n' \"$2\" "
    "\"@XS@\";;\n"
    ".1.3.6.1.4.1.99999.2.7.0) printf '%s\\noctet\\n41 0D 0A 42\\n' \"$2\";;\n"
    "esac\n"
    "exit 0\n";

// The long values of the pass script, each written in one piece (the agent
// may take a value written bit by bit for complete too early).
Substitutions pass_values() {
  std::string zeros;
  for (int i = 0; i < 60; ++i) zeros += "00 ";
  return {{"@ZEROS@", zeros}, {"@XS@", std::string(150, 'x')}};
}

// True when a UDP socket is bound to 127.0.0.1:|port| (from /proc).
bool udp_port_bound(int port) {
  char wanted[32];
  snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
  std::string table = read_file("/proc/net/udp");
  return table.find(wanted) != std::string::npos;
}

// Forks a child that reads nothing and writes to |log_path|, then runs
// |exec_child| (which only returns when exec failed).  Returns the child.
template <typename Exec>
pid_t spawn_logged(const std::string& log_path, Exec exec_child) {
  pid_t pid = fork();
  if (pid == 0) {
    int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    dup2(log, 1);
    dup2(log, 2);
    exec_child();
    _exit(127);
  }
  return pid;
}

// Waits up to |tries| x 10 ms for the agent child |pid| to bind its port.
// False (and no pid kept) when it ended first or never bound.
bool await_bound(Agent* agent, pid_t pid, int tries) {
  if (pid < 0) return false;
  agent->pid = pid;
  for (int i = 0; i < tries; ++i) {
    if (udp_port_bound(agent->port)) return true;
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      agent->pid = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace

int free_udp_port() {
  int port = 0;
  const int fd = child::loopback_socket(SOCK_DGRAM, &port);
  if (fd < 0) return 0;
  close(fd);
  return port;
}

int open_silent_socket(int* port) { return child::loopback_socket(SOCK_DGRAM, port); }

bool start_agent(Agent* agent) {
  agent->dir = test_files::make_temp_dir();
  if (agent->dir.empty()) return false;
  agent->port = free_udp_port();
  Substitutions subs = {{"@PORT@", std::to_string(agent->port)},
                        {"@DIR@", agent->dir},
                        {"@USER@", kV3User},
                        {"@AUTH@", kV3AuthPassphrase},
                        {"@PRIV@", kV3PrivPassphrase}};
  std::string config_path = agent->dir + "/snmpd.conf";
  std::string persistent = agent->dir + "/persist";
  if (!write_file(config_path,
                  substitute(kAgentConfig + agent->extra_config, subs)) ||
      !write_file(agent->dir + "/pass.sh",
                  substitute(kPassScript, pass_values()))) {
    return false;
  }
  const std::string log_path = agent->dir + "/snmpd.log";
  const std::string persistent_entry = "SNMP_PERSISTENT_DIR=" + persistent;
  const pid_t pid = spawn_logged(log_path, [&] {
    char* envp[] = {const_cast<char*>(persistent_entry.c_str()),
                    const_cast<char*>("MIBS=:"),
                    const_cast<char*>("PATH=/usr/sbin:/usr/bin:/bin"),
                    nullptr};
    // -I -smux keeps it off TCP port 199; -C reads only our file.
    execle("/usr/sbin/snmpd", "snmpd", "-f", "-Lo", "-C", "-c",
           config_path.c_str(), "-I", "-smux", (char*)nullptr, envp);
  });
  return await_bound(agent, pid, 500);
}

bool pysnmp_available() {
  const std::string command = std::string(kPythonProgram) +
                              " -c 'import pysnmp.proto.api' 2>/dev/null";
  return system(command.c_str()) == 0;
}

bool start_pysnmp_agent(Agent* agent, int max_size) {
  return start_pysnmp_agent(agent, max_size, {});
}

bool start_pysnmp_agent(Agent* agent, int max_size, const std::vector<std::string>& options) {
  agent->dir = test_files::make_temp_dir();
  if (agent->dir.empty()) return false;
  agent->port = free_udp_port();
  const std::string port = std::to_string(agent->port);
  const std::string size = std::to_string(max_size);
  const std::string counts = agent->dir + "/counts";
  const std::string log_path = agent->dir + "/agent.log";
  const pid_t pid = spawn_logged(log_path, [&] {
    char* envp[] = {const_cast<char*>("PATH=/usr/bin:/bin"), nullptr};
    std::vector<char*> argv = {const_cast<char*>("python3"),
                               const_cast<char*>(KORVADEX_PYSNMP_AGENT_PATH),
                               const_cast<char*>(port.c_str()),
                               const_cast<char*>("--max-size"),
                               const_cast<char*>(size.c_str()),
                               const_cast<char*>("--count-file"),
                               const_cast<char*>(counts.c_str())};
    for (const std::string& option : options) argv.push_back(const_cast<char*>(option.c_str()));
    argv.push_back(nullptr);
    execve(kPythonProgram, argv.data(), envp);
  });
  return await_bound(agent, pid, 1000);
}

void stop_agent(Agent* agent) {
  child::stop(&agent->pid, kStopGraceMs);
  remove_tree(agent->dir);
  agent->dir.clear();
}

std::string configure_library(const std::string& snmp_conf) {
  const std::string dir = test_files::make_temp_dir();
  test_files::write_file(dir + "/snmp.conf", snmp_conf);
  setenv("SNMPCONFPATH", dir.c_str(), 1);
  const std::string persistent = dir + "/persist";
  mkdir(persistent.c_str(), 0700);
  mkdir((persistent + "/cert_indexes").c_str(), 0700);
  setenv("SNMP_PERSISTENT_DIR", persistent.c_str(), 1);
  return dir;
}

}  // namespace snmp_agent
