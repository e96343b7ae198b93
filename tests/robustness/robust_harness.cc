#include "robust_harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace robust {

namespace {

// Variables of the sanitizer runtimes passed on to the programs.
constexpr const char* kPassedVariables[] = {"ASAN_OPTIONS", "UBSAN_OPTIONS",
                                            "LSAN_OPTIONS"};
// Defaults that make a sanitizer report its own exit status.
constexpr const char kAsanDefault[] = "ASAN_OPTIONS=exitcode=86";
constexpr const char kUbsanDefault[] = "UBSAN_OPTIONS=halt_on_error=1:exitcode=86";
// Set when the programs run under a wrapper that needs its own address
// space (valgrind): no run gets an address space limit then.
constexpr const char kNoAddressLimitVariable[] = "KORVADEX_NO_ADDRESS_LIMIT";
// Where the temporary installations are made.
constexpr const char kTempPrefix[] = "/tmp/korvadex-robust-XXXXXX";
// The PATH of every run.
constexpr const char kPath[] = "PATH=/usr/bin:/bin";
// Read size for output pipes and file hashing.
constexpr size_t kChunk = 1 << 16;
// FNV-1a 64-bit parameters.
constexpr uint64_t kFnvOffset = 1469598103934665603ULL;
constexpr uint64_t kFnvPrime = 1099511628211ULL;
// The part of a map write's temporary name after the map file's name.
constexpr size_t kTempSuffixLength = 7;  // ".XXXXXX"

void set_limit(int resource, long bytes) {
  struct rlimit limit;
  limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(bytes);
  setrlimit(resource, &limit);
}

void add_marks(const std::string& dir, const std::string& relative, Snapshot* marks) {
  DIR* handle = opendir(dir.c_str());
  if (handle == nullptr) return;
  while (dirent* entry = readdir(handle)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = dir + "/" + name;
    const std::string key = relative.empty() ? name : relative + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      add_marks(path, key, marks);
      continue;
    }
    FileMark mark;
    mark.hash = kFnvOffset;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file != nullptr) {
      std::vector<unsigned char> buffer(kChunk);
      size_t n;
      while ((n = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) {
        mark.size += n;
        for (size_t i = 0; i < n; ++i) mark.hash = (mark.hash ^ buffer[i]) * kFnvPrime;
      }
      std::fclose(file);
    }
    (*marks)[key] = mark;
  }
  closedir(handle);
}

}  // namespace

bool sanitized_build() {
#ifdef KORVADEX_SANITIZED
  return true;
#else
  return false;
#endif
}

std::string viewer_path() { return KORVADEX_VIEWER_PATH; }

std::string editor_path() { return KORVADEX_EDITOR_PATH; }

std::string crlf_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text.append(line).append(kCrLf);
  return text;
}

std::string form_body(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string body;
  for (const auto& [name, value] : fields) {
    if (!body.empty()) body += "&";
    body += name + "=" + url_encode(value);
  }
  return body;
}

Installation::Installation() : test_files::Installation(kTempPrefix) {}

std::string Installation::map(const std::string& name) const { return maps + "/" + name; }

std::vector<std::string> base_environment(const Installation& installation) {
  std::vector<std::string> env = {"KORVADEX_REGISTRY=" + installation.registry, kPath};
  for (const char* name : kPassedVariables) {
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  }
  if (std::getenv("ASAN_OPTIONS") == nullptr) env.push_back(kAsanDefault);
  if (std::getenv("UBSAN_OPTIONS") == nullptr) env.push_back(kUbsanDefault);
  return env;
}

long own_rss_kb() {
  long pages = 0;
  long resident = 0;
  std::FILE* file = std::fopen("/proc/self/statm", "r");
  if (file == nullptr) return 0;
  if (std::fscanf(file, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(file);
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

double now_seconds() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

Child start(const Launch& launch) {
  Child child;
  // Everything the child needs is built before the fork.
  std::vector<std::string> words = launch.prefix;
  if (launch.own_rss) {
    char pattern[] = "/tmp/korvadex-rss-XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd >= 0) {
      close(fd);
      child.rss_path = pattern;
      words.insert(words.begin(), {KORVADEX_LAUNCH_PATH, child.rss_path});
    }
  }
  words.push_back(launch.program);
  words.insert(words.end(), launch.args.begin(), launch.args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  std::vector<std::string> env = launch.env;
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(&entry[0]);
  envp.push_back(nullptr);
  const std::string in_path = launch.stdin_path.empty() ? "/dev/null" : launch.stdin_path;
  // A wrapper such as valgrind needs more address space than the program.
  const bool no_address_limit = std::getenv(kNoAddressLimitVariable) != nullptr;

  int out_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return child;
  child.parent_rss_kb = child.rss_path.empty() ? own_rss_kb() : 0;
  child.started = now_seconds();
  const pid_t pid = fork();
  if (pid == 0) {
    if (launch.gate_fd >= 0) {
      if (launch.gate_write_fd >= 0) close(launch.gate_write_fd);
      char byte;
      while (read(launch.gate_fd, &byte, 1) > 0 || errno == EINTR) {
      }
    }
    const int in = open(in_path.c_str(), O_RDONLY);
    const int null_fd = open("/dev/null", O_WRONLY);
    dup2(in, 0);
    dup2(out_pipe[1], 1);
    dup2(null_fd, 2);
    if (launch.fsize_limit >= 0) {
      std::signal(SIGXFSZ, SIG_IGN);
      set_limit(RLIMIT_FSIZE, launch.fsize_limit);
    }
    if (launch.address_limit >= 0 && !no_address_limit) {
      set_limit(RLIMIT_AS, launch.address_limit);
    }
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(out_pipe[1]);
  if (pid < 0) {
    close(out_pipe[0]);
    return child;
  }
  child.pid = pid;
  child.out_fd = out_pipe[0];
  child.kill_after_us = launch.kill_after_us;
  return child;
}

std::vector<Outcome> finish(std::vector<Child>* children) {
  std::vector<Outcome> outcomes(children->size());
  std::vector<bool> killed(children->size(), false);
  std::vector<char> buffer(kChunk);
  for (;;) {
    std::vector<pollfd> fds;
    std::vector<size_t> which;
    double wake = -1;
    const double now = now_seconds();
    for (size_t i = 0; i < children->size(); ++i) {
      Child& child = (*children)[i];
      if (child.pid > 0 && child.kill_after_us >= 0 && !killed[i]) {
        const double due = child.started + static_cast<double>(child.kill_after_us) * 1e-6;
        if (now >= due) {
          kill(child.pid, SIGKILL);
          killed[i] = true;
        } else if (wake < 0 || due < wake) {
          wake = due;
        }
      }
      if (child.out_fd >= 0) {
        fds.push_back({child.out_fd, POLLIN, 0});
        which.push_back(i);
      }
    }
    if (fds.empty()) break;
    int timeout_ms = -1;
    if (wake >= 0) {
      const double left = wake - now_seconds();
      if (left <= 0) continue;
      // A short delay is waited for precisely; polling rounds up to 1 ms.
      if (left < 2e-3) {
        struct timespec ts = {0, static_cast<long>(left * 1e9)};
        nanosleep(&ts, nullptr);
        continue;
      }
      timeout_ms = static_cast<int>(left * 1e3);
    }
    if (poll(fds.data(), fds.size(), timeout_ms) < 0 && errno != EINTR) break;
    for (size_t k = 0; k < fds.size(); ++k) {
      if (fds[k].revents == 0) continue;
      Child& child = (*children)[which[k]];
      const ssize_t n = read(child.out_fd, buffer.data(), buffer.size());
      if (n > 0) {
        outcomes[which[k]].out.append(buffer.data(), static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(child.out_fd);
        child.out_fd = -1;
      }
    }
  }
  for (size_t i = 0; i < children->size(); ++i) {
    Child& child = (*children)[i];
    if (child.pid <= 0) continue;
    if (child.kill_after_us >= 0 && !killed[i]) {
      // The output closed before the delay was up: the kill still comes at
      // its time unless the child has exited on its own by then.
      const double due = child.started + static_cast<double>(child.kill_after_us) * 1e-6;
      bool exited = false;
      while (!exited && now_seconds() < due) {
        siginfo_t info = {};
        exited = waitid(P_PID, static_cast<id_t>(child.pid), &info,
                        WEXITED | WNOHANG | WNOWAIT) == 0 &&
                 info.si_pid == child.pid;
        struct timespec ts = {0, 20000};
        if (!exited) nanosleep(&ts, nullptr);
      }
      if (!exited) kill(child.pid, SIGKILL);
    }
    int status = 0;
    struct rusage usage;
    while (wait4(child.pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    Outcome& outcome = outcomes[i];
    outcome.seconds = now_seconds() - child.started;
    outcome.peak_rss_kb = usage.ru_maxrss;
    outcome.parent_rss_kb = child.parent_rss_kb;
    if (!child.rss_path.empty()) {
      outcome.peak_rss_kb = std::atol(read_file(child.rss_path).c_str());
      unlink(child.rss_path.c_str());
    }
    if (WIFEXITED(status)) {
      outcome.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
      outcome.signal = WTERMSIG(status);
    }
    child.pid = -1;
  }
  return outcomes;
}

Outcome run(const Launch& launch) {
  std::vector<Child> children = {start(launch)};
  return finish(&children)[0];
}

Snapshot snapshot(const std::string& dir) {
  Snapshot marks;
  add_marks(dir, "", &marks);
  return marks;
}

std::string snapshot_difference(const Snapshot& before, const Snapshot& after) {
  std::string text;
  for (const auto& [name, mark] : before) {
    auto found = after.find(name);
    if (found == after.end()) {
      text += "removed " + name + "\n";
    } else if (!(found->second == mark)) {
      text += "changed " + name + " (" + std::to_string(mark.size) + " -> " +
              std::to_string(found->second.size) + " bytes)\n";
    }
  }
  for (const auto& [name, mark] : after) {
    if (before.count(name) == 0) {
      text += "added " + name + " (" + std::to_string(mark.size) + " bytes)\n";
    }
  }
  return text;
}

std::vector<std::string> temporary_files(const std::string& dir) {
  std::vector<std::string> names;
  DIR* handle = opendir(dir.c_str());
  if (handle == nullptr) return names;
  while (dirent* entry = readdir(handle)) {
    const std::string name = entry->d_name;
    // ".<map>.csv.XXXXXX": a dot, the map file's name, a dot, six characters.
    const std::string csv = ".csv.";
    const size_t at = name.rfind(csv);
    if (name.size() > 1 && name[0] == '.' && at != std::string::npos &&
        name.size() == at + csv.size() - 1 + kTempSuffixLength) {
      names.push_back(name);
    }
  }
  closedir(handle);
  return names;
}

}  // namespace robust
