// korvadexed: the map editor.  One run answers one request: it takes the
// query words and the posted form, rebuilds the map from its file and the
// posted state, applies the command, carries out the file action and
// writes the editor page (or, without a map name, the new map file form).
#include <cstdio>
#include <new>
#include <string>

#include "common/cgi_frame.h"
#include "common/configuration.h"
#include "editor/commands.h"
#include "editor/editor_page.h"
#include "editor/intake.h"
#include "editor/new_map_form.h"

namespace {

// A request names at most a map and a page.
constexpr size_t kMaxWords = 2;

// Shows the map just created from the new map file form: its editor page,
// read from disk with nothing posted merged into it.
int show_created_map(const config::Settings& settings, intake::Request* request) {
  request->map_name = request->argument;
  request->page_name.clear();
  request->merge_posted = false;
  std::string path;
  int code = commands::prepare_map_path(settings, *request, &path);
  commands::WorkingImage image;
  if (code == frame::kOk) code = commands::load_working_image(path, request, &image);
  if (code != frame::kOk) return frame::finish_document(code);
  return editor_page::write_editor_page(settings, request, image, false);
}

int run(int argc, char** argv) {
  frame::write_header_step();
  config::Settings settings;
  int code = config::read_configuration(&settings);
  if (code != frame::kOk) return frame::finish_document(code);

  intake::Request request;
  request.words = frame::request_words(argc, argv);
  if (request.words.size() > kMaxWords) return frame::print_editor_usage();
  code = intake::read_request_body(stdin, &request);
  if (code != frame::kOk) return frame::finish_document(code);

  const bool has_map = !request.words.empty();
  commands::WorkingImage image;
  std::string map_path;
  if (has_map) {
    request.map_name = request.words[0];
    if (request.words.size() > 1) request.page_name = request.words[1];
    // A posted page header line names the page it belongs to.
    const size_t comma = request.page_header.find(intake::kArgumentDelimiter);
    if (!request.page_header.empty() && comma != std::string::npos) {
      request.page_name = request.page_header.substr(0, comma);
    }
    code = commands::prepare_map_path(settings, request, &map_path);
    if (code == frame::kOk) code = commands::load_working_image(map_path, &request, &image);
    if (code != frame::kOk) return frame::finish_document(code);
  }

  frame::write("<html>\n<head>\n<title>");
  frame::set_document_state(frame::kStateTitleOpen);
  int created = -1;
  if (request.body_read) {
    code = commands::run_file_action(settings, has_map ? &image : nullptr, map_path,
                                     &request, &created);
    if (code != frame::kOk) return frame::finish_document(code);
  }
  if (has_map) {
    return editor_page::write_editor_page(settings, &request, image,
                                          request.words.size() == kMaxWords);
  }
  if (request.command == intake::kAddFile && created == frame::kOk) {
    return show_created_map(settings, &request);
  }
  const bool refused = request.command == intake::kAddFile && created > frame::kOk;
  return new_map_form::write_new_map_form(
      refused || request.body_incomplete ? request.message : "");
}

}  // namespace

int main(int argc, char** argv) {
  // The request's buffers are its only allocations of any size; when one
  // cannot be had the request ends as the out-of-memory error page.
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    return frame::finish_document(frame::kOutOfMemory);
  }
}
