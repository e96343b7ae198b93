// korvadex, the viewer: renders one page of a map file as an HTML document,
// running the page's SNMP elements against their agents.  This is the
// request flow: the only place that writes the viewer's errors and ends the
// document; the exit status is finish_document()'s code.
#include <cstdio>
#include <string>
#include <vector>

#include "common/cgi_frame.h"
#include "mapfile/map_file.h"
#include "mapfile/page.h"
#include "viewer/check.h"
#include "viewer/evaluate.h"
#include "viewer/render.h"
#include "viewer/snmp_query.h"

namespace {

// The request words: the map name, optionally a page name (a third word is
// allowed and not used).
constexpr size_t kMinWords = 1;
constexpr size_t kMaxWords = 3;
constexpr size_t kWordsWithPage = 2;
// A first page line shorter than this is taken for a missing one.
constexpr int kMinFirstPageLine = 3;
// The exit status of a usage request.
constexpr int kUsageExitStatus = 1;

// A map file opened for viewing, its table section read.
struct OpenMap {
  std::FILE* file = nullptr;
  mapfile::SlotTable table;
  long first_page = 0;  // file position of the first page line
  ~OpenMap() {
    if (file != nullptr) std::fclose(file);
  }
};

// Opens map |name| and reads its version line and table section.  Returns
// kOk, or the error with the |message| to write before the error page.
frame::Error open_map(const config::Settings& settings, const std::string& name,
                      OpenMap* map, std::string* message) {
  std::string path;
  // The path is refused before any file is touched when the name could
  // reach outside the map directory.
  if (!mapfile::map_path(settings.configdir, name, &path)) {
    // The name and the path hold the request's map name: written escaped.
    *message = frame::could_not_open(html::escape_text(name));
    return frame::kCouldNotOpenFile;
  }
  if (!mapfile::is_safe_map_name(name) || !mapfile::file_exists(path) ||
      (map->file = std::fopen(path.c_str(), "r")) == nullptr) {
    *message = frame::could_not_open(html::escape_text(path));
    return frame::kCouldNotOpenFile;
  }
  std::string line;
  frame::Error code =
      mapfile::read_version_line(map->file, mapfile::kLenient, &line);
  if (code != frame::kOk) return code;
  mapfile::read_table_section(map->file, &map->table, &map->first_page);
  return frame::kOk;
}

// Finds the name of the map's first page from its first page line.  Returns
// kOk, kFileIsEmpty (no usable line) or kDelimiterNotFound (no comma).
frame::Error first_page_of(const OpenMap& map, std::string* page) {
  std::string line;
  std::fseek(map.file, map.first_page, SEEK_SET);
  if (lines::read_line(map.file, &line) < kMinFirstPageLine) {
    return frame::kFileIsEmpty;
  }
  if (line.find(mapfile::kDelimiter) == std::string::npos) {
    return frame::kDelimiterNotFound;
  }
  *page = std::string(mapfile::first_page_name(line));
  return frame::kOk;
}

}  // namespace

int main(int argc, char** argv) {
  // From a shell, the viewer is also a monitoring check (check.h).
  if (check::is_check_request(argc, argv)) return check::run_check(argc, argv);

  const bool web = words::under_web_server();
  if (web) {
    frame::write_header_step();
  } else {
    frame::set_document_state(frame::kStateHeader);
  }

  config::Settings settings;
  std::string message;
  frame::Error code = config::read_configuration(&settings, &message);
  if (code != frame::kOk) {
    frame::write(message);
    return frame::finish_document(code);
  }

  snmpquery::prepare_snmp_environment();

  const std::vector<std::string> request = words::request_words(argc, argv);
  if (request.size() < kMinWords || request.size() > kMaxWords) {
    render::write_usage(web);
    frame::finish_document(frame::kOk);
    return kUsageExitStatus;
  }

  OpenMap map;
  code = open_map(settings, request[0], &map, &message);
  std::string page_name;
  if (code == frame::kOk) {
    if (request.size() == kWordsWithPage) {
      page_name = request[1];
    } else {
      code = first_page_of(map, &page_name);
    }
  }
  if (code != frame::kOk) {
    frame::write(message);
    return frame::finish_document(code);
  }

  // The page is read once; its questions start before any of it is written,
  // and each element is written when its answers are in.  A name longer
  // than any page name cannot be met.
  mapfile::Page page;
  const bool met = page_name.size() <= mapfile::kMaxPageNameLength &&
                   mapfile::read_page(map.file, map.first_page, page_name, &page);
  if (met) {
    const evaluation::MapSource source{map.file, map.first_page, &map.table};
    evaluation::PageAnswers answers;
    evaluation::start_page_questions(source, page, &answers);
    render::write_page(page, page_name, map.table, &answers);
    // A summary decided by its first failure leaves the rest of its
    // questions unwaited for: their sessions close here.
    snmpquery::forget_queries();
  } else {
    render::write_page_not_found(page_name);
  }
  render::write_footer(settings.company_html);
  return frame::finish_document(frame::kOk);
}
