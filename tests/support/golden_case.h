// Golden case files of the whole-program tests of both programs: one file
// holds a request (words, environment, configuration, posted body, map
// files) and what the run must give.  Each case states what it is about:
// the exit status, the saved files, the page message, hidden fields of the
// editor's Results form, lines that must appear in order, or the exact
// whole page (kept for a handful of representative pages).
//
// A section starts with a line "--- KIND [NAME] [FLAGS]"; the lines before
// the first section are the case's comment.
//
// Request sections:
//   args           the words, one a line
//   env            "NAME=value" lines; each replaces a base entry of that name;
//                  "-NAME" removes it (CONTENT_LENGTH of a body, too)
//   config         the whole KORVADEX.cfg (default "configdir @MAPS@")
//   limit          "fsize N": RLIMIT_FSIZE of the run in bytes
//   body           the posted body on standard input, CONTENT_LENGTH set to
//                  its length; its lines are joined without line ends
//                  unless flagged "raw"
//   file NAME      a file of the map directory before the run
// Expectation sections (a case needs "status" and one about the output):
//   status         the exit status
//   page           the exact whole standard output
//   message        the editor page's message, as the page writes it in
//                  var msg="..." (empty: no message)
//   field NAME     the value of hidden field NAME of the Results form, as
//                  the page writes it (one line)
//   nofield NAME   the Results form has no hidden field NAME
//   contains       whole lines of the output, in this order and one right
//                  after the other; a line "..." stands for any lines, and
//                  a line that begins or ends with "..." for a line with
//                  anything before or after that text
//   lacks          texts (one a line) that appear nowhere in the output
//   after NAME     the map directory file NAME after the run
//   absent NAME    no file NAME after the run
// Map directory files without an "after" or "absent" section must be
// unchanged, and the map directory may hold no other file afterwards.
//
// Flags: "crlf" turns every line end into CR LF, "noeol" drops the last
// line end, "raw" keeps the line ends of a body.
// Placeholders, replaced in every section and name: @MAPS@ (the map
// directory, without a final "/"), @ROOT@ (the installation's root), and
// those a test adds.
#ifndef KORVADEX_TESTS_SUPPORT_GOLDEN_CASE_H_
#define KORVADEX_TESTS_SUPPORT_GOLDEN_CASE_H_

#include <string>
#include <utility>
#include <vector>

#include "cgi_run.h"
#include "test_files.h"

namespace golden {

// Placeholder substitutions: each first replaced by its second.
using Substitutions = std::vector<std::pair<std::string, std::string>>;

// Replaces every placeholder of |subs| in |text|.
std::string substitute(std::string text, const Substitutions& subs);

// The lines of |content|, without their line ends.
std::vector<std::string> lines_of(const std::string& content);

// The case files of |dir| without their ".case" extension, sorted.
std::vector<std::string> list_cases(const std::string& dir);

// |name| with every character but letters and digits turned into "_", as
// a test name.
std::string test_name(std::string name);

// How a program is run for its cases.
struct Program {
  std::string path;               // the program of this build
  std::vector<std::string> env;   // entries added to the base environment
  Substitutions subs;             // placeholders beyond @MAPS@ and @ROOT@
  bool capture_err = false;       // capture standard error in the outcome
};

// Runs case file |path| with |program| in |installation| and checks every
// expectation of the case (with gtest).  With KORVADEX_UPDATE_GOLDEN set
// it rewrites the expectations from the run instead.  Returns the run's
// outcome for checks of the caller's own.
cgi_run::Outcome check_case_file(const std::string& path, const Program& program,
                                 const test_files::Installation& installation);

}  // namespace golden

#endif  // KORVADEX_TESTS_SUPPORT_GOLDEN_CASE_H_
