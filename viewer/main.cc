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
#include "viewer/answers.h"
#include "viewer/check.h"
#include "viewer/evaluation.h"
#include "viewer/links.h"
#include "viewer/openmap.h"
#include "viewer/render.h"
#include "viewer/snmpquery.h"
#include "viewer/wall.h"

namespace {

// The request words: the map name, optionally a page name (a third word is
// allowed and not used).
constexpr size_t kMinWords = 1;
constexpr size_t kMaxWords = 3;
constexpr size_t kWordsWithPage = 2;
// The exit status of a usage request.
constexpr int kUsageExitStatus = 1;

}  // namespace

int main(int argc, char** argv) {
  // From a shell, the viewer is also a monitoring check (check.h).
  if (check::is_check_request(argc, argv)) return check::run_check(argc, argv);

  // The configuration is read before anything is written, so that it can
  // choose the presentation; it writes nothing itself.
  config::Settings settings;
  std::string message;
  frame::Error code = config::read_configuration(&settings, &message);
  // The wall setting is known whenever the configuration file was read,
  // even when it lacks configdir, so that error page refreshes too.
  const bool wall_on = settings.wall;

  const bool web = words::under_web_server();
  if (web && wall_on) {
    frame::write_piece(wall::kResponseHeader, frame::kStateHeader);
  } else if (web) {
    frame::write_header_step();
  } else {
    frame::set_document_state(frame::kStateHeader);
  }

  if (code != frame::kOk) {
    // The page keeps the classic message; the error log says what to do.
    if (code == frame::kRegistryLookupFailed) {
      std::fprintf(stderr, "korvadex: %s\n",
                   config::installation_key_hint().c_str());
    }
    if (wall_on) {
      wall::write_error_page(wall::kConfigurationProblem, code, message);
      return frame::finish_document(code);
    }
    frame::write(message);
    return frame::finish_document(code);
  }

  snmpquery::prepare_snmp_environment();
  answers::configure(answers::setup_of(settings, false));

  const std::vector<std::string> request = words::request_words(argc, argv);
  if (wall_on && web && request.empty()) {
    // The wall's way in: the maps and their pages.
    wall::write_index(settings.configdir);
    return frame::finish_document(frame::kOk);
  }
  if (request.size() < kMinWords || request.size() > kMaxWords) {
    render::write_usage(web);
    frame::finish_document(frame::kOk);
    return kUsageExitStatus;
  }

  openmap::OpenMap map;
  std::string path;
  code = openmap::open_map(settings.configdir, request[0], &map, &path);
  if (code == frame::kCouldNotOpenFile) {
    // The path, or the name refused before a path was formed, holds the
    // request's map name: written escaped.
    message = frame::could_not_open(
        html::escape_text(path.empty() ? request[0] : path));
  }
  std::string page_name;
  if (code == frame::kOk) {
    if (request.size() == kWordsWithPage) {
      page_name = request[1];
    } else {
      code = openmap::first_page_of(map, &page_name);
    }
  }
  if (code != frame::kOk) {
    if (wall_on) {
      wall::write_error_page(wall::problem_text(code, request[0], page_name),
                             code, message);
    } else {
      frame::write(message);
    }
    return frame::finish_document(code);
  }

  // The page is read once; its questions start before any of it is written,
  // and each element is written when its answers are in.
  mapfile::Page page;
  const bool met =
      mapfile::read_page(map.file, map.first_page, page_name, &page);
  if (met) {
    const evaluation::MapSource source{map.file, map.first_page, &map.table};
    links::PageLinks page_links;
    links::choose_agent_versions(map.table, &page_links);
    evaluation::PageAnswers answers;
    // A page's link counters are asked first (links.h).
    links::start_link_questions(page, &page_links);
    evaluation::start_page_questions(source, page, &answers);
    if (wall_on) {
      wall::write_page(page, page_name, map.table, &answers, request[0],
                       settings.company_html, &page_links);
    } else {
      render::write_page(page, page_name, map.table, &answers, &page_links);
    }
    // A summary decided by its first failure leaves the rest of its
    // questions unwaited for: their sessions close here.
    answers::forget();
  } else if (wall_on) {
    wall::write_error_page(
        wall::problem_text(frame::kPageNotFound, request[0], page_name),
        frame::kPageNotFound, std::string());
  } else {
    render::write_page_not_found(page_name);
  }
  if (wall_on) return frame::finish_document(frame::kOk);
  render::write_footer(settings.company_html, settings.picture_url);
  return frame::finish_document(frame::kOk);
}
