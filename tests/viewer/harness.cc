// Test harness of the viewer.
#include "harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <thread>

namespace harness {

namespace {

// A line beginning with this mark opens a section of a golden case, and parse_golden_case reads
// the section name and its flags from the text after it. The mark's length is taken as sizeof
// minus one, so the terminating null is not counted.
constexpr const char kSectionMark[] = "--- ";
// Where the temporary installations are made.
constexpr const char kTempPrefix[] = "/tmp/korvadex-viewer-XXXXXX";

// The configuration of the private agent.  "override" serves most types;
// IpAddress, binary and oversized strings come from the pass script.
constexpr const char kAgentConfig[] =
    "agentaddress udp:127.0.0.1:@PORT@\n"
    "rocommunity public 127.0.0.1\n"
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

// The process's own environment. passed_through_environment scans it to choose the few entries
// that child programs receive.
extern "C" char** environ;

// The long values of the pass script, each written in one piece (the agent
// may take a value written bit by bit for complete too early).
Substitutions pass_values() {
  // Sixty "00 " groups make 180 characters of hex pairs for @ZEROS@, and @XS@ becomes 150 'x'
  // characters.
  std::string zeros;
  for (int i = 0; i < 60; ++i) zeros += "00 ";
  return {{"@ZEROS@", zeros}, {"@XS@", std::string(150, 'x')}};
}

// True when a UDP socket is bound to 127.0.0.1:|port| (from /proc).
bool udp_port_bound(int port) {
  // "%04X" writes the port as four uppercase hex digits, so port 161 is searched for as the text
  // ending ":00A1". Thirteen characters plus the null fit in the buffer.
  char wanted[32];
  snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
  // The table is read afresh on each call, so start_agent's polling sees the socket as soon as the
  // agent binds it.
  std::string table = read_file("/proc/net/udp");
  return table.find(wanted) != std::string::npos;
}

}  // namespace

// mkdtemp rewrites the trailing XXXXXX in place, so the pattern is first copied into a writable
// string. On failure the empty string is returned, and callers test for that.
std::string make_temp_dir() {
  std::string pattern = kTempPrefix;
  if (mkdtemp(&pattern[0]) == nullptr) return std::string();
  return pattern;
}

// Pairs are applied in order, each to the result of the ones before. After a replacement the
// search resumes past the inserted text, so a replacement containing its own pattern is not
// rewritten again. For example, "a\nb" with {"\n", "\r\n"} finds the match at 1, resumes at 3 and
// gives "a\r\nb".
std::string substitute(std::string text, const Substitutions& subs) {
  for (const auto& [from, to] : subs) {
    size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
      text.replace(at, from.size(), to);
      at += to.size();
    }
  }
  return text;
}

RunResult run_program(const std::string& program,
                      const std::vector<std::string>& args,
                      const std::vector<std::string>& env) {
  // If either pipe cannot be made, this result is returned as it stands and no child is started.
  RunResult result;
  int out_pipe[2];
  int err_pipe[2];
  // O_CLOEXEC keeps the pipe ends out of the executed program. The descriptors that dup2 installs
  // as 1 and 2 are the exception, because dup2 clears close-on-exec on the new descriptor.
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return result;
  if (pipe2(err_pipe, O_CLOEXEC) != 0) return result;
  // argv[0] is the program path, then come the arguments, then the null that execve needs. The
  // pointers borrow the strings' storage, so program, args and env must stay alive until execve.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  // The child gets only these entries and inherits nothing else from this process.
  std::vector<char*> envp;
  for (const std::string& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);

  pid_t pid = fork();
  // The child's stdin is /dev/null, so a program that reads input sees end of file at once instead
  // of waiting.
  if (pid == 0) {
    int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    execve(program.c_str(), argv.data(), envp.data());
    // Exit status 127 marks a failed execve. _exit skips the parent's atexit handlers and stdio
    // flushing in the child.
    _exit(127);
  }
  // The parent must close its copies of the write ends. Otherwise the reads never see end of file
  // and the loop below never ends.
  close(out_pipe[1]);
  close(err_pipe[1]);
  // Read both pipes together so neither can fill up and stall the child.
  struct pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  while (open_count > 0) {
    // poll waits without a timeout. An interrupting signal retries; any other error leaves the
    // loop with what was read so far.
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  int status = 0;
  // A failed fork leaves pid at -1, so no wait is made. status is set only when the child exited
  // normally, not when a signal ended it.
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  }
  return result;
}

std::vector<std::string> passed_through_environment() {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text(*entry);
    // rfind(prefix, 0) == 0 is a starts-with test. Only sanitizer settings and
    // KORVADEX_SEQUENTIAL_SNMP are passed on.
    if (text.rfind("ASAN_", 0) == 0 || text.rfind("UBSAN_", 0) == 0 ||
        text.rfind("LSAN_", 0) == 0 ||
        text.rfind("KORVADEX_SEQUENTIAL_SNMP=", 0) == 0) {
      env.push_back(text);
    }
  }
  return env;
}

// Lines before the first mark are ignored, and a "file" section takes a second word as its name.
// args, env and file sections add to what earlier ones gave, while a repeated config, status or
// stdout section replaces the earlier value. Parsing fails with *error set on an unknown flag or
// section, or when status or stdout is missing.
bool parse_golden_case(const std::string& text, GoldenCase* golden,
                       std::string* error) {
  std::istringstream in(text);
  std::string line;
  std::string section;
  std::vector<std::string> flags;
  std::string body;
  bool in_section = false;
  bool has_status = false;
  bool has_stdout = false;

  // Called at each new mark and once at the end of the text to store the section just read. Before
  // the first mark it does nothing.
  auto finish_section = [&]() -> bool {
    if (!in_section) return true;
    std::string content = body;
    bool crlf = false;
    for (const std::string& flag : flags) {
      if (flag == "noeol") {
        // noeol drops only the one newline that the body-building loop adds after the last line.
        if (!content.empty() && content.back() == '\n') content.pop_back();
      } else if (flag == "crlf") {
        crlf = true;
      } else {
        *error = "unknown flag " + flag;
        return false;
      }
    }
    // crlf is applied after noeol, so with both flags the last line has no line ending at all.
    if (crlf) content = substitute(content, {{"\n", "\r\n"}});
    // args and env are split from the raw body, so flags do not affect them. Each line becomes one
    // entry, kept whole, spaces included.
    if (section == "args") {
      std::istringstream words(body);
      std::string word;
      while (std::getline(words, word)) golden->args.push_back(word);
    } else if (section == "env") {
      std::istringstream entries(body);
      std::string entry;
      while (std::getline(entries, entry)) golden->env.push_back(entry);
    } else if (section == "config") {
      golden->has_config = true;
      golden->config = content;
    } else if (section.rfind("file ", 0) == 0) {
      golden->files.push_back({section.substr(5), content});
    } else if (section == "status") {
      // atoi yields 0 for text that is not a number, so a malformed status section reads as exit
      // status 0.
      golden->status = atoi(body.c_str());
      has_status = true;
    } else if (section == "stdout") {
      golden->expected = content;
      has_stdout = true;
    } else {
      *error = "unknown section " + section;
      return false;
    }
    return true;
  };

  while (std::getline(in, line)) {
    if (line.rfind(kSectionMark, 0) == 0) {
      if (!finish_section()) return false;
      std::istringstream words(line.substr(sizeof kSectionMark - 1));
      std::string word;
      words >> section;
      if (section == "file") {
        words >> word;
        section += " " + word;
      }
      flags.clear();
      while (words >> word) flags.push_back(word);
      body.clear();
      in_section = true;
      continue;
    }
    // getline strips each newline, so one is added back per line. A final line with no newline in
    // the text gains one here.
    if (in_section) body += line + "\n";
  }
  if (!finish_section()) return false;
  if (!has_status || !has_stdout) {
    *error = "a case needs a status and a stdout section";
    return false;
  }
  return true;
}

Installation::Installation() : test_files::Installation(kTempPrefix) {}

bool make_installation(const std::string& config, Installation* inst) {
  // An empty root means the installation directory could not be made. @MAPDIR@ is replaced with
  // the maps directory before KORVADEX.cfg is written.
  return !inst->root.empty() &&
         write_file(inst->install + "/KORVADEX.cfg",
                    substitute(config, {{"@MAPDIR@", inst->maps}}));
}

RunResult run_golden_case(const std::string& program, const GoldenCase& golden,
                          const Installation& inst,
                          std::vector<std::string> base_env,
                          Substitutions subs, std::string* expected) {
  // These pairs come after the caller's, so a caller's own @MAPDIR@ or @ROOT@ pair is applied
  // first and wins.
  subs.push_back({"@MAPDIR@", inst.maps});
  subs.push_back({"@ROOT@", inst.root});
  for (const GoldenFile& file : golden.files) {
    write_file(inst.maps + "/" + substitute(file.name, subs),
               substitute(file.content, subs));
  }
  // A case's config section replaces the file that make_installation wrote.
  if (golden.has_config) {
    write_file(inst.install + "/KORVADEX.cfg", substitute(golden.config, subs));
  }
  // A case's entry replaces a base entry of the same name.
  for (const std::string& raw : golden.env) {
    // For example, base {"A=1", "B=2"} with case entry "A=3" gives {"B=2", "A=3"}. An entry
    // without '=' uses its whole text as the name.
    std::string entry = substitute(raw, subs);
    std::string name = entry.substr(0, entry.find('='));
    for (auto it = base_env.begin(); it != base_env.end();) {
      if (it->substr(0, it->find('=')) == name) {
        it = base_env.erase(it);
      } else {
        ++it;
      }
    }
    base_env.push_back(entry);
  }
  std::vector<std::string> args;
  for (const std::string& arg : golden.args) args.push_back(substitute(arg, subs));
  *expected = substitute(golden.expected, subs);
  return run_program(program, args, base_env);
}

// Binding port 0 lets the kernel pick a free loopback port. The socket is closed before returning,
// which releases the port for the agent to bind; 0 is returned on failure.
int free_udp_port() {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  struct sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

// The bound descriptor is returned for the caller to close, or -1 on failure. *port is set only on
// success.
int open_silent_socket(int* port) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  struct sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(fd);
    return -1;
  }
  *port = ntohs(address.sin_port);
  return fd;
}

// The agent's directory and port are chosen, its config and pass script written, and snmpd forked.
// /proc is then polled every 10 ms for up to 500 rounds (5 s) until the port is bound. If the
// agent exits first, pid is reset to -1; on a timeout pid stays set, so stop_agent can still end
// it.
bool start_agent(Agent* agent) {
  agent->dir = make_temp_dir();
  if (agent->dir.empty()) return false;
  agent->port = free_udp_port();
  Substitutions subs = {{"@PORT@", std::to_string(agent->port)},
                        {"@DIR@", agent->dir}};
  std::string config_path = agent->dir + "/snmpd.conf";
  std::string persistent = agent->dir + "/persist";
  if (!write_file(config_path, substitute(kAgentConfig, subs)) ||
      !write_file(agent->dir + "/pass.sh",
                  substitute(kPassScript, pass_values()))) {
    return false;
  }
  std::string log_path = agent->dir + "/snmpd.log";
  pid_t pid = fork();
  if (pid == 0) {
    // The agent's output goes to snmpd.log in its directory, truncated at each start.
    int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    dup2(log, 1);
    dup2(log, 2);
    std::string persistent_entry = "SNMP_PERSISTENT_DIR=" + persistent;
    // The persistent directory lies inside the agent's temporary directory, which stop_agent
    // removes.
    char* envp[] = {const_cast<char*>(persistent_entry.c_str()),
                    const_cast<char*>("MIBS=:"),
                    const_cast<char*>("PATH=/usr/sbin:/usr/bin:/bin"),
                    nullptr};
    // -I -smux keeps it off TCP port 199; -C reads only our file.
    execle("/usr/sbin/snmpd", "snmpd", "-f", "-Lo", "-C", "-c",
           config_path.c_str(), "-I", "-smux", (char*)nullptr, envp);
    _exit(127);
  }
  if (pid < 0) return false;
  agent->pid = pid;
  for (int i = 0; i < 500; ++i) {
    if (udp_port_bound(agent->port)) return true;
    int status = 0;
    // A non-blocking wait notices an agent that exited before binding its port.
    if (waitpid(pid, &status, WNOHANG) == pid) {
      agent->pid = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

void stop_agent(Agent* agent) {
  if (agent->pid > 0) {
    // SIGTERM first, then up to 300 polls 10 ms apart (3 s).
    kill(agent->pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 300; ++i) {
      if (waitpid(agent->pid, &status, WNOHANG) == agent->pid) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      // In the last round, SIGKILL and a blocking wait make sure the process is reaped.
      if (i == 299) {
        kill(agent->pid, SIGKILL);
        waitpid(agent->pid, &status, 0);
      }
    }
    agent->pid = -1;
  }
  // The directory is removed even when no agent process was started.
  remove_tree(agent->dir);
  agent->dir.clear();
}

}  // namespace harness
