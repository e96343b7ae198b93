// Fuzz target: one whole editor request.  The input holds a map file and,
// optionally, a posted form body (with its "cmd" command) and a page word:
//
//   MAP [ "\n--body--\n" BODY [ "\n--page--\n" PAGE ] ]
//
// An input that begins with "--nomap--\n" names no map (the new map file
// form; only "Fa" acts then) and holds no map file.  The request runs the
// editor's own entry point: intake, form body decoding, the working image
// merge, the command, its file action and the editor page (written to
// /dev/null).  Saves, new and copied files and deletions happen in a
// private map directory that is emptied before every input.
//
// Checked after each request: the document is complete; nothing but map
// files, the lock file and the history is left in the map directory (no
// temporary file of a save); the history holds only the map as it was; the
// map file is untouched unless the command saves ("Sa", "Pd") or deletes
// it ("Fd"), and only "Fa" and "Fc" add a file; every file the editor
// wrote is a whole map file: its version line first, CR LF after every
// line, exactly two empty lines of which the second ends the file, and no
// CR or LF inside a line unless the input map held a stray CR that the
// editor kept as it stood.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/cgi_frame.h"
#include "descriptors.h"
#include "installation.h"
#include "mapfile/map_file.h"

// The editor's entry point, renamed so the fuzzer can call it per input.
#include <memory>
#include <new>
#include "editor/editor_page.h"
#include "editor/file_actions.h"
#include "editor/history.h"
#include "editor/intake.h"
#include "editor/new_map_form.h"
#include "editor/revision.h"
#include "editor/usage_page.h"
#include "editor/working_image.h"
#define main korvadexed_main
#include "editor/main.cc"
#undef main

namespace {

constexpr std::string_view kBodyMarker = "\n--body--\n";
constexpr std::string_view kPageMarker = "\n--page--\n";
constexpr std::string_view kNoMapMarker = "--nomap--\n";
// The map the request names.
constexpr const char kMapName[] = "m";
// The configuration lines the installation starts with.
constexpr const char kConfigExtra[] = "";

// Checks a map file that the editor wrote.
void check_written_map(const std::string& content, bool stray_cr_allowed) {
  const std::string_view line_end = mapfile::kLineEnd;
  if (content.compare(0, mapfile::kVersionLine.size(), mapfile::kVersionLine) != 0) {
    std::abort();
  }
  int empty_lines = 0;
  size_t start = 0;
  while (start < content.size()) {
    const size_t end = content.find(line_end, start);
    if (end == std::string::npos) std::abort();  // a line without CR LF
    if (empty_lines == 2) std::abort();          // anything after the end
    const std::string_view line(content.data() + start, end - start);
    if (line.empty()) ++empty_lines;
    if (line.find('\n') != std::string_view::npos) std::abort();
    if (!stray_cr_allowed && line.find('\r') != std::string_view::npos) {
      std::abort();
    }
    start = end + line_end.size();
  }
  if (empty_lines != 2) std::abort();
}

// True when |map| holds a CR that does not stand right before a LF: the
// editor keeps such a CR inside its line.
bool has_stray_cr(std::string_view map) {
  for (size_t i = 0; i < map.size(); ++i) {
    if (map[i] == '\r' && (i + 1 == map.size() || map[i + 1] != '\n')) return true;
  }
  return false;
}

int run_input(const uint8_t* data, size_t size) {
  const fuzzinst::Installation& inst = fuzzinst::installation(kConfigExtra);

  std::string_view input(reinterpret_cast<const char*>(data), size);
  const bool no_map = input.substr(0, kNoMapMarker.size()) == kNoMapMarker;
  if (no_map) input.remove_prefix(kNoMapMarker.size());
  std::string_view map, rest, body, page;
  const bool has_body = fuzzinst::split_at(input, kBodyMarker, &map, &rest);
  const bool has_page = has_body && fuzzinst::split_at(rest, kPageMarker, &body, &page);
  if (has_body && !has_page) body = rest;

  fuzzinst::empty_map_directory(inst);
  const std::string map_path = inst.maps + kMapName + mapfile::kMapExtension;
  if (!no_map) fuzzinst::write_file(map_path, map);
  fuzzinst::write_file(inst.body, body);
  if (std::freopen(inst.body.c_str(), "rb", stdin) == nullptr) std::abort();
  // The login the web server would have asked for: without it the editor
  // refuses every request before reading it.
  setenv(intake::kRemoteUserVariable, "fuzz", 1);
  if (has_body) {
    setenv(intake::kContentLengthVariable, std::to_string(body.size()).c_str(), 1);
  } else {
    unsetenv(intake::kContentLengthVariable);
  }

  std::string program = intake::kProgramName;
  std::string map_word = kMapName;
  std::string page_word(page);
  std::vector<char*> argv = {&program[0]};
  if (!no_map) argv.push_back(&map_word[0]);
  if (!no_map && has_page) argv.push_back(&page_word[0]);
  argv.push_back(nullptr);

  frame::set_output(fuzzinst::output_sink());
  frame::reset_for_test();
  korvadexed_main(static_cast<int>(argv.size() - 1), argv.data());
  if (frame::document_state() != frame::kStateComplete) std::abort();

  // The command as the editor took it from the body.
  int command = intake::kNoCommand;
  if (!body.empty()) {
    intake::Request posted;
    std::vector<std::string> fields;
    intake::decode_form_body(body, &fields);
    intake::take_request_values(intake::walk_fields(fields), &posted);
    command = posted.command;
  }
  const bool may_write = command == intake::kSave || command == intake::kDeletePage;
  const bool may_delete = command == intake::kDeleteFile;
  const bool may_add = command == intake::kAddFile || command == intake::kCopyFile;

  // Only map files are left, and each one the editor wrote is whole.
  const bool stray_cr = has_stray_cr(map);
  const std::string own_name = std::string(kMapName) + mapfile::kMapExtension;
  bool own_map_left = false;
  size_t added = 0;
  for (const std::string& name : fuzzinst::directory_names(inst.maps)) {
    if (name == revision::kLockFileName) continue;
    if (name == history::kHistoryFolder) {
      // The history holds the map file as it was before this request
      // replaced or deleted it, complete, and nothing else.
      if (!may_write && !may_delete) std::abort();
      const std::string folder = history::map_folder(inst.maps, kMapName);
      for (const std::string& kept : fuzzinst::directory_names(folder)) {
        std::string content;
        if (!history::is_version_id(kept) || !fuzzinst::read_file(folder + kept, &content) ||
            content != map) {
          std::abort();
        }
      }
      continue;
    }
    if (name[0] == '.') std::abort();  // a save's temporary file
    std::string content;
    if (!fuzzinst::read_file(inst.maps + name, &content)) std::abort();
    const bool own_map = !no_map && name == own_name;
    own_map_left = own_map_left || own_map;
    if (!own_map) ++added;
    if (own_map && content == map) continue;  // untouched
    if (own_map && !may_write) std::abort();
    check_written_map(content, stray_cr);
  }
  if (!no_map && !own_map_left && !may_delete) std::abort();
  if (added > (may_add ? 1 : 0)) std::abort();
  // Nothing was written beside the map directory.
  if (fuzzinst::directory_names(inst.root).size() != 4) std::abort();
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Kept for the whole process: made before the descriptors are counted.
  fuzzinst::installation(kConfigExtra);
  fuzzinst::output_sink();
  return descriptors::run_checked(run_input, data, size);
}
