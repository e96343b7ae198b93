// korvadexed: the map editor.  One run answers one request: it takes the
// query words and the posted form, rebuilds the map from its file and the
// posted state, applies the command, carries out the file action and
// writes the editor page (or, without a map name, the new map file form).
// This is the request flow: the only place that writes the editor's errors
// and reports and ends the document.
//
// The life of a save, from the browser's post to the disk:
//  1. The page script's post() (editor/js/korvadex.js) puts every SNMP test
//     back into the map file's grammar (map_grammar.js composeTest()), sets
//     "cmd" to "Sa" and submits the Results form.
//  2. run() below refuses a cross-site request (cross_origin::refused())
//     and reads the configuration (config::read_configuration()).
//  3. intake::read_request_body() decodes the form into the Request (its
//     fields, command and revision); intake::take_names() takes the map
//     and page names from the words.
//  4. revision::lock() takes the map directory's lock.
//  5. file_actions::refuse_on_conflict() compares the posted revision with
//     revision::of_file(); a stale page turns into "Fo", unsaved.
//  6. load_map(): file_actions::prepare_map_path() checks the name,
//     working_image::read_map_text() reads the file, and
//     working_image::merge_posted_state() puts the posted tables
//     (commands::apply_table_command()) and page lines in place of the
//     file's: the working image.  A file that cannot be read gives the
//     posted state back unsaved (show_posted_state()).
//  7. file_actions::run_file_action(): mapfile::map_image_text() forms the
//     CR LF text; unless the file holds it already, keep_old_version()
//     keeps the file in the history (history::keep()) and
//     mapfile::write_file_bytes() writes a temporary file, syncs it and
//     renames it over the map; then settle_history() drops the oldest
//     versions beyond the count (or, when the write failed, the copy just
//     kept); the page message says what happened.
//  8. revision::release() lets the next save in; show_editor_page() writes
//     the page of the saved image with the file's new revision.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "common/cgi_frame.h"
#include "common/str.h"
#include "common/utf8.h"
#include "editor/agents.h"
#include "editor/editor_page.h"
#include "editor/file_actions.h"
#include "editor/history.h"
#include "editor/interface_list.h"
#include "editor/intake.h"
#include "editor/new_map_form.h"
#include "editor/picture_list.h"
#include "editor/revision.h"
#include "editor/test_now.h"
#include "editor/usage_page.h"
#include "editor/working_image.h"
#include "mapfile/map_file.h"

namespace {

// A request names at most a map and a page.
constexpr size_t kMaxWords = 2;
// Why a cross-site request is refused, before its error page.
constexpr const char kCrossSiteMessage[] =
    "This request came from a page of another site. The editor changes maps "
    "only for forms of its own pages; nothing was read or changed.\n";

// Why an address below the editor's own is refused.
constexpr const char kBelowAddressMessage[] =
    "The editor has no pages below its own address; nothing was read or "
    "changed.\n";
// The page message when the posted state met a map file that cannot be
// read ("%s" the error's text, which the page message's limit may cut).
constexpr const char kUnreadableMapFormat[] =
    "Not saved (your changes are still here): the map file cannot be read "
    "now: %s";
// Why a request without a login is refused.
constexpr const char kLoginMessage[] =
    "The editor acts only for a logged-in user, and the web server did not "
    "ask this request for a login. The web server's configuration must ask "
    "for one for the editor's address (see its korvadex.conf); nothing was "
    "read or changed.\n";

// Writes |report| (the texts that stand before the error line) and ends the
// document with |code|.
frame::Error fail(const std::string& report, frame::Error code) {
  frame::write(report);
  return frame::finish_document(code);
}

// Reads map |request.map_name| and builds its working image with the
// posted state merged and the first page chosen when none is wanted.
// Returns kOk, or the error with the |report| to write before it.
frame::Error load_map(const config::Settings& settings,
                      const intake::Request& request, intake::Outcome* outcome,
                      std::string* path, working_image::WorkingImage* image,
                      std::string* report) {
  frame::Error code =
      file_actions::prepare_map_path(settings, request.map_name, path, report);
  if (code != frame::kOk) return code;
  working_image::MapText text;
  code = working_image::read_map_text(*path, &text, report);
  if (code != frame::kOk) return code;
  // The page carries the revision its state is built from: the posted one
  // travels on with the posted state, else the file's as read now.
  if (outcome->revision.empty()) {
    outcome->revision =
        request.has_revision && request.merge_posted ? request.revision : text.revision;
  }
  working_image::merge_posted_state(text, request, outcome, image);
  return working_image::choose_first_page(request, outcome, image);
}

// Writes the editor page of |image| and ends the document: the table
// warnings first (they stand in the open title), then the page.
frame::Error show_editor_page(const config::Settings& settings,
                              const intake::Request& request,
                              intake::Outcome* outcome,
                              const working_image::WorkingImage& image,
                              bool page_named) {
  auto tables = std::make_unique<editor_page::EditorTables>();
  std::string warnings;
  editor_page::read_tables(image, tables.get(), &warnings);
  frame::write(warnings);
  working_image::PageView view;
  const frame::Error code =
      working_image::choose_view(image, page_named, outcome, &view);
  if (code != frame::kOk) return frame::finish_document(code);
  editor_page::write_editor_page(settings, request, *outcome, *tables, view,
                                 image.pages,
                                 history::list(settings.configdir, request.map_name),
                                 editor_page::table_uses(image));
  return frame::finish_document(frame::kOk);
}

// Shows map |map_name| as it is on disk (just created or restored): its
// editor page with nothing posted merged into it.
frame::Error show_map_on_disk(const config::Settings& settings,
                              const std::string& map_name, intake::Command command,
                              intake::Outcome* outcome, const std::string& page = "") {
  intake::Request request;
  request.map_name = map_name;
  request.words = {map_name};
  if (!page.empty()) request.words.push_back(page);
  request.page_word = page;
  request.command = command;
  working_image::WorkingImage image;
  std::string path;
  std::string report;
  const frame::Error code =
      load_map(settings, request, outcome, &path, &image, &report);
  if (code != frame::kOk) return fail(report, code);
  return show_editor_page(settings, request, outcome, image, !page.empty());
}

// Shows the editor page of the posted state alone, for a map file that
// could not be read (|code|): the version line, the posted tables and
// page; nothing is written.  A save refused because the file changed
// keeps its conflict kind (the page's script then tries to merge, and says
// why it cannot); any other command is said to have failed.
frame::Error show_posted_state(const config::Settings& settings, intake::Request request,
                               frame::Error code, intake::Outcome* outcome) {
  const bool conflict = outcome->kind == intake::kMessageConflict;
  intake::set_page_message(outcome,
                           str::format(kUnreadableMapFormat, frame::message_text(code)),
                           conflict ? intake::kMessageConflict : intake::kMessageFailed);
  request.command = intake::kOpenFile;
  if (outcome->revision.empty()) outcome->revision = request.revision;
  working_image::MapText text;
  text.version = std::string(mapfile::kVersionLine);
  text.revision = outcome->revision;
  working_image::WorkingImage image;
  working_image::merge_posted_state(text, request, outcome, &image);
  if (working_image::choose_first_page(request, outcome, &image) != frame::kOk) {
    return frame::finish_document(frame::kInvalidPageStart);
  }
  frame::write_piece(frame::kTitleOpen, frame::kStateTitleOpen);
  return show_editor_page(settings, request, outcome, image, true);
}

// Answers the listing of the picture folder: a JSON document, not a page.
// A failure (no configuration as |code| and |report| say, no folder) is
// said in its "error" member; the request still ends through the exit
// routine, with nothing more written.
frame::Error answer_picture_list(const config::Settings& settings, frame::Error code,
                                 std::string report) {
  std::vector<std::string> names;
  bool cut = false;
  if (code == frame::kOk) {
    code = picture_list::list_folder(settings.picture_dir, &names, &cut);
    if (code != frame::kOk) report = frame::could_not_open(settings.picture_dir);
  }
  if (!report.empty() && report.back() == '\n') report.pop_back();
  frame::write(picture_list::kResponseHeader);
  frame::write_piece(picture_list::listing_json(settings.picture_url, names, cut, report),
                     frame::kStateComplete);
  return frame::finish_document(code);
}

// Refuses the request with |status| before anything of it is read (a
// posted body is dropped unseen): the header, |message| and the error page
// of |code|.
frame::Error refuse(const char* status, const char* message, frame::Error code) {
  intake::discard_request_body(stdin);
  frame::write(status);
  frame::write_header_step();
  return fail(message, code);
}

// Answers the link tool's interface list: a JSON document of the agent
// the fields posted on |in| name (interface_list.h).
frame::Error answer_interface_list(std::FILE* in) {
  std::string body;
  const char* length_text = std::getenv(intake::kContentLengthVariable);
  const int length = length_text != nullptr ? mapfile::parse_decimal(length_text) : 0;
  std::string agent;
  std::string community;
  std::string version;
  std::vector<interface_list::Interface> list;
  std::string error(interface_list::kNoAgentError);
  if (length > 0 && static_cast<size_t>(length) <= interface_list::kMaxBody) {
    body.resize(static_cast<size_t>(length));
    body.resize(std::fread(&body[0], 1, body.size(), in));
  } else if (length > 0) {
    // Read to its end all the same, so the server is not left writing
    // into a closed pipe and the browser gets this answer.
    intake::discard_request_body(in);
    error = interface_list::kTooLargeError;
  }
  if (interface_list::read_fields(body, &agent, &community, &version)) {
    snmpquery::prepare_snmp_environment();
    interface_list::walk(agent, community, version, &list, &error);
  }
  frame::write(interface_list::kResponseHeader);
  frame::write_piece(interface_list::listing_json(list, error), frame::kStateComplete);
  return frame::finish_document(frame::kOk);
}

frame::Error run(int argc, char** argv) {
  // The page posts back what it shows: a byte of the map that is no part of
  // a UTF-8 character must come back as itself, not as U+FFFD.
  frame::set_bytes_as_characters(true);
  // The editor has one address; whatever a server runs it for below that
  // (a general CGI folder does) is answered as nothing, unread.
  if (intake::below_own_address()) {
    return refuse(frame::kNotFoundStatus, kBelowAddressMessage, frame::kAddressNotFound);
  }
  // A request that would act from another site's page is refused before
  // anything of it is read.
  const cross_origin::Headers headers = cross_origin::request_headers();
  // Reading the picture listing changes nothing, but another site's page
  // has no business with it either.
  const bool listing =
      picture_list::wanted(std::getenv(words::kQueryStringVariable));
  // Test now asks an agent: it acts for the operator, as a post does.
  const bool testing = test_now::wanted(std::getenv(words::kQueryStringVariable));
  if (listing ? cross_origin::from_another_site(headers)
              : cross_origin::refused(headers)) {
    return refuse(frame::kForbiddenStatus, kCrossSiteMessage, frame::kCrossSiteRefused);
  }
  config::Settings settings;
  std::string report;
  frame::Error code = config::read_configuration(&settings, &report);
  if (code == frame::kRegistryLookupFailed) {
    // The page keeps the classic message; the error log says what to do.
    std::fprintf(stderr, "korvadexed: %s\n",
                 config::installation_key_hint().c_str());
  }
  // Without a login nothing is done, listed or shown, unless the
  // installation says it runs without one on purpose.
  if (!intake::logged_in() && !(code == frame::kOk && settings.without_login)) {
    return refuse(frame::kForbiddenStatus, kLoginMessage, frame::kLoginRequired);
  }
  if (listing) return answer_picture_list(settings, code, report);
  std::FILE* body = intake::sized_body(stdin);
  // The interface list walks an agent: a POST from the editor's own page.
  if (interface_list::wanted(std::getenv(words::kQueryStringVariable))) {
    const bool post = headers.method != nullptr &&
                      headers.method == cross_origin::kPostMethod;
    if (!post) {
      return refuse(frame::kForbiddenStatus, kCrossSiteMessage,
                    frame::kCrossSiteRefused);
    }
    return answer_interface_list(body);
  }
  // An agent change rewrites the map: a POST from the editor's own page.
  if (agents::wanted(std::getenv(words::kQueryStringVariable))) {
    const bool post = headers.method != nullptr &&
                      headers.method == cross_origin::kPostMethod;
    if (!post) {
      return refuse(frame::kForbiddenStatus, kCrossSiteMessage,
                    frame::kCrossSiteRefused);
    }
    return agents::answer(settings, code, body);
  }
  if (testing) return test_now::answer(body);
  frame::write_header_step();
  if (code != frame::kOk) return fail(report, code);

  intake::Request request;
  request.words = words::request_words(argc, argv);
  // The page writes map and page names with their bytes as characters.
  for (std::string& word : request.words) word = utf8::restore_bytes(word);
  if (request.words.size() > kMaxWords) {
    usage_page::write_usage_page();
    return frame::finish_document(frame::kOk);
  }
  intake::Outcome outcome;
  code = intake::read_request_body(body, &request, &outcome);
  if (code != frame::kOk) return frame::finish_document(code);
  intake::take_names(&request);

  const bool has_map = !request.words.empty();
  // Every write to the map directory, and the revision check and the
  // reading of the map before it, run under the directory's lock.  It is
  // released before the page is written: a client that reads its answer
  // slowly, or never, holds up no other save.
  revision::DirectoryLock lock;
  bool lock_failed = false;
  if (request.body_read && file_actions::writes_maps(request.command) &&
      revision::lock(settings.configdir, &lock) != frame::kOk) {
    lock_failed = true;
    intake::set_page_message(&outcome, file_actions::kBusyMessage, intake::kMessageRefused);
    request.command = has_map ? intake::kOpenFile : intake::kNoCommand;
  }
  if (has_map && request.command == intake::kRestore) {
    frame::write_piece(frame::kTitleOpen, frame::kStateTitleOpen);
    file_actions::restore_version(settings, request, &outcome);
    revision::release(&lock);
    std::string path;
    file_actions::form_map_path(settings, request.map_name, &path);
    if (!mapfile::file_exists(path)) {
      new_map_form::write_new_map_form(outcome.message, settings.configdir);
      return frame::finish_document(frame::kOk);
    }
    return show_map_on_disk(settings, request.map_name, request.command, &outcome,
                            request.page_word);
  }
  working_image::WorkingImage image;
  std::string map_path;
  if (has_map) {
    std::string checked_path;
    if (file_actions::form_map_path(settings, request.map_name, &checked_path)) {
      file_actions::refuse_on_conflict(checked_path, &request, &outcome);
    }
    code = load_map(settings, request, &outcome, &map_path, &image, &report);
    if (code != frame::kOk && request.merge_posted && request.has_revision) {
      // The page's state met a map file that cannot be read (another
      // writer left it so): nothing is written, and the page comes back
      // with its own state, so the operator loses nothing.
      revision::release(&lock);
      return show_posted_state(settings, request, code, &outcome);
    }
    if (code != frame::kOk) {
      revision::release(&lock);
      return fail(report, code);
    }
  }

  frame::write_piece(frame::kTitleOpen, frame::kStateTitleOpen);
  file_actions::ActionResult action;
  if (request.body_read) {
    action = file_actions::run_file_action(settings, has_map ? &image : nullptr,
                                           map_path, request, &outcome);
  }
  revision::release(&lock);
  if (request.body_read) {
    frame::write(action.report);
    if (action.code != frame::kOk) return frame::finish_document(action.code);
  }
  if (has_map) {
    return show_editor_page(settings, request, &outcome, image,
                            request.words.size() == kMaxWords);
  }
  const bool created = action.create_ran && action.created == frame::kOk;
  if (request.command == intake::kAddFile && created) {
    return show_map_on_disk(settings, request.argument, request.command, &outcome);
  }
  const bool refused = request.command == intake::kAddFile && action.create_ran &&
                       action.created != frame::kOk;
  new_map_form::write_new_map_form(
      refused || request.body_incomplete || lock_failed ? outcome.message : "",
      settings.configdir);
  return frame::finish_document(frame::kOk);
}

}  // namespace

int main(int argc, char** argv) {
  // The request's buffers are its only allocations of any size; when one
  // cannot be had the request ends as the out-of-memory error page.
  frame::Error code;
  try {
    code = run(argc, argv);
  } catch (const std::bad_alloc&) {
    code = frame::finish_document(frame::kOutOfMemory);
  }
  // Whatever is held of a character cut off at the end goes out.
  frame::set_bytes_as_characters(false);
  return code;
}
