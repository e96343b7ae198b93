#include "editor/working_image.h"

#include <cstdio>
#include <set>
#include <string_view>

#include "common/html.h"
#include "common/lines.h"
#include "common/str.h"
#include "editor/agents.h"
#include "editor/commands.h"
#include "editor/link_scale.h"
#include "editor/revision.h"
#include "mapfile/link_line.h"
#include "mapfile/map_file.h"

namespace working_image {

namespace {

// Adds the note on a posted page that was not merged to the page message.
void add_page_note(intake::Outcome* outcome) {
  // Added to a message, the note keeps that message's kind.
  intake::set_page_message(outcome,
                           outcome->message.empty()
                               ? outcome->page_note
                               : outcome->message + kNoteSeparator + outcome->page_note,
                           outcome->message.empty() ? intake::kMessageNote : outcome->kind);
}

// True when |lines| hold a line longer than a map line may be that |text|
// does not hold: the posted state made it.  Lines the file holds so (written
// by hand) stay as they are.
bool posts_overlong_line(const MapText& text, const std::vector<std::string>& lines) {
  std::set<std::string_view> held;
  for (const std::vector<std::string>* part : {&text.table, &text.section}) {
    for (const std::string& line : *part) {
      if (line.size() > mapfile::kMaxMapLineLength) held.insert(line);
    }
  }
  for (const std::string& line : lines) {
    if (line.size() > mapfile::kMaxMapLineLength && held.count(line) == 0) return true;
  }
  return false;
}

// Reads the rest of |file| into |tail|, a whole line at a time: only the
// end of the file (or a read error) gives no line end at all, so an empty
// line is one of the tail's lines.
void read_tail(std::FILE* file, std::vector<std::string>* tail) {
  std::string line;
  for (;;) {
    lines::read_whole_line(file, &line);
    if (line.empty() && (std::feof(file) || std::ferror(file))) break;
    tail->push_back(line);
  }
}

}  // namespace

frame::Error read_map_text(const std::string& path, MapText* text,
                           std::string* message) {
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) {
    *message = frame::could_not_open(html::escape_text(path).c_str());
    return frame::kCouldNotOpenFile;
  }
  // The revision of the very file the lines come from.
  text->revision = revision::of_descriptor(fileno(file));
  const int length = lines::read_whole_line(file, &text->version);
  const frame::Error version =
      mapfile::check_version_line(text->version, length, mapfile::kStrict);
  if (version != frame::kOk) {
    std::fclose(file);
    return version;
  }
  std::string line;
  while (lines::read_whole_line(file, &line) > 0) text->table.push_back(line);
  while (lines::read_whole_line(file, &line) > 0) text->section.push_back(line);
  read_tail(file, &text->tail);
  // A map read only in part would be saved without the rest.
  const bool complete = std::ferror(file) == 0;
  std::fclose(file);
  if (!complete) {
    *message = frame::could_not_open(html::escape_text(path).c_str());
    return frame::kCouldNotOpenFile;
  }
  return frame::kOk;
}

void merge_posted_state(const MapText& text, const intake::Request& request,
                        intake::Outcome* outcome, WorkingImage* image) {
  std::vector<std::string>& lines = image->lines;
  const std::vector<std::string>& section = text.section;
  lines.assign(1, text.version);

  // The table section: the posted HREFs and SNMP tests replace the file's.
  if (request.merge_posted) {
    commands::apply_table_command(request, &lines);
    // The posted fields carry HREFs and SNMP tests, the links' scale when
    // the page has one (link_scale.h) and the SNMP versions the operator
    // chose (agents.h): the other agent lines stay as the file holds them.
    std::vector<std::string> link_lines;
    std::string why;
    if (link_scale::merge(text.table, request.fields, &link_lines, &why) ==
            link_scale::kBadScale &&
        outcome->page_note.empty()) {
      outcome->page_note = str::format(link_scale::kBadScaleNoteFormat, why.c_str());
    }
    agents::apply_versions(link_lines, agents::posted_versions(request.fields), &lines);
    // Lines the form does not carry stay, after those it does: a save must
    // not lose what the operator wrote there.
    for (const std::string& line : text.table) {
      if (mapfile::is_foreign_table_line(line)) lines.push_back(line);
    }
  } else {
    lines.insert(lines.end(), text.table.begin(), text.table.end());
  }
  lines.push_back("");
  image->page_section = lines.size();

  // "Po" opens the page named by the whole pt value, as it is on disk.
  outcome->page_name = request.page_word;
  if (request.command == intake::kOpenPage && request.merge_posted) {
    outcome->page_name = request.page_header;
  }
  const bool posted_page =
      request.merge_posted && request.command != intake::kOpenPage;
  const std::string& page_name = outcome->page_name;

  // The page: its header line and the element lines right after it.
  size_t header = section.size();
  if (page_name.size() <= kMaxEditorPageName) {
    for (size_t i = 0; i < section.size(); ++i) {
      if (mapfile::is_page_header(section[i], page_name)) {
        header = i;
        break;
      }
    }
  }
  const bool found = header < section.size();
  size_t end = header;
  if (found) {
    end = header + 1;
    while (end < section.size() &&
           mapfile::belongs_to_page(section[end], page_name)) {
      ++end;
    }
  }
  lines.insert(lines.end(), section.begin(), section.begin() + header);

  if (!posted_page) {
    lines.insert(lines.end(), section.begin() + header, section.begin() + end);
  } else if (request.command == intake::kDeletePage) {
    image->dropped_page = page_name;
    image->dropped = found;
  } else if (page_name.size() > kMaxEditorPageName) {
    outcome->page_note = kLongNameNote;
  } else if (request.page_header.empty() && !found) {
    // An empty header line would end the page section on the next save.
    outcome->page_note = str::format(kNoHeaderNoteFormat, page_name.c_str());
  } else if (!request.page_header.empty() &&
             !mapfile::is_page_header(request.page_header, page_name)) {
    // The page stays as the file holds it.
    outcome->page_note = str::format(kBadHeaderNoteFormat, page_name.c_str());
    lines.insert(lines.end(), section.begin() + header, section.begin() + end);
  } else if (!commands::posted_elements_belong(request.fields, page_name)) {
    // The page stays as the file holds it.
    outcome->page_note =
        str::format(kForeignElementNoteFormat, page_name.c_str());
    lines.insert(lines.end(), section.begin() + header, section.begin() + end);
  } else {
    lines.push_back(request.page_header.empty() ? section[header]
                                                : request.page_header);
    commands::apply_element_command(request.fields, request.argument,
                                    request.command, page_name, &lines);
    if (request.command == intake::kAddElement) {
      lines.push_back(commands::new_element_line(page_name, request.argument));
    }
    image->page_merged = true;
  }
  lines.insert(lines.end(), section.begin() + end, section.end());
  lines.push_back("");
  image->tail = text.tail;
  image->overlong = posts_overlong_line(text, lines);
}

frame::Error choose_first_page(const intake::Request& request,
                               intake::Outcome* outcome, WorkingImage* image) {
  const std::vector<std::string>& lines = image->lines;
  const bool has_pages = lines.size() - 1 > image->page_section;
  const bool deleted = request.merge_posted &&
                       request.command == intake::kDeletePage;
  if (has_pages && deleted) {
    // The page is dropped already: whatever line now comes first, the
    // deletion stands and is saved, so the page shown is the first one
    // found by its header line (the first line's page when none is).
    outcome->page_name = std::string(mapfile::first_page_name(lines[image->page_section]));
    for (size_t i = image->page_section; i + 1 < lines.size(); ++i) {
      if (mapfile::is_any_page_header(lines[i])) {
        outcome->page_name = std::string(mapfile::first_page_name(lines[i]));
        break;
      }
    }
  } else if (has_pages && outcome->page_name.empty() && !image->page_merged) {
    const std::string& first = lines[image->page_section];
    if (!mapfile::is_any_page_header(first)) return frame::kInvalidPageStart;
    outcome->page_name = std::string(mapfile::first_page_name(first));
  } else if (!has_pages && deleted) {
    // The map has no page left to show.
    outcome->page_name.clear();
  }

  image->pages.clear();
  for (size_t i = image->page_section; i + 1 < lines.size(); ++i) {
    if (mapfile::is_any_page_header(lines[i])) {
      image->pages.push_back(std::string(mapfile::first_page_name(lines[i])));
    }
  }
  return frame::kOk;
}

frame::Error choose_view(const WorkingImage& image, bool page_named,
                         intake::Outcome* outcome, PageView* view) {
  const std::vector<std::string>& lines = image.lines;
  const size_t first = image.page_section;
  const size_t last = lines.size() - 1;  // the closing empty line
  if (page_named) {
    view->name = outcome->page_name;
  } else if (first == last) {
    view->name.clear();
  } else {
    const std::string& line = lines[first];
    if (line.size() < kMinPageLineLength) return frame::kInvalidPageStart;
    if (line.find(mapfile::kDelimiter) == std::string::npos) {
      return frame::kDelimiterNotFound;
    }
    view->name = std::string(mapfile::first_page_name(line));
  }
  const std::string prefix = view->name + mapfile::kDelimiter;
  // The page is its header line, as a save finds it (merge_posted_state());
  // a map without one shows the first line of the page's name instead.
  size_t at = first;
  while (at < last && !mapfile::is_page_header(lines[at], view->name)) ++at;
  if (at == last) {
    at = first;
    while (at < last && !str::starts_with(lines[at], prefix)) ++at;
  }

  const std::string not_found = frame::message_text(frame::kPageNotFound);
  if (at == last) {
    if (first == last && view->name.empty()) {
      // A map without pages yet: no page is missing.
      view->title.clear();
      view->header.clear();
    } else {
      view->title = not_found;
      view->header = not_found;
      // A note on the posted page says more than "Page not found".
      if (outcome->page_note.empty()) {
        intake::set_page_message(
            outcome, str::format(kPageNotFoundFormat, not_found.c_str(),
                                 view->name.c_str()));
      } else {
        add_page_note(outcome);
      }
    }
    // No header line goes back in pt: a save then keeps the file's pages.
    view->header_line.clear();
    return frame::kOk;
  }
  view->title = not_found;
  view->header = not_found;
  // Only a header line goes back in pt: posted in place of a header, any
  // other line would be written again after the page's lines on each save.
  if (mapfile::is_page_header(lines[at], view->name)) {
    view->header_line = lines[at];
    const mapfile::PageHeader fields = mapfile::split_page_header(
        std::string_view(lines[at]).substr(2 * prefix.size()));
    view->title = fields.title;
    view->header = fields.header;
    view->refresh = fields.refresh;
    view->background = fields.background;
  }
  for (size_t i = at + 1; i < last && str::starts_with(lines[i], prefix); ++i) {
    view->element_lines.push_back(lines[i]);
  }
  if (!outcome->page_note.empty()) add_page_note(outcome);
  return frame::kOk;
}

}  // namespace working_image
