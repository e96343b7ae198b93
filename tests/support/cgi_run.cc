// Runs a CGI program under the test's control.
#include "cgi_run.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "test_files.h"

namespace cgi_run {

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
// Where rss_launch leaves its figure.
constexpr const char kRssPattern[] = "/tmp/korvadex-rss-XXXXXX";
// Read size of the output pipes.
constexpr size_t kChunk = 1 << 16;

void set_limit(int resource, long bytes) {
  struct rlimit limit;
  limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(bytes);
  setrlimit(resource, &limit);
}

// A descriptor reading |text| from its start; -1 on error.
int text_descriptor(const std::string& text) {
  const int fd = memfd_create("stdin", MFD_CLOEXEC);
  if (fd < 0) return -1;
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) {
      close(fd);
      return -1;
    }
    done += static_cast<size_t>(n);
  }
  lseek(fd, 0, SEEK_SET);
  return fd;
}

// True once the child's SIGKILL time has come and gone without an exit of
// its own: waits for that time or its exit, whichever is first.
bool exited_before(pid_t pid, double due) {
  while (now_seconds() < due) {
    siginfo_t info = {};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid) {
      return true;
    }
    struct timespec ts = {0, 20000};
    nanosleep(&ts, nullptr);
  }
  return false;
}

}  // namespace

std::vector<std::string> sanitizer_environment() {
  std::vector<std::string> env;
  for (const char* name : kPassedVariables) {
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  }
  if (std::getenv("ASAN_OPTIONS") == nullptr) env.push_back(kAsanDefault);
  if (std::getenv("UBSAN_OPTIONS") == nullptr) env.push_back(kUbsanDefault);
  return env;
}

void set_entry(std::vector<std::string>* env, const std::string& entry) {
  const std::string name = entry.substr(0, entry.find('=') + 1);
  for (auto it = env->begin(); it != env->end();) {
    it = it->compare(0, name.size(), name) == 0 ? env->erase(it) : it + 1;
  }
  env->push_back(entry);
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
    std::string pattern = kRssPattern;
    const int fd = mkstemp(&pattern[0]);
    if (fd >= 0) {
      close(fd);
      child.rss_path = pattern;
      words.insert(words.begin(), {KORVADEX_RSS_LAUNCH_PATH, child.rss_path});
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
  const int text_fd = launch.has_stdin_text ? text_descriptor(launch.stdin_text) : -1;
  if (launch.has_stdin_text && text_fd < 0) return child;
  // A wrapper such as valgrind needs more address space than the program.
  const bool no_address_limit = std::getenv(kNoAddressLimitVariable) != nullptr;

  int out_pipe[2];
  int err_pipe[2] = {-1, -1};
  if (pipe2(out_pipe, O_CLOEXEC) != 0 ||
      (launch.capture_err && pipe2(err_pipe, O_CLOEXEC) != 0)) {
    if (text_fd >= 0) close(text_fd);
    return child;
  }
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
    const int in = text_fd >= 0 ? text_fd : open(in_path.c_str(), O_RDONLY);
    const int err = launch.capture_err ? err_pipe[1] : open("/dev/null", O_WRONLY);
    dup2(in, 0);
    dup2(out_pipe[1], 1);
    dup2(err, 2);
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
  if (err_pipe[1] >= 0) close(err_pipe[1]);
  if (text_fd >= 0) close(text_fd);
  if (pid < 0) {
    close(out_pipe[0]);
    if (err_pipe[0] >= 0) close(err_pipe[0]);
    return child;
  }
  child.pid = pid;
  child.out_fd = out_pipe[0];
  child.err_fd = err_pipe[0];
  child.kill_after_us = launch.kill_after_us;
  return child;
}

std::vector<Outcome> finish(std::vector<Child>* children) {
  std::vector<Outcome> outcomes(children->size());
  std::vector<bool> killed(children->size(), false);
  std::vector<char> buffer(kChunk);
  for (;;) {
    std::vector<pollfd> fds;
    std::vector<int*> open_fds;      // the child's descriptor, closed at EOF
    std::vector<std::string*> sinks;  // where its bytes go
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
      // Both pipes are read together so that neither can fill up and stall
      // the child.
      for (auto [fd, sink] : {std::make_pair(&child.out_fd, &outcomes[i].out),
                              std::make_pair(&child.err_fd, &outcomes[i].err)}) {
        if (*fd < 0) continue;
        fds.push_back({*fd, POLLIN, 0});
        open_fds.push_back(fd);
        sinks.push_back(sink);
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
      const ssize_t n = read(*open_fds[k], buffer.data(), buffer.size());
      if (n > 0) {
        sinks[k]->append(buffer.data(), static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(*open_fds[k]);
        *open_fds[k] = -1;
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
      if (!exited_before(child.pid, due)) kill(child.pid, SIGKILL);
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
      outcome.peak_rss_kb = std::atol(test_files::read_file(child.rss_path).c_str());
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

}  // namespace cgi_run
