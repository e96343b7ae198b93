/*
 * Runs the built editor as a child process inside a temporary installation and converts golden
 * case files between text and sections. run_editor writes the body to a file used as standard
 * input, builds the child's whole environment from scratch, collects standard output through a
 * pipe and returns it with the exit status. parse_case and format_case go between file text and
 * sections, and section_bytes and set_section_bytes go between a section's stored lines and the
 * exact bytes, using the "crlf" and "noeol" flags so each direction gives the other back.
 */
#include "tests/editor/editor_harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace editor_harness {

namespace {

// Variables the sanitizer runtimes read, passed on to the program.
constexpr const char* kPassedVariables[] = {"ASAN_OPTIONS", "UBSAN_OPTIONS",
                                            "LSAN_OPTIONS"};
// Exit status of a program stopped by a sanitizer report.
constexpr const char* kSanitizerExit[] = {"ASAN_OPTIONS=exitcode=86",
                                          "UBSAN_OPTIONS=halt_on_error=1:exitcode=86"};
// Where the temporary installations are made.
constexpr const char kTempPrefix[] = "/tmp/korvadexed-test-XXXXXX";

bool has_flag(const Section& section, const std::string& flag) {
  for (const std::string& f : section.flags) {
    if (f == flag) return true;
  }
  return false;
}

}  // namespace

Installation::Installation() : test_files::Installation(kTempPrefix) {}

// Returns an empty map when the directory cannot be opened; entries are keyed by name, so the map
// comes out sorted.
std::map<std::string, std::string> Installation::map_files() const {
  std::map<std::string, std::string> files;
  DIR* dir = opendir(maps.c_str());
  if (dir == nullptr) return files;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    files[name] = read_file(maps + "/" + name);
  }
  closedir(dir);
  return files;
}

Result run_editor(const Installation& installation, const Run& run) {
  Result result;
  // The body file is written on every run, so standard input is always a readable file;
  // CONTENT_LENGTH is only set when has_body is true.
  std::string body_path = installation.root + "/body";
  write_file(body_path, run.body);
  // The child inherits nothing from this process: only the registry, the sanitizer variables and
  // the case's entries reach it.
  std::vector<std::string> env = {"KORVADEX_REGISTRY=" + installation.registry};
  if (run.has_body) env.push_back("CONTENT_LENGTH=" + std::to_string(run.body.size()));
  for (const char* name : kPassedVariables) {
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  }
  // A sanitizer report must not pass for an expected exit status 1.
  if (std::getenv("ASAN_OPTIONS") == nullptr) env.push_back(kSanitizerExit[0]);
  if (std::getenv("UBSAN_OPTIONS") == nullptr) env.push_back(kSanitizerExit[1]);
  for (const std::string& entry : run.env) {
    // A case's entry replaces a base entry of the same name.
    const std::string name = entry.substr(0, entry.find('=') + 1);
    for (auto it = env.begin(); it != env.end();) {
      // erase returns the next element, so the loop skips the increment after removing. Every
      // earlier entry starting with the name and "=" goes; an entry without "=" gives an empty
      // name, which matches and removes every earlier entry.
      it = it->compare(0, name.size(), name) == 0 ? env.erase(it) : it + 1;
    }
    env.push_back(entry);
  }
  std::vector<char*> envp;
  // The pointers point into env's strings, so env must not change until execve; the null entry
  // ends the array.
  for (std::string& entry : env) envp.push_back(&entry[0]);
  envp.push_back(nullptr);
  std::vector<std::string> args = run.args;
  std::string program = KORVADEXED_PATH;
  std::vector<char*> argv = {&program[0]};
  for (std::string& arg : args) argv.push_back(&arg[0]);
  argv.push_back(nullptr);

  // Standard output is a pipe, so a file size limit touches only the map.
  int out_pipe[2];
  // On pipe failure the result stays empty with status -1.
  if (pipe(out_pipe) != 0) return result;
  pid_t pid = fork();
  if (pid == 0) {
    int in = open(body_path.c_str(), O_RDONLY);
    int null_fd = open("/dev/null", O_WRONLY);
    dup2(in, 0);
    dup2(out_pipe[1], 1);
    dup2(null_fd, 2);
    close(out_pipe[0]);
    if (run.file_size_limit >= 0) {
      // Ignoring SIGXFSZ makes a write beyond the limit fail with EFBIG instead of killing the
      // editor, so its handling of a failed write is what gets checked.
      std::signal(SIGXFSZ, SIG_IGN);
      struct rlimit limit;
      limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(run.file_size_limit);
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    execve(argv[0], argv.data(), envp.data());
    // _exit skips the atexit handlers and buffer flushes copied from the test process; 127 marks a
    // failed execve.
    _exit(127);
  }
  // Closing the write end here lets read see end of file once the child exits; otherwise the loop
  // would block forever.
  close(out_pipe[1]);
  char buffer[4096];
  ssize_t n;
  while ((n = read(out_pipe[0], buffer, sizeof buffer)) > 0) result.out.append(buffer, n);
  close(out_pipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

GoldenCase parse_case(const std::string& text) {
  GoldenCase golden;
  std::istringstream in(text);
  std::string line;
  Section* current = nullptr;
  while (std::getline(in, line)) {
    // getline sets eof only when the last line had no newline, so that line gets no "\n" and the
    // text is kept byte for byte.
    const bool ended = !in.eof();
    if (line.compare(0, 4, "--- ") == 0) {
      std::istringstream words(line.substr(4));
      Section section;
      words >> section.kind;
      // Only these kinds take a name; for others every word after the kind is a flag, e.g. "---
      // body raw" gives kind body and flag raw.
      if (section.kind == "file" || section.kind == "after" || section.kind == "absent") {
        words >> section.name;
      }
      std::string flag;
      while (words >> flag) section.flags.push_back(flag);
      golden.sections.push_back(section);
      // Taken again after each push_back, so a reallocation of sections never leaves it dangling.
      current = &golden.sections.back();
      continue;
    }
    // Lines before the first header collect in the comment.
    std::string& target = current ? current->content : golden.comment;
    target += line;
    if (ended) target += "\n";
  }
  return golden;
}

// Each section's content already holds its line ends, so joining headers and contents reproduces
// the text parse_case read.
std::string format_case(const GoldenCase& golden) {
  std::string text = golden.comment;
  for (const Section& section : golden.sections) {
    text += "--- " + section.kind;
    if (!section.name.empty()) text += " " + section.name;
    for (const std::string& flag : section.flags) text += " " + flag;
    text += "\n" + section.content;
  }
  return text;
}

std::string section_bytes(const Section& section) {
  std::string bytes = section.content;
  // The last "\n" is dropped before the CR LF turn, or a noeol section would end in a lone "\r".
  if (has_flag(section, "noeol") && !bytes.empty() && bytes.back() == '\n') bytes.pop_back();
  if (has_flag(section, "crlf")) bytes = replace_all(bytes, "\n", "\r\n");
  return bytes;
}

// Stale flags are cleared first. The crlf flag is only set when there is at least one CR LF, no CR
// outside one and no bare LF: "a\r\nb\n" gives "a\nb\n" back as "a\r\nb\r\n", unequal, so it stays
// raw. "a\r\nb" gets crlf and noeol with content "a\nb\n", which section_bytes turns back into
// "a\r\nb".
void set_section_bytes(Section* section, const std::string& bytes) {
  section->flags.clear();
  std::string content = bytes;
  const std::string lf_only = replace_all(bytes, "\r\n", "\n");
  if (lf_only.find('\r') == std::string::npos && bytes.find("\r\n") != std::string::npos &&
      replace_all(lf_only, "\n", "\r\n") == bytes) {
    section->flags.push_back("crlf");
    content = lf_only;
  }
  if (!content.empty() && content.back() != '\n') {
    section->flags.push_back("noeol");
    content += "\n";
  }
  section->content = content;
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  // An empty pattern would be found at every position, so the text comes back unchanged.
  if (from.empty()) return text;
  size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    // Searching on past the inserted text keeps a replacement that contains the pattern, as "\n"
    // to "\r\n", from being replaced again without end.
    at += to.size();
  }
  return text;
}

}  // namespace editor_harness
