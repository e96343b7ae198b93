#include "editor/intake.h"

#include <cstdarg>
#include <cstdlib>

#include "common/cgi_frame.h"
#include "mapfile/map_file.h"

namespace intake {

namespace {

// A control character that would end or split a map file line.
bool breaks_line(char c) { return c == '\r' || c == '\n' || c == '\0'; }

int hex_digit(char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

unsigned char decode_percent_pair(char high, char low) {
  return static_cast<unsigned char>(hex_digit(high) * 16 + hex_digit(low));
}

int decode_form_body(std::string_view raw, std::vector<std::string>* fields) {
  fields->clear();
  std::string field;
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '&') {
      fields->push_back(field);
      field.clear();
      continue;
    }
    if (c == '%' && raw.size() - i > 2) {
      // Both bytes are consumed whatever they are, even an "&".
      c = static_cast<char>(decode_percent_pair(raw[i + 1], raw[i + 2]));
      i += 2;
    } else if (c == '+') {
      c = ' ';
    }
    field.push_back(breaks_line(c) ? ' ' : c);
  }
  if (!field.empty()) fields->push_back(field);
  return static_cast<int>(fields->size());
}

int read_form_body(std::FILE* in, size_t length,
                   std::vector<std::string>* fields, size_t* received) {
  std::string raw(length, '\0');
  size_t got = 0;
  while (got < length) {
    const size_t n = std::fread(&raw[got], 1, length - got, in);
    if (n == 0) break;
    got += n;
  }
  raw.resize(got);
  if (received != nullptr) *received = got;
  return decode_form_body(raw, fields);
}

std::vector<std::string> walk_fields(const std::vector<std::string>& fields) {
  std::vector<std::string> walked;
  for (const std::string& field : fields) {
    if (field.empty()) break;
    walked.push_back(field);
  }
  return walked;
}

int find_command(std::string_view code) {
  const size_t position = kCommandCodes.find(code.substr(0, kCommandCodeLength));
  if (position == std::string_view::npos) return kNoCommand;
  return static_cast<int>(position / kCommandCodeLength);
}

void take_request_values(const std::vector<std::string>& fields,
                         Request* request) {
  bool has_command = false;
  bool has_map_file = false;
  std::string map_file;
  for (const std::string& field : fields) {
    const std::string_view text = field;
    if (starts_with(text, kCommandField)) {
      const std::string_view value = text.substr(kCommandField.size());
      request->command = find_command(value.substr(0, kCommandCodeLength));
      const size_t comma = value.find(kArgumentDelimiter);
      request->argument =
          comma == std::string_view::npos ? "" : std::string(value.substr(comma + 1));
      has_command = true;
    } else if (starts_with(text, kPageHeaderField)) {
      request->page_header = std::string(text.substr(kPageHeaderField.size()));
    } else if (starts_with(text, kMapFileField)) {
      map_file = std::string(text.substr(kMapFileField.size()));
      has_map_file = true;
    }
  }
  if (!has_command && has_map_file) {
    request->command = kAddFile;
    request->argument = map_file;
    request->from_new_map_form = true;
  }
}

int read_request_body(std::FILE* in, Request* request) {
  const char* length_text = std::getenv(kContentLengthVariable);
  if (length_text == nullptr) return 0;
  const int length = mapfile::parse_decimal(length_text);
  if (length <= 0) return 0;
  if (static_cast<size_t>(length) > kMaxFormBody) return frame::kOutOfMemory;
  std::vector<std::string> all_fields;
  size_t received = 0;
  read_form_body(in, static_cast<size_t>(length), &all_fields, &received);
  request->body_read = true;
  if (received < static_cast<size_t>(length)) {
    request->body_incomplete = true;
    set_page_message(request, format_text(kIncompleteBodyFormat, received,
                                          static_cast<size_t>(length)));
    return 0;
  }
  request->fields = walk_fields(all_fields);
  take_request_values(request->fields, request);
  // The new map file form carries a name, not the state of a page.
  request->merge_posted = !request->fields.empty() && !request->from_new_map_form;
  return 0;
}

void set_page_message(Request* request, std::string_view text) {
  request->message = std::string(text.substr(0, kMaxPageMessage));
}

std::string format_text(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text;
  if (length > 0) {
    text.resize(static_cast<size_t>(length) + 1);
    std::vsnprintf(&text[0], text.size(), format, again);
    text.resize(static_cast<size_t>(length));
  }
  va_end(again);
  return text;
}

std::string script_name() {
  const char* name = std::getenv(kScriptNameVariable);
  return name == nullptr ? kProgramName : name;
}

}  // namespace intake
