// Test harness of the viewer: temporary installations, running the built
// program with a controlled environment, golden case files, and a private
// snmpd on 127.0.0.1 with fixed values.
#ifndef KORVADEX_TESTS_VIEWER_HARNESS_H_
#define KORVADEX_TESTS_VIEWER_HARNESS_H_

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "test_files.h"

namespace harness {

using test_files::read_file;
using test_files::remove_tree;
using test_files::write_file;

// Placeholder substitutions applied to every part of a golden case.
using Substitutions = std::vector<std::pair<std::string, std::string>>;

// Creates a fresh directory under /tmp; returns its path (empty on error).
std::string make_temp_dir();

// Replaces every placeholder of |subs| in |text|.
std::string substitute(std::string text, const Substitutions& subs);

// What a run of a program gave.
struct RunResult {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or -1 when it did not exit normally
};

// Runs |program| with |args| (without the program name) and exactly the
// environment |env| ("NAME=value" entries); stdin is /dev/null.
RunResult run_program(const std::string& program,
                      const std::vector<std::string>& args,
                      const std::vector<std::string>& env);

// Environment entries taken from this process into every run: the
// sanitizer runtimes' options, and the choice of the sequential SNMP path
// (so the whole suite can run on either path).
std::vector<std::string> passed_through_environment();

// A golden case: an installation, a request, and the exact response.
struct GoldenFile {
  std::string name;
  std::string content;
};
struct GoldenCase {
  std::vector<std::string> args;
  std::vector<std::string> env;  // added to (or replacing) the base ones
  bool has_config = false;
  std::string config;
  std::vector<GoldenFile> files;  // map directory files
  int status = 0;
  std::string expected;
};

// Parses a golden case file.  Sections start with a line "--- NAME [flags]":
// "args" (one word a line), "env" (NAME=value a line), "config" (the
// KORVADEX.cfg), "file NAME" (a map directory file), "status", "stdout".
// Flags: "crlf" turns every line end into CR LF, "noeol" drops the last
// line end.  Lines before the first section are comments.
bool parse_golden_case(const std::string& text, GoldenCase* golden,
                       std::string* error);

// A temporary installation under /tmp/korvadex-viewer-XXXXXX; removed by
// its destructor.
struct Installation : test_files::Installation {
  Installation();
};

// Gives |inst| a configuration file holding |config| (@MAPDIR@ replaced);
// false when the installation could not be made.
bool make_installation(const std::string& config, Installation* inst);

// Runs the viewer |program| on |golden| in installation |inst| with the base
// environment |base_env| and the substitutions |subs| (to which @ROOT@ and
// @MAPDIR@ are added).  |expected| receives the substituted expectation.
RunResult run_golden_case(const std::string& program, const GoldenCase& golden,
                          const Installation& inst,
                          std::vector<std::string> base_env,
                          Substitutions subs, std::string* expected);

// A UDP port on 127.0.0.1 that was free a moment ago.
int free_udp_port();

// Opens a UDP socket on 127.0.0.1 that never answers; |port| gets its port.
// Returns the descriptor (close it when done) or -1.
int open_silent_socket(int* port);

// A private snmpd serving fixed values under kTestSubtree.
struct Agent {
  pid_t pid = -1;
  int port = 0;
  std::string dir;  // its configuration, pass script and persistent dir
};

// The enterprise subtree the private agent serves.
constexpr const char kTestSubtree[] = "1.3.6.1.4.1.99999";

// Starts snmpd in the foreground on 127.0.0.1 at a free high port with a
// configuration in a new temporary directory; waits until it listens.
bool start_agent(Agent* agent);

// Stops the agent by its process id and removes its directory.
void stop_agent(Agent* agent);

}  // namespace harness

#endif  // KORVADEX_TESTS_VIEWER_HARNESS_H_
