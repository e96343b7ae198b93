// korvadex, the viewer: renders one page of a map file as an HTML document,
// running the page's SNMP elements against their agents.  Every way out of
// a request ends in frame::finish_document(), whose code is the exit status.
#include <cstdio>
#include <string>
#include <vector>

#include "common/cgi_frame.h"
#include "common/configuration.h"
#include "mapfile/map_file.h"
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

// Writes "Could not open <what>" and ends the request with code 1.
int could_not_open(const std::string& what) {
  frame::write("Could not open ");
  frame::write(what);
  frame::write("\n");
  return frame::finish_document(frame::kCouldNotOpenFile);
}

// Finds the name of the map's first page from its first page line and goes
// back to that line.  Returns 0, 2 (no usable line) or 7 (no comma).
int first_page_of(std::FILE* file, long first_page, std::string* page) {
  std::string line;
  if (frame::read_line(file, &line) < kMinFirstPageLine) {
    return frame::kFileIsEmpty;
  }
  if (line.find(mapfile::kDelimiter) == std::string::npos) {
    return frame::kDelimiterNotFound;
  }
  *page = std::string(mapfile::first_page_name(line));
  fseek(file, first_page, SEEK_SET);
  return frame::kOk;
}

// The request after the configuration: map file checks, the page, the
// footer.  Returns the exit status.
int view_map(const config::Settings& settings,
             const std::vector<std::string>& words) {
  const std::string& map_name = words[0];
  std::string path;
  // The path is refused before any file is touched when the name could
  // reach outside the map directory.
  if (mapfile::map_path(settings.configdir, map_name, &path) != 0) {
    return could_not_open(map_name);
  }
  if (!mapfile::is_safe_map_name(map_name)) return could_not_open(path);
  if (!mapfile::file_exists(path)) return could_not_open(path);
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return could_not_open(path);

  std::string line;
  int code = mapfile::read_version_line(file, mapfile::kLenient, &line);
  if (code != frame::kOk) {
    std::fclose(file);
    return frame::finish_document(code);
  }
  mapfile::SlotTable table;
  evaluation::MapSource source;
  source.file = file;
  source.table = &table;
  mapfile::read_table_section(file, mapfile::kSilent, &table,
                              &source.first_page);

  std::string page;
  if (words.size() == kWordsWithPage) {
    page = words[1];
  } else {
    code = first_page_of(file, source.first_page, &page);
    if (code != frame::kOk) {
      std::fclose(file);
      return frame::finish_document(code);
    }
  }

  // A name longer than any page name cannot be met.
  bool met = page.size() <= mapfile::kMaxPageNameLength &&
             render::render_page(&source, page);
  std::fclose(file);
  if (!met) render::write_page_not_found(page);
  render::write_footer(settings.company_html);
  frame::set_document_state(frame::kStateComplete);
  return frame::finish_document(frame::kOk);
}

}  // namespace

int main(int argc, char** argv) {
  bool web = frame::under_web_server();
  if (web) {
    frame::write_header_step();
  } else {
    frame::set_document_state(frame::kStateHeader);
  }

  config::Settings settings;
  int code = config::read_configuration(&settings);
  if (code != frame::kOk) return frame::finish_document(code);

  snmpquery::prepare_snmp_environment();

  std::vector<std::string> words = frame::request_words(argc, argv);
  if (words.size() < kMinWords || words.size() > kMaxWords) {
    return frame::print_viewer_usage(web);
  }
  return view_map(settings, words);
}
