// Test harness of the editor: a temporary installation (installation key,
// installation directory with its configuration, map directory), running
// the built korvadexed with a controlled environment, the query words as
// arguments and a posted body on standard input, and golden case files.
#ifndef KORVADEX_TESTS_EDITOR_EDITOR_HARNESS_H_
#define KORVADEX_TESTS_EDITOR_EDITOR_HARNESS_H_

#include <map>
#include <string>
#include <vector>

#include "test_files.h"

namespace editor_harness {

using test_files::read_file;
using test_files::write_file;

// Where the map directory's path stands in golden texts.
constexpr const char kMapsPlaceholder[] = "@MAPS@";

// A temporary installation under /tmp/korvadexed-test-XXXXXX; removed by
// its destructor.
struct Installation : test_files::Installation {
  Installation();
  // The files of the map directory and their contents.
  std::map<std::string, std::string> map_files() const;
};

// One run of the editor.
struct Run {
  std::vector<std::string> args;  // query words
  std::vector<std::string> env;   // extra NAME=value entries
  bool has_body = false;          // CONTENT_LENGTH set to the body's length
  std::string body;
  long file_size_limit = -1;      // RLIMIT_FSIZE for the run, -1: none
};

// What a run gave.
struct Result {
  std::string out;
  int status = -1;  // exit status, -1 when it did not exit normally
};

// Runs the editor of this build in |installation| with |run|.
Result run_editor(const Installation& installation, const Run& run);

// A golden case file: the request, the installation's files and the
// exact response and map directory afterwards.
//
// Sections start with a line "--- KIND [NAME] [flags]"; lines before the
// first are comments.  Kinds: "args" (one word a line), "env" (NAME=value
// a line), "config" (lines added to KORVADEX.cfg; a line "configdir X"
// replaces the map directory), "limit" ("fsize N"), "body" (its lines
// joined without line ends unless flagged "raw"), "file NAME" (a map
// directory file before the run), "status", "stdout", "after NAME" (the
// file afterwards), "absent NAME" (no such file afterwards).  Flags:
// "crlf" turns every line end into CR LF, "noeol" drops the last line end.
// Input files without an "after" section must be unchanged, and the map
// directory may hold no other file afterwards.
struct Section {
  std::string kind;
  std::string name;
  std::vector<std::string> flags;
  std::string content;  // raw lines, line ends included
};
struct GoldenCase {
  std::string comment;
  std::vector<Section> sections;
};

// Parses a golden case file.
GoldenCase parse_case(const std::string& text);

// Writes a golden case back in its file form.
std::string format_case(const GoldenCase& golden);

// The content of a section with its flags applied.
std::string section_bytes(const Section& section);

// Turns |bytes| into a section content and flags that give it back.
void set_section_bytes(Section* section, const std::string& bytes);

// Replaces every occurrence of |from| in |text| by |to|.
std::string replace_all(std::string text, const std::string& from,
                        const std::string& to);

using test_files::url_encode;

}  // namespace editor_harness

#endif  // KORVADEX_TESTS_EDITOR_EDITOR_HARNESS_H_
