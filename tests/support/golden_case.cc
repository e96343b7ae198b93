// Golden case files: parsing, running and checking.
#include "golden_case.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

namespace golden {

namespace {

// The line that starts a section.
constexpr const char kSectionMark[] = "--- ";
// The extension of case files.
constexpr const char kCaseExtension[] = ".case";
// What the editor keeps in the map directory besides the maps.
constexpr const char kEditorLockFile[] = ".korvadex.lock";
constexpr const char kEditorHistoryFolder[] = ".history";
// Set to rewrite the expectations of the case files from the runs.
constexpr const char kUpdateVariable[] = "KORVADEX_UPDATE_GOLDEN";
// The placeholders every case has.
constexpr const char kMapsPlaceholder[] = "@MAPS@";
// Before a run both placeholders become the installation's paths; when expectations are rewritten
// the paths are turned back into them.
constexpr const char kRootPlaceholder[] = "@ROOT@";
// The configuration of a case without a "config" section.
constexpr const char kDefaultConfig[] = "configdir @MAPS@\n";
// The editor page's message line, around the message.
constexpr const char kMessageStart[] = "var msg=\"";
// A line counts as the message line only when it both starts with kMessageStart and ends with
// kMessageEnd.
constexpr const char kMessageEnd[] = "\";";
// The Results form and its hidden fields, around name and value.
constexpr const char kResultsStart[] = "<form name=\"Results\"";
constexpr const char kFormEnd[] = "</form>";
// A field line is kFieldStart, the name, kFieldMiddle, the value and kFieldEnd, so a line such as
// <input type="hidden" name="a" value="b"> gives the field a with the value b.
constexpr const char kFieldStart[] = "<input type=\"hidden\" name=\"";
constexpr const char kFieldMiddle[] = "\" value=\"";
constexpr const char kFieldEnd[] = "\">";
// A line of a "contains" section that stands for any lines.
constexpr const char kAnyLines[] = "...";
// The section kinds that take a name.
constexpr const char* kNamedKinds[] = {"file", "after", "absent", "field", "nofield"};
// The expectation kinds a case needs one of, besides "status".
constexpr const char* kOutputKinds[] = {"page", "message", "field", "nofield", "contains", "lacks"};

// One section of a case file.
struct Section {
  // The first word after the mark; the second word is the name only for kinds in kNamedKinds, and
  // every further word is a flag.
  std::string kind;
  std::string name;
  std::vector<std::string> flags;
  std::string content;  // raw lines, line ends included
};

// A parsed case file; formatting it gives the file back byte for byte.
struct Case {
  // Everything before the first section mark.
  std::string comment;
  std::vector<Section> sections;
};

bool has_flag(const Section& section, const std::string& flag) {
  return std::find(section.flags.begin(), section.flags.end(), flag) != section.flags.end();
}

// Parses a case file.
Case parse_case(const std::string& text) {
  Case golden;
  std::istringstream in(text);
  std::string line;
  Section* current = nullptr;
  while (std::getline(in, line)) {
    // True when getline stopped at a line end rather than at the end of the text, so a last line
    // without a line end gets none added and formatting gives the bytes back.
    const bool ended = !in.eof();
    if (line.rfind(kSectionMark, 0) == 0) {
      // The size minus one is the mark's length without its terminating NUL, so the words start
      // right after "--- ".
      std::istringstream words(line.substr(sizeof kSectionMark - 1));
      Section section;
      words >> section.kind;
      if (std::find(std::begin(kNamedKinds), std::end(kNamedKinds), section.kind) !=
          std::end(kNamedKinds)) {
        words >> section.name;
      }
      std::string flag;
      while (words >> flag) section.flags.push_back(flag);
      golden.sections.push_back(section);
      // The pointer is taken again after each push_back, so it never refers into storage the
      // vector has since moved.
      current = &golden.sections.back();
      continue;
    }
    std::string& target = current ? current->content : golden.comment;
    target += line;
    if (ended) target += "\n";
  }
  return golden;
}

// Writes a case back in its file form.
std::string format_case(const Case& golden) {
  std::string text = golden.comment;
  for (const Section& section : golden.sections) {
    text += kSectionMark + section.kind;
    if (!section.name.empty()) text += " " + section.name;
    for (const std::string& flag : section.flags) text += " " + flag;
    text += "\n" + section.content;
  }
  return text;
}

// The content of a section with its flags applied.
std::string section_bytes(const Section& section) {
  std::string bytes = section.content;
  // noeol is applied before crlf: "a\nb\n" with both flags gives "a\r\nb".
  if (has_flag(section, "noeol") && !bytes.empty() && bytes.back() == '\n') bytes.pop_back();
  if (has_flag(section, "crlf")) bytes = substitute(bytes, {{"\n", "\r\n"}});
  return bytes;
}

// The content of a one-line section without its line end.
std::string one_line(const std::string& bytes) {
  // Only one final line end is removed.
  return !bytes.empty() && bytes.back() == '\n' ? bytes.substr(0, bytes.size() - 1) : bytes;
}

// Gives |section| the content and flags that give back |bytes|.
void set_section_bytes(Section* section, const std::string& bytes) {
  section->flags.clear();
  std::string content = bytes;
  // crlf is chosen only when the bytes hold at least one CR LF, no lone CR, and every LF has a CR
  // before it: "a\r\nb\n" expands back to "a\r\nb\r\n", which differs, so it is kept as it is with
  // no flag.
  const std::string lf_only = substitute(bytes, {{"\r\n", "\n"}});
  if (lf_only.find('\r') == std::string::npos && bytes.find("\r\n") != std::string::npos &&
      substitute(lf_only, {{"\n", "\r\n"}}) == bytes) {
    section->flags.push_back("crlf");
    content = lf_only;
  }
  // Content without a final line end is given one and marked noeol, which section_bytes removes
  // again; empty bytes get no flags and stay empty.
  if (!content.empty() && content.back() != '\n') {
    section->flags.push_back("noeol");
    content += "\n";
  }
  section->content = content;
}

// The page's message; false when the page has none.
bool page_message(const std::string& out, std::string* message) {
  for (const std::string& line : lines_of(out)) {
    const size_t end_size = sizeof kMessageEnd - 1;
    // The length check keeps start and end from overlapping: the shortest line that counts, var
    // msg="";, gives an empty message.
    if (line.rfind(kMessageStart, 0) == 0 && line.size() >= sizeof kMessageStart - 1 + end_size &&
        line.compare(line.size() - end_size, end_size, kMessageEnd) == 0) {
      *message = line.substr(sizeof kMessageStart - 1,
                             line.size() - (sizeof kMessageStart - 1) - end_size);
      return true;
    }
  }
  return false;
}

// The hidden fields of the page's Results form, by name, as written.
std::map<std::string, std::string> results_fields(const std::string& out) {
  std::map<std::string, std::string> fields;
  bool inside = false;
  for (const std::string& line : lines_of(out)) {
    // Field lines count only from the Results form's first line up to the first line starting with
    // kFormEnd after it.
    if (line.rfind(kResultsStart, 0) == 0) inside = true;
    if (!inside) continue;
    if (line.rfind(kFormEnd, 0) == 0) break;
    if (line.rfind(kFieldStart, 0) != 0) continue;
    const size_t name_at = sizeof kFieldStart - 1;
    const size_t middle = line.find(kFieldMiddle, name_at);
    const size_t value_at = middle + sizeof kFieldMiddle - 1;
    const size_t end_size = sizeof kFieldEnd - 1;
    // The npos test comes first, so value_at, meaningless when no kFieldMiddle is found, is never
    // used then; the value is whatever lies between kFieldMiddle and the line's last end_size
    // characters.
    if (middle == std::string::npos || line.size() < value_at + end_size) continue;
    // A name that comes twice keeps its last value.
    fields[line.substr(name_at, middle - name_at)] =
        line.substr(value_at, line.size() - value_at - end_size);
  }
  return fields;
}

// True when |line| matches |pattern|: equal, or holding the pattern's text
// where the pattern begins or ends with kAnyLines.
bool line_matches(const std::string& line, std::string pattern) {
  const std::string any = kAnyLines;
  // A pattern must be longer than kAnyLines to be open at an end, so "..." alone matches only
  // itself; "...foo" matches a line ending in foo, and "...foo..." one holding foo anywhere.
  const bool open_start = pattern.size() > any.size() && pattern.compare(0, any.size(), any) == 0;
  if (open_start) pattern.erase(0, any.size());
  const bool open_end = pattern.size() > any.size() &&
                        pattern.compare(pattern.size() - any.size(), any.size(), any) == 0;
  if (open_end) pattern.erase(pattern.size() - any.size());
  if (line.size() < pattern.size()) return false;
  if (open_start && open_end) return line.find(pattern) != std::string::npos;
  if (open_start) return line.compare(line.size() - pattern.size(), pattern.size(), pattern) == 0;
  if (open_end) return line.compare(0, pattern.size(), pattern) == 0;
  return line == pattern;
}

// The blocks of |expected| (runs of lines separated by kAnyLines) that
// |out| lacks, each searched for after the one before.
std::string missing_blocks(const std::string& expected, const std::string& out) {
  const std::vector<std::string> lines = lines_of(out);
  std::vector<std::vector<std::string>> blocks(1);
  for (const std::string& line : lines_of(expected)) {
    // A leading, trailing or doubled kAnyLines gives an empty block, which std::search finds at
    // once, so an empty block is never missing.
    if (line == kAnyLines) {
      blocks.emplace_back();
    } else {
      blocks.back().push_back(line);
    }
  }
  std::string missing;
  auto at = lines.begin();
  for (const std::vector<std::string>& block : blocks) {
    // The search starts where the previous found block ended, so the blocks must appear in order
    // without overlapping.
    const auto found = std::search(at, lines.end(), block.begin(), block.end(), line_matches);
    if (found == lines.end() && !block.empty()) {
      // A missing block is listed with a kAnyLines line after it, and the search position stays
      // put, so the next block is still searched from the same place.
      for (const std::string& line : block) missing += line + "\n";
      missing += std::string(kAnyLines) + "\n";
    } else {
      at = found + block.size();
    }
  }
  return missing;
}

// Rewrites the expectations of |golden| from a run and writes it to |path|.
void update_case(const std::string& path, Case golden, const cgi_run::Outcome& outcome,
                 const std::map<std::string, std::string>& inputs,
                 const std::map<std::string, std::string>& files, const Substitutions& back) {
  // after and absent sections are dropped and built again from the run; every other section keeps
  // its place, and its content changes only where the run gives a new one.
  std::vector<Section> kept;
  const std::map<std::string, std::string> fields = results_fields(outcome.out);
  for (Section section : golden.sections) {
    if (section.kind == "after" || section.kind == "absent") continue;
    // A program ended by a signal has status -1, which is written as such.
    if (section.kind == "status") section.content = std::to_string(outcome.status) + "\n";
    if (section.kind == "page") set_section_bytes(&section, substitute(outcome.out, back));
    std::string message;
    // A message or field the page lacks leaves the section's old content in place.
    if (section.kind == "message" && page_message(outcome.out, &message)) {
      section.content = substitute(message, back) + "\n";
    }
    if (section.kind == "field" && fields.count(section.name)) {
      section.content = substitute(fields.at(section.name), back) + "\n";
    }
    kept.push_back(section);
  }
  for (const auto& [name, content] : files) {
    const auto input = inputs.find(name);
    // An after section is written only for a file that is new or whose content differs from its
    // input.
    if (input != inputs.end() && input->second == content) continue;
    Section after;
    after.kind = "after";
    after.name = substitute(name, back);
    set_section_bytes(&after, substitute(content, back));
    kept.push_back(after);
  }
  for (const auto& [name, content] : inputs) {
    if (files.count(name) == 0) kept.push_back({"absent", substitute(name, back), {}, ""});
  }
  golden.sections = kept;
  // Names and contents had the installation paths turned back into placeholders, so the file holds
  // no path of this run.
  test_files::write_file(path, format_case(golden));
}

}  // namespace

std::vector<std::string> lines_of(const std::string& content) {
  std::vector<std::string> lines;
  std::istringstream in(content);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

std::string substitute(std::string text, const Substitutions& subs) {
  for (const auto& [from, to] : subs) {
    // An empty pattern would match at every position, so it is skipped.
    if (from.empty()) continue;
    size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
      text.replace(at, from.size(), to);
      // The search resumes after the replacement, so text inside it is not replaced again: with a
      // to aa, "a" becomes "aa". Pairs apply in order, each to the previous one's result.
      at += to.size();
    }
  }
  return text;
}

std::vector<std::string> list_cases(const std::string& dir) {
  std::vector<std::string> names;
  const std::string extension = kCaseExtension;
  for (const std::string& name : test_files::directory_names(dir)) {
    // The name must be longer than the extension, so a file named only ".case" is left out; the
    // names are returned without it and sorted.
    if (name.size() > extension.size() &&
        name.compare(name.size() - extension.size(), extension.size(), extension) == 0) {
      names.push_back(name.substr(0, name.size() - extension.size()));
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string test_name(std::string name) {
  for (char& c : name) {
    // For example "new-map.v2" becomes "new_map_v2".
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

cgi_run::Outcome check_case_file(const std::string& path, const Program& program,
                                 const test_files::Installation& installation) {
  const Case golden = parse_case(test_files::read_file(path));
  // The program's own substitutions come before the two placeholders.
  Substitutions subs = program.subs;
  subs.push_back({kMapsPlaceholder, installation.maps});
  subs.push_back({kRootPlaceholder, installation.root});

  cgi_run::Launch launch;
  launch.program = program.path;
  launch.capture_err = program.capture_err;
  launch.env = cgi_run::sanitizer_environment();
  launch.env.push_back("KORVADEX_REGISTRY=" + installation.registry);
  // Environment order: sanitizer variables, the registry, then the program's entries, each
  // replacing one of the same name; the case's own entries come last.
  for (const std::string& entry : program.env) cgi_run::set_entry(&launch.env, entry);
  std::string config = kDefaultConfig;
  std::map<std::string, std::string> inputs;
  std::vector<std::string> case_env;  // applied last: it replaces any entry
  bool has_status = false;
  bool has_output_expectation = false;
  for (const Section& section : golden.sections) {
    const std::string bytes = substitute(section_bytes(section), subs);
    if (section.kind == "args") {
      launch.args = lines_of(bytes);
    } else if (section.kind == "env") {
      case_env = lines_of(bytes);
    } else if (section.kind == "config") {
      config = bytes;
    } else if (section.kind == "limit") {
      std::istringstream words(bytes);
      std::string what;
      // From "fsize 1000" the limit becomes 1000 bytes; the number is read into fsize_limit
      // whatever the word is, and only the word is checked.
      words >> what >> launch.fsize_limit;
      EXPECT_EQ("fsize", what) << "unknown limit";
    } else if (section.kind == "body") {
      launch.has_stdin_text = true;
      // Without raw every line end is removed, so a body can be split over lines: "a=1&\nb=2\n" is
      // sent as "a=1&b=2" with CONTENT_LENGTH=7.
      launch.stdin_text = has_flag(section, "raw") ? bytes : substitute(bytes, {{"\n", ""}});
      launch.env.push_back("CONTENT_LENGTH=" + std::to_string(launch.stdin_text.size()));
    } else if (section.kind == "file") {
      const std::string name = substitute(section.name, subs);
      // The written files are remembered as the map directory's expected starting content.
      inputs[name] = bytes;
      EXPECT_TRUE(test_files::write_file(installation.maps + "/" + name, bytes)) << name;
    } else if (section.kind == "status") {
      has_status = true;
    } else if (std::find(std::begin(kOutputKinds), std::end(kOutputKinds), section.kind) !=
               std::end(kOutputKinds)) {
      has_output_expectation = true;
    } else if (section.kind != "after" && section.kind != "absent") {
      ADD_FAILURE() << "unknown section " << section.kind;
    }
  }
  for (const std::string& entry : case_env) {
    // Every entry with that name is removed, not just the first.
    if (!entry.empty() && entry[0] == '-') {  // "-NAME": no such variable
      const std::string name = entry.substr(1) + "=";
      launch.env.erase(std::remove_if(launch.env.begin(), launch.env.end(),
                                      [&](const std::string& e) {
                                        return e.compare(0, name.size(), name) == 0;
                                      }),
                       launch.env.end());
    } else {
      cgi_run::set_entry(&launch.env, entry);
    }
  }
  EXPECT_TRUE(has_status && has_output_expectation)
      << "a case needs a status and an expectation about the output";
  // The configuration is written into the installation before the run so the program reads it.
  EXPECT_TRUE(
      test_files::write_file(installation.install + "/KORVADEX.cfg", substitute(config, subs)));

  const cgi_run::Outcome outcome = cgi_run::run(launch);
  std::map<std::string, std::string> files = test_files::directory_files(installation.maps);
  // The editor's lock file and history folder are not map files; the
  // editor's own tests look into them.
  files.erase(kEditorLockFile);
  files.erase(kEditorHistoryFolder);
  // In update mode the case file is rewritten from the run and no expectation is checked.
  if (std::getenv(kUpdateVariable) != nullptr) {
    update_case(path, golden, outcome, inputs, files,
                {{installation.maps, kMapsPlaceholder}, {installation.root, kRootPlaceholder}});
    return outcome;
  }

  // The expected directory starts as the input files; after sections set a file's content, absent
  // sections remove it, and the whole directory is then compared, so any unexpected file fails.
  std::map<std::string, std::string> expected_files = inputs;
  const std::map<std::string, std::string> fields = results_fields(outcome.out);
  for (const Section& section : golden.sections) {
    const std::string bytes = substitute(section_bytes(section), subs);
    const std::string name = substitute(section.name, subs);
    if (section.kind == "status") {
      // The status text is read with atoi; a program ended by a signal has status -1.
      EXPECT_EQ(std::atoi(bytes.c_str()), outcome.status) << "exit status";
    } else if (section.kind == "page") {
      // The page is compared byte for byte with its flags applied.
      EXPECT_EQ(bytes, outcome.out);
    } else if (section.kind == "message") {
      std::string message;
      EXPECT_TRUE(page_message(outcome.out, &message)) << "no page message in\n" << outcome.out;
      EXPECT_EQ(one_line(bytes), message) << "page message";
    } else if (section.kind == "field") {
      const auto found = fields.find(name);
      EXPECT_TRUE(found != fields.end()) << "no field " << name << " in\n" << outcome.out;
      if (found != fields.end()) {
        EXPECT_EQ(one_line(bytes), found->second) << "field " << name;
      }
    } else if (section.kind == "nofield") {
      EXPECT_EQ(0u, fields.count(name)) << "field " << name << " is there";
    } else if (section.kind == "contains") {
      EXPECT_EQ("", missing_blocks(bytes, outcome.out))
          << "missing, in order, from\n" << outcome.out;
    } else if (section.kind == "lacks") {
      for (const std::string& unwanted : lines_of(bytes)) {
        // Each lacks line is a plain substring, with no kAnyLines patterns.
        EXPECT_EQ(std::string::npos, outcome.out.find(unwanted)) << "the output holds " << unwanted;
      }
    } else if (section.kind == "after") {
      expected_files[name] = bytes;
    } else if (section.kind == "absent") {
      expected_files.erase(name);
    }
  }
  EXPECT_EQ(expected_files, files) << "map directory";
  return outcome;
}

}  // namespace golden
