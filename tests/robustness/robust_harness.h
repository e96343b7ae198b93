// Harness of the robustness tests: temporary installations, the programs
// run as a web server runs them but under the test's control (environment,
// standard input, resource limits, a SIGKILL after a delay, a start gate
// shared by several runs, a wrapper such as valgrind), and snapshots of the
// map directory to prove that nothing changed on disk.
#ifndef KORVADEX_TESTS_ROBUSTNESS_ROBUST_HARNESS_H_
#define KORVADEX_TESTS_ROBUSTNESS_ROBUST_HARNESS_H_

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "test_files.h"

namespace robust {

using test_files::read_file;
using test_files::remove_tree;
using test_files::write_file;

// Exit status of a program stopped by a sanitizer report.
constexpr int kSanitizerStatus = 86;
// Exit status valgrind gives a run with an error or a counted leak.
constexpr int kValgrindStatus = 99;
// The map the tests work on, as its file in the map directory.
constexpr const char kMapName[] = "plan";
constexpr const char kMapFile[] = "plan.csv";
// The version line every generated map begins with.
constexpr const char kVersionLine[] = "korvadex v1.1,";
// The line end the editor writes.
constexpr const char kCrLf[] = "\r\n";

// True when the programs were built with the sanitizers (no valgrind, no
// address space limit then).
bool sanitized_build();

// The viewer and the editor of this build.
std::string viewer_path();
std::string editor_path();

// Joins |lines| with CR LF after each, as the editor writes a map.
std::string crlf_lines(const std::vector<std::string>& lines);

using test_files::url_encode;

// A form body from name/value pairs, values URL-encoded.
std::string form_body(const std::vector<std::pair<std::string, std::string>>& fields);

// A temporary installation under /tmp/korvadex-robust-XXXXXX; removed by
// its destructor.
struct Installation : test_files::Installation {
  Installation();
  // The path of map file |name| in the map directory.
  std::string map(const std::string& name = kMapFile) const;
};

// The environment of a run: the installation key, the sanitizer options
// (a report exits with kSanitizerStatus) and a plain PATH.
std::vector<std::string> base_environment(const Installation& installation);

// One run of a program.
struct Launch {
  std::string program;              // absolute path
  std::vector<std::string> args;    // without the program name
  std::vector<std::string> env;     // the whole environment
  std::string stdin_path;           // empty: /dev/null
  long fsize_limit = -1;            // RLIMIT_FSIZE in bytes, SIGXFSZ ignored
  long address_limit = -1;          // RLIMIT_AS in bytes
  long kill_after_us = -1;          // SIGKILL this long after the start
  int gate_fd = -1;                 // the child waits for EOF here before exec
  int gate_write_fd = -1;           // the gate's write end, closed in the child
  std::vector<std::string> prefix;  // a wrapper and its options (valgrind)
  bool own_rss = false;             // run through robust_launch, so that the
                                    // peak resident set is the program's own
                                    // (not with kill_after_us: the kill
                                    // would reach the launcher only)
};

// What a run gave.
struct Outcome {
  std::string out;        // standard output
  int status = -1;        // exit status; -1 when ended by a signal
  int signal = 0;         // the signal that ended it, else 0
  long peak_rss_kb = 0;   // peak resident set (ru_maxrss); without
                          // own_rss never below the test process's size
  long parent_rss_kb = 0; // that size, for reading the figure (0 with
                          // own_rss: the figure is the program's own)
  double seconds = 0;     // wall time from start to exit
};

// A started run: its process and the read end of its standard output.
struct Child {
  pid_t pid = -1;
  int out_fd = -1;
  double started = 0;
  long kill_after_us = -1;
  long parent_rss_kb = 0;
  std::string rss_path;  // where robust_launch leaves the peak, if used
};

// Starts |launch|; the child's standard error goes to /dev/null.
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

// A file of the map directory: its size and a 64-bit FNV-1a hash.
struct FileMark {
  uint64_t size = 0;
  uint64_t hash = 0;
  bool operator==(const FileMark& other) const {
    return size == other.size && hash == other.hash;
  }
};

// The files below |dir| (relative names) with their marks; read in small
// pieces so that a file of any size costs no memory.
using Snapshot = std::map<std::string, FileMark>;
Snapshot snapshot(const std::string& dir);

// A printable list of what differs between two snapshots.
std::string snapshot_difference(const Snapshot& before, const Snapshot& after);

// The names in |dir| that are left-over temporary files of a map write
// (".<name>.csv.XXXXXX").
std::vector<std::string> temporary_files(const std::string& dir);

}  // namespace robust

#endif  // KORVADEX_TESTS_ROBUSTNESS_ROBUST_HARNESS_H_
