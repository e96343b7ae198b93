// Harness of the robustness tests: the programs of this build and their
// environment (run through the shared CGI runner, cgi_run.h), map bodies
// and forms, and snapshots of the map directory to prove that nothing
// changed on disk.
#ifndef KORVADEX_TESTS_ROBUSTNESS_ROBUST_HARNESS_H_
#define KORVADEX_TESTS_ROBUSTNESS_ROBUST_HARNESS_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "cgi_run.h"
#include "test_files.h"

namespace robust {

using test_files::read_file;
using test_files::remove_tree;
using test_files::write_file;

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

// The path of map file |name| in the map directory of |installation|.
std::string map_path(const test_files::Installation& installation,
                     const std::string& name = kMapFile);

// The environment of a run: the installation key, the sanitizer options
// (a report exits with cgi_run::kSanitizerStatus) and a plain PATH.
std::vector<std::string> base_environment(const test_files::Installation& installation);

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
