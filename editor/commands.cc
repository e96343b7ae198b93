#include "editor/commands.h"

#include <cstdio>

#include "common/cgi_frame.h"
#include "mapfile/map_file.h"

namespace commands {

namespace {

using intake::Request;

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// True when |line| holds a comma and begins with the text before it twice.
bool is_any_page_header(std::string_view line) {
  if (line.find(mapfile::kDelimiter) == std::string_view::npos) return false;
  return mapfile::is_page_header(line, mapfile::first_page_name(line));
}

// True when an HREF or SNMP test line is the one that the command argument
// numbers: the line's text after its four letters begins with the
// argument's number and comma.  An argument without a comma matches none.
bool numbers_line(std::string_view line, std::string_view argument) {
  const size_t comma = argument.find(mapfile::kDelimiter);
  if (comma == std::string_view::npos || line.size() < mapfile::kHrefWord.size()) {
    return false;
  }
  return starts_with(line.substr(mapfile::kHrefWord.size()),
                     argument.substr(0, comma + 1));
}

// Writes the posted "href" and "snmp" fields as the table section, with the
// HREF and SNMP test commands applied.
void merge_table_section(const Request& request, std::vector<std::string>* out) {
  for (const std::string& field : request.fields) {
    const char letter = field[0];
    if (letter != kHrefFieldLetter && letter != kSnmpFieldLetter) continue;
    std::string line = field;
    const size_t equals = line.find(kElementKeyEnd);
    if (equals != std::string::npos) line[equals] = mapfile::kDelimiter;
    const bool snmp = letter == kSnmpFieldLetter;
    const int modify = snmp ? intake::kModifySnmp : intake::kModifyHref;
    const int remove = snmp ? intake::kDeleteSnmp : intake::kDeleteHref;
    if ((request.command == modify || request.command == remove) &&
        numbers_line(line, request.argument)) {
      if (request.command == modify) {
        out->push_back(std::string(snmp ? mapfile::kSnmpWord : mapfile::kHrefWord) +
                       request.argument);
      }
      continue;
    }
    out->push_back(line);
  }
  if (request.command == intake::kAddHref) {
    out->push_back(std::string(mapfile::kHrefWord) + request.argument);
  } else if (request.command == intake::kAddSnmp) {
    out->push_back(std::string(mapfile::kSnmpWord) + request.argument);
  }
}

// True when every non-empty posted element line begins with |page_name| and
// a comma, so that none of them can end the page or land in another one.
bool posted_elements_belong(const std::vector<std::string>& fields,
                            const std::string& page_name) {
  for (const std::string& field : fields) {
    if (field[0] != kElementFieldLetter) continue;
    const size_t equals = field.find(kElementKeyEnd);
    if (equals == std::string::npos || equals + 1 == field.size()) continue;
    if (!mapfile::belongs_to_page(std::string_view(field).substr(equals + 1),
                                  page_name)) {
      return false;
    }
  }
  return true;
}

}  // namespace

int form_map_path(const config::Settings& settings, std::string_view name,
                  std::string* path) {
  const int code = mapfile::map_path(settings.configdir, name, path);
  if (code != 0) {
    *path = settings.configdir + std::string(name) + mapfile::kMapExtension;
  }
  return code;
}

int prepare_map_path(const config::Settings& settings, const Request& request,
                     std::string* path) {
  const int too_long = form_map_path(settings, request.map_name, path);
  if (!mapfile::is_safe_map_name(request.map_name) || too_long != 0 ||
      !mapfile::file_exists(*path)) {
    frame::writef(kFileNotFoundFormat, path->c_str());
    return frame::kCouldNotOpenFile;
  }
  return frame::kOk;
}

void apply_element_command(const std::vector<std::string>& fields,
                           const std::string& argument, int command,
                           const std::string& page_name,
                           std::vector<std::string>* out) {
  const size_t comma = argument.find(mapfile::kDelimiter);
  const std::string number = argument.substr(0, comma);
  const std::string key = number + kElementKeyEnd;
  const std::string element_text =
      comma == std::string::npos ? "" : argument.substr(comma + 1);
  const bool drops = command == intake::kDeleteElement ||
                     command == intake::kModifyElement;
  const bool adds = command == intake::kCopyElement ||
                    command == intake::kModifyElement;
  const bool usable_key = number.size() <= kMaxElementKey;
  for (const std::string& field : fields) {
    if (field[0] != kElementFieldLetter) continue;
    const size_t equals = field.find(kElementKeyEnd);
    const std::string value =
        equals == std::string::npos ? "" : field.substr(equals + 1);
    const bool match = usable_key && (drops || adds) &&
                       field.compare(1, key.size(), key) == 0;
    // An empty line would end the page section and lose the pages after it.
    if (!(match && drops) && !value.empty()) out->push_back(value);
    if (match && adds) {
      const size_t value_comma = value.find(mapfile::kDelimiter);
      const std::string prefix =
          value_comma == std::string::npos
              ? page_name + mapfile::kDelimiter
              : value.substr(0, value_comma + 1);
      out->push_back(prefix + element_text);
    }
  }
}

int load_working_image(const std::string& path, Request* request,
                       WorkingImage* image) {
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) {
    frame::writef(kCouldNotOpenFormat, path.c_str());
    return frame::kCouldNotOpenFile;
  }
  std::string line;
  const int length = frame::read_whole_line(file, &line);
  const int version = mapfile::check_version_line(line, length, mapfile::kStrict);
  if (version != 0) {
    std::fclose(file);
    return version;
  }
  std::vector<std::string>& lines = image->lines;
  lines.clear();
  lines.push_back(line);
  std::vector<std::string> table;
  while (frame::read_whole_line(file, &line) > 0) table.push_back(line);
  // Lines after the empty line that ends the page section are never read.
  std::vector<std::string> section;
  while (frame::read_whole_line(file, &line) > 0) section.push_back(line);
  std::fclose(file);

  // The table section: the posted HREFs and SNMP tests replace the file's.
  if (request->merge_posted) {
    merge_table_section(*request, &lines);
  } else {
    lines.insert(lines.end(), table.begin(), table.end());
  }
  lines.push_back("");
  image->page_section = lines.size();

  // "Po" opens the page named by the whole pt value, as it is on disk.
  if (request->command == intake::kOpenPage && request->merge_posted) {
    request->page_name = request->page_header;
  }
  const bool posted_page =
      request->merge_posted && request->command != intake::kOpenPage;
  const std::string& page_name = request->page_name;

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
    while (end < section.size() && mapfile::belongs_to_page(section[end], page_name)) {
      ++end;
    }
  }
  lines.insert(lines.end(), section.begin(), section.begin() + header);

  bool page_merged = false;
  if (!posted_page) {
    lines.insert(lines.end(), section.begin() + header, section.begin() + end);
  } else if (request->command == intake::kDeletePage) {
    image->dropped_page = page_name;
    image->dropped = found;
  } else if (page_name.size() > kMaxEditorPageName) {
    request->page_note = kLongNameNote;
  } else if (request->page_header.empty() && !found) {
    // An empty header line would end the page section on the next save.
    request->page_note = intake::format_text(kNoHeaderNoteFormat, page_name.c_str());
  } else if (!posted_elements_belong(request->fields, page_name)) {
    // The page stays as the file holds it.
    request->page_note =
        intake::format_text(kForeignElementNoteFormat, page_name.c_str());
    lines.insert(lines.end(), section.begin() + header, section.begin() + end);
  } else {
    lines.push_back(request->page_header.empty() ? section[header]
                                                 : request->page_header);
    apply_element_command(request->fields, request->argument, request->command,
                          page_name, &lines);
    if (request->command == intake::kAddElement) {
      lines.push_back(intake::format_text(kNewElementFormat, page_name.c_str()));
    }
    page_merged = true;
  }
  lines.insert(lines.end(), section.begin() + end, section.end());
  lines.push_back("");

  // The first page becomes current when no page is wanted or after "Pd".
  const bool has_pages = lines.size() - 1 > image->page_section;
  const bool deleted = posted_page && request->command == intake::kDeletePage;
  if (has_pages && ((page_name.empty() && !page_merged) || deleted)) {
    const std::string& first = lines[image->page_section];
    if (!is_any_page_header(first)) return frame::kInvalidPageStart;
    request->page_name = std::string(mapfile::first_page_name(first));
  } else if (!has_pages && deleted) {
    // The map has no page left to show.
    request->page_name.clear();
  }

  image->pages.clear();
  for (size_t i = image->page_section; i + 1 < lines.size(); ++i) {
    if (is_any_page_header(lines[i])) {
      image->pages.push_back(std::string(mapfile::first_page_name(lines[i])));
    }
  }
  return frame::kOk;
}

int write_working_image(const std::string& path,
                        const std::vector<std::string>& lines) {
  if (mapfile::write_map_image(path, lines) != 0) {
    frame::writef(kCouldNotOpenFormat, path.c_str());
    return frame::kCouldNotOpenFile;
  }
  return frame::kOk;
}

int create_map_file(const config::Settings& settings, const WorkingImage& image,
                    const std::string& name, int command) {
  if (name.empty() || name.find_first_of(kBadNameCharacters) != std::string::npos) {
    return frame::kBadFileName;
  }
  std::string path;
  if (form_map_path(settings, name, &path) != 0) {
    frame::writef(kCouldNotOpenFormat, path.c_str());
    return frame::kCouldNotOpenFile;
  }
  if (mapfile::file_exists(path)) return frame::kFileAlreadyExists;
  if (command == intake::kCopyFile) return write_working_image(path, image.lines);
  const std::vector<std::string> empty_map = {std::string(mapfile::kVersionLine), "",
                                              ""};
  return write_working_image(path, empty_map);
}

int run_file_action(const config::Settings& settings, const WorkingImage* image,
                    const std::string& map_path, Request* request, int* created) {
  const int command = request->command;
  const std::string& map_name = request->map_name;
  if (command == intake::kAddFile ||
      (command == intake::kCopyFile && image != nullptr)) {
    static const WorkingImage kNoImage;
    const int code = create_map_file(settings, image ? *image : kNoImage,
                                     request->argument, command);
    *created = code;
    if (code == frame::kOk) {
      intake::set_page_message(
          request, intake::format_text(kCreatedFormat, request->argument.c_str(),
                                       command == intake::kCopyFile ? kCopiedSuffix : ""));
    } else {
      intake::set_page_message(request, frame::message_text(code));
    }
    return frame::kOk;
  }
  if (image == nullptr) return frame::kOk;
  if (command == intake::kSave || command == intake::kDeletePage) {
    // "Pd" saves too, so that the deletion lasts.
    const int code = write_working_image(map_path, image->lines);
    if (code != frame::kOk) return code;
    if (command == intake::kSave) {
      intake::set_page_message(request, intake::format_text(kSavedFormat, map_name.c_str()));
    } else if (image->dropped) {
      intake::set_page_message(
          request, intake::format_text(kPageDeletedFormat, image->dropped_page.c_str()));
    } else {
      intake::set_page_message(
          request, intake::format_text(kPageNotFoundFormat,
                                       frame::message_text(frame::kPageNotFound),
                                       image->dropped_page.c_str()));
    }
  } else if (command == intake::kDeleteFile) {
    std::string path;
    form_map_path(settings, map_name, &path);
    if (mapfile::file_exists(path)) std::remove(path.c_str());
    intake::set_page_message(request, intake::format_text(kDeletedFormat, map_name.c_str()));
  }
  return frame::kOk;
}

}  // namespace commands
