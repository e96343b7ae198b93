// Runs a CGI program as a web server runs it, but under the test's control:
// arguments, the exact environment, standard input from a string or a
// file, resource limits, a SIGKILL after a delay, a start gate shared by
// several runs, a wrapper such as valgrind, and a launcher that measures
// the program's own peak resident set.  Captures standard output (and
// standard error on request), the exit status or signal, and the time.
#ifndef KORVADEX_TESTS_SUPPORT_CGI_RUN_H_
#define KORVADEX_TESTS_SUPPORT_CGI_RUN_H_

#include <sys/types.h>

#include <string>
#include <vector>

namespace cgi_run {

// Exit status of a program stopped by a sanitizer report.
constexpr int kSanitizerStatus = 86;

// One run of a program.
struct Launch {
  std::string program;              // absolute path
  std::vector<std::string> args;    // without the program name
  std::vector<std::string> env;     // the whole environment
  bool has_stdin_text = false;      // standard input is |stdin_text|
  std::string stdin_text;
  std::string stdin_path;           // else this file; empty: /dev/null
  bool capture_err = false;         // standard error to Outcome::err, else
                                    // to /dev/null
  long fsize_limit = -1;            // RLIMIT_FSIZE in bytes, SIGXFSZ ignored
  long address_limit = -1;          // RLIMIT_AS in bytes
  long kill_after_us = -1;          // SIGKILL this long after the start
  int gate_fd = -1;                 // the child waits for EOF here before exec
  int gate_write_fd = -1;           // the gate's write end, closed in the child
  std::vector<std::string> prefix;  // a wrapper and its options (valgrind)
  bool own_rss = false;             // run through rss_launch, so that the
                                    // peak resident set is the program's own
                                    // (not with kill_after_us: the kill
                                    // would reach the launcher only)
};

// What a run gave.
struct Outcome {
  std::string out;        // standard output
  std::string err;        // standard error, with capture_err
  int status = -1;        // exit status; -1 when ended by a signal
  int signal = 0;         // the signal that ended it, else 0
  long peak_rss_kb = 0;   // peak resident set (ru_maxrss); without
                          // own_rss never below the test process's size
  long parent_rss_kb = 0; // that size, for reading the figure (0 with
                          // own_rss: the figure is the program's own)
  double seconds = 0;     // wall time from start to exit
};

// A started run: its process and the read ends of its output.
struct Child {
  pid_t pid = -1;
  int out_fd = -1;
  int err_fd = -1;
  double started = 0;
  long kill_after_us = -1;
  long parent_rss_kb = 0;
  std::string rss_path;  // where rss_launch leaves the peak, if used
};

// The sanitizer runtimes' variables of this process, with defaults that make
// a report exit with kSanitizerStatus (so that it never passes for an
// expected status).
std::vector<std::string> sanitizer_environment();

// |env| with |entry| ("NAME=value") replacing any entry of the same name.
void set_entry(std::vector<std::string>* env, const std::string& entry);

// Starts |launch|.
Child start(const Launch& launch);

// Reads the children's output until all have closed it (killing each one
// when its delay is up) and reaps them.
std::vector<Outcome> finish(std::vector<Child>* children);

// Starts |launch| and waits for it.
Outcome run(const Launch& launch);

// The resident set of this process in KB.
long own_rss_kb();

// Seconds on a monotonic clock.
double now_seconds();

}  // namespace cgi_run

#endif  // KORVADEX_TESTS_SUPPORT_CGI_RUN_H_
