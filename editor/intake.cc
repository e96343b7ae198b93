/*
 * Turns a CGI request into a Request: sized_body() gives a POST body that came without its length
 * a CONTENT_LENGTH and a file in memory, so it must run before read_request_body(), which reads
 * that many bytes, decodes them into fields, keeps those before the first empty one and takes the
 * command, pt, rev and MapFile values from them. take_names() then picks the map and page names
 * from the query words and the posted pt. What the request comes to goes into the separate
 * Outcome, whose page message set_page_message() bounds.
 */
#include "editor/intake.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/cross_origin.h"
#include "common/words.h"
#include "common/str.h"
#include "common/utf8.h"
#include "mapfile/map_file.h"

namespace intake {

namespace {

// Bytes of a refused body dropped at a time.
constexpr size_t kDiscardChunk = 65536;

// A control character that would end or split a map file line.
bool breaks_line(char c) { return c == '\r' || c == '\n' || c == '\0'; }

}  // namespace

int decode_form_body(std::string_view raw, std::vector<std::string>* fields) {
  *fields = words::url_decode_split(raw, kFieldSeparator, words::kBadDigitIsZero);
  // A body ending in "&" splits into a last empty field, which is dropped: "a&b&" gives "a", "b"
  // and a count of 2, and an empty body gives 0.
  if (fields->back().empty()) fields->pop_back();
  for (std::string& field : *fields) {
    // The page wrote the map's bytes that are no UTF-8 as characters.
    field = utf8::restore_bytes(field);
    for (char& c : field) {
      if (breaks_line(c)) c = ' ';
    }
  }
  return static_cast<int>(fields->size());
}

int read_form_body(std::FILE* in, size_t length,
                   std::vector<std::string>* fields, size_t* received) {
  // Sized to the announced length; fread may give less, and a return of 0 (end of input or an
  // error) ends the loop, so |raw| is cut to what arrived before decoding.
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
    // Fields after an empty one are ignored: "a", "", "b" walks as "a" only.
    if (field.empty()) break;
    walked.push_back(field);
  }
  return walked;
}

Command find_command(std::string_view code) {
  const size_t position = kCommandCodes.find(code.substr(0, kCommandCodeLength));
  if (position == std::string_view::npos) return kNoCommand;
  // "Fo" stands at position 18 of kCommandCodes, so it gives 18 / 2 = 9, kOpenFile.
  return static_cast<Command>(position / kCommandCodeLength);
}

void take_request_values(const std::vector<std::string>& fields,
                         Request* request) {
  bool has_command = false;
  bool has_map_file = false;
  std::string map_file;
  for (const std::string& field : fields) {
    const std::string_view text = field;
    if (str::starts_with(text, kCommandField)) {
      const std::string_view value = text.substr(kCommandField.size());
      request->command = find_command(value.substr(0, kCommandCodeLength));
      // The argument is everything after the first ",": "cmd=Rs,X" gives kRestore with argument
      // "X"; without a comma it is empty.
      const size_t comma = value.find(kArgumentDelimiter);
      request->argument =
          comma == std::string_view::npos ? "" : std::string(value.substr(comma + 1));
      has_command = true;
    } else if (str::starts_with(text, kPageHeaderField)) {
      request->page_header = std::string(text.substr(kPageHeaderField.size()));
    } else if (str::starts_with(text, kRevisionField)) {
      request->revision = std::string(text.substr(kRevisionField.size()));
      request->has_revision = true;
    } else if (str::starts_with(text, kMapFileField)) {
      map_file = std::string(text.substr(kMapFileField.size()));
      has_map_file = true;
    }
  }
  // A MapFile field counts only when no "cmd" field was posted.
  if (!has_command && has_map_file) {
    request->command = kAddFile;
    request->argument = map_file;
    request->from_new_map_form = true;
  }
}

void take_names(Request* request) {
  if (request->words.empty()) return;
  request->map_name = request->words[0];
  if (request->words.size() > 1) request->page_word = request->words[1];
  const size_t comma = request->page_header.find(kArgumentDelimiter);
  // A pt of "Main,..." names page "Main" and wins over the second query word; a pt without a comma
  // leaves the query word.
  if (!request->page_header.empty() && comma != std::string::npos) {
    request->page_word = request->page_header.substr(0, comma);
  }
}

frame::Error read_request_body(std::FILE* in, Request* request,
                               Outcome* outcome) {
  // Only a POST acts: a body sent with any other method is not read.
  const char* method = std::getenv(cross_origin::kRequestMethodVariable);
  // Without REQUEST_METHOD, as when run outside a web server, the body is read.
  if (method != nullptr && method != cross_origin::kPostMethod) return frame::kOk;
  const char* length_text = std::getenv(kContentLengthVariable);
  if (length_text == nullptr) return frame::kOk;
  const int length = mapfile::parse_decimal(length_text);
  if (length <= 0) return frame::kOk;
  // Checked before |raw| is allocated at |length| bytes in read_form_body().
  if (static_cast<size_t>(length) > kMaxFormBody) return frame::kOutOfMemory;
  std::vector<std::string> all_fields;
  size_t received = 0;
  read_form_body(in, static_cast<size_t>(length), &all_fields, &received);
  request->body_read = true;
  // A short body leaves |fields|, the command and merge_posted untouched, so nothing of it acts.
  if (received < static_cast<size_t>(length)) {
    request->body_incomplete = true;
    set_page_message(outcome,
                     str::format(kIncompleteBodyFormat, received, static_cast<size_t>(length)),
                     kMessageFailed);
    return frame::kOk;
  }
  request->fields = walk_fields(all_fields);
  take_request_values(request->fields, request);
  // The new map file form carries a name, not the state of a page.
  request->merge_posted = !request->fields.empty() && !request->from_new_map_form;
  return frame::kOk;
}

void discard_request_body(std::FILE* in) {
  const char* method = std::getenv(cross_origin::kRequestMethodVariable);
  if (method != nullptr && method != cross_origin::kPostMethod) return;
  const char* length_text = std::getenv(kContentLengthVariable);
  if (length_text == nullptr) return;
  const int length = mapfile::parse_decimal(length_text);
  if (length <= 0 || static_cast<size_t>(length) > kMaxFormBody) return;
  char chunk[kDiscardChunk];
  // Read in bounded chunks until the announced length or end of input.
  for (size_t left = static_cast<size_t>(length); left > 0;) {
    const size_t n = std::fread(chunk, 1, left < sizeof chunk ? left : sizeof chunk, in);
    if (n == 0) break;
    left -= n;
  }
}

std::FILE* sized_body(std::FILE* in) {
  const char* method = std::getenv(cross_origin::kRequestMethodVariable);
  const char* length = std::getenv(kContentLengthVariable);
  const char* encoding = std::getenv(kTransferEncodingVariable);
  // Only a POST with no length but a Transfer-Encoding is rebuffered; any other request reads |in|
  // itself.
  if (method == nullptr || method != cross_origin::kPostMethod ||
      (length != nullptr && *length != '\0') || encoding == nullptr || *encoding == '\0') {
    return in;
  }
  // Kept for the rest of the process: the file reads it in place.
  static std::string* body = new std::string;
  // One byte past the limit, so an overlong body shows a length of kMaxFormBody + 1 and
  // read_request_body() refuses it.
  body->resize(kMaxFormBody + 1);
  body->resize(std::fread(&(*body)[0], 1, body->size(), in));
  // Set before the empty check, so an empty body reads as length 0, which the readers take as no
  // body.
  setenv(kContentLengthVariable, std::to_string(body->size()).c_str(), 1);
  if (body->empty()) return in;  // at its end already
  std::FILE* memory = fmemopen(&(*body)[0], body->size(), "r");
  return memory != nullptr ? memory : in;
}

void set_page_message(Outcome* outcome, std::string_view text, MessageKind kind) {
  // Cut between characters: half a character would show as a byte's.
  outcome->message = std::string(text.substr(0, utf8::cut_length(text, kMaxPageMessage)));
  outcome->kind = kind;
}

namespace {

bool variable_set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

bool below_own_address() { return variable_set(kPathInfoVariable); }

bool logged_in() { return variable_set(kRemoteUserVariable); }

std::string script_name() {
  const char* name = std::getenv(kScriptNameVariable);
  return name == nullptr ? kProgramName : name;
}

}  // namespace intake
