/*
 * Every piece of the response goes through one stream, and a document state that only rises
 * records which fixed HTML pieces are already out. While bytes-as-characters is on, write()
 * converts each piece and holds back the start of a character cut at its end in g_pending until
 * the next piece or finish_document(). A request writes its pieces with write_piece() or write()
 * plus set_document_state(), then ends with finish_document(), which falls through a switch from
 * the current state to write only the missing pieces.
 */
#include "common/frame.h"

#include <cstdarg>
#include <cstdio>

#include "common/utf8.h"

namespace frame {

// The blank line ends the CGI header; the document type line is the first line of the page itself.
const char kResponseHeader[] =
    "Content-type: text/html; charset=utf-8\n\n"
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n";

namespace {

// The pieces the exit routine adds, by the state they are missing from.
constexpr const char kHeadOpen[] = "<html>\n<head>\n<title>\n";
constexpr const char kErrorTitleClose[] = "</title>\n";
constexpr const char kErrorBodyOpen[] = "</head>\n<body>\n";
constexpr const char kBodyClose[] = "</body>\n";
constexpr const char kHtmlClose[] = "</html>\n";
// Around what could_not_open() names.
constexpr const char kCouldNotOpen[] = "Could not open ";
constexpr const char kCouldNotOpenEnd[] = "\n";
// The error line under the body's opening.
constexpr const char kErrorLine[] = "Error %d %s\n";

// The message table; codes 5, 11, 12 and 14 carry no text.  Codes 15 to
// 17 are this system's own additions to the table.
constexpr const char* kMessages[] = {
    "",                                                          // 0
    "Could not open file",                                       // 1
    "File is empty",                                             // 2
    "Invalid KORVADEX file - first line is not 'korvadex v1,'",  // 3
    "Invalid page start",                                        // 4
    "",                                                          // 5
    "Out of Memory",                                             // 6
    "Delimiter not found",                                       // 7
    "Page not found",                                            // 8
    "File already exists",                                       // 9
    ". / \\ not allowed in file name",                           // 10
    "",                                                          // 11
    "",                                                          // 12
    "Application not in registry\n",                             // 13
    "",                                                          // 14
    "Cross-site request refused",                                // 15
    "Address not found",                                         // 16
    "Login required",                                            // 17
};
// Derived from the table, so message_text() accepts exactly the codes 0 to 17 of its 18 entries.
constexpr int kMessageCount = sizeof(kMessages) / sizeof(kMessages[0]);

// Null means stdout, so set_output(nullptr) goes back to standard output.
std::FILE* g_out = nullptr;
DocumentState g_state = kStateNothing;
// Whether bytes go out as characters, and the start of a character the
// last piece ended with.
bool g_bytes_as_characters = false;
// Empty unless conversion is on and the last piece ended inside a character.
std::string g_pending;

void write_raw(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), output());
}

// Writes out a character cut off at the end of the response, as bytes.
void write_pending() {
  if (g_pending.empty()) return;
  // Converted without a place to hold anything, so an incomplete character goes out as characters
  // naming its bytes instead of waiting again.
  const std::string rest = utf8::bytes_as_characters(g_pending);
  g_pending.clear();
  write_raw(rest);
}

}  // namespace

const char* message_text(Error code) {
  // A code such as -1 or 18 gives empty text, as the empty entries 5, 11, 12 and 14 do.
  if (code < 0 || code >= kMessageCount) return "";
  return kMessages[code];
}

std::string could_not_open(std::string_view what) {
  return kCouldNotOpen + std::string(what) + kCouldNotOpenEnd;
}

void set_output(std::FILE* out) { g_out = out; }

std::FILE* output() { return g_out ? g_out : stdout; }

void write(std::string_view text) {
  if (!g_bytes_as_characters) {
    write_raw(text);
    return;
  }
  // The converted text can stop short of the input when its last bytes begin a character; those
  // bytes wait in g_pending.
  write_raw(utf8::bytes_as_characters(text, &g_pending));
}

void set_bytes_as_characters(bool on) {
  // Turning conversion off first writes out the held bytes, so later unconverted pieces cannot
  // come before them.
  if (!on) write_pending();
  g_bytes_as_characters = on;
}

void writef(const char* format, ...) {
  va_list args;
  va_start(args, format);
  if (!g_bytes_as_characters) {
    std::vfprintf(output(), format, args);
    va_end(args);
    return;
  }
  // The sizing call consumes |args|, so the formatting call needs its own copy.
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  // For code 15, "Error %d %s\n" gives 36 characters: the buffer takes 37 for the terminator and
  // is cut back to 36. A length of 0 or below writes nothing.
  if (length > 0) {
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(&text[0], text.size(), format, again);
    text.resize(static_cast<size_t>(length));
    write(text);
  }
  va_end(again);
}

DocumentState document_state() { return g_state; }

void write_piece(std::string_view piece, DocumentState state) {
  write(piece);
  set_document_state(state);
}

void set_document_state(DocumentState state) {
  // A lower state is ignored: setting 2 after 3 leaves 3.
  if (state > g_state) g_state = state;
}

void write_header_step() { write_piece(kResponseHeader, kStateHeader); }

Error finish_document(Error code) {
  // Each state writes what it misses and runs on into the next one.
  switch (g_state) {
    case kStateNothing:
      write(kResponseHeader);
      [[fallthrough]];
    case kStateHeader:
      write(kHeadOpen);
      [[fallthrough]];
    // From state 1 with code 8 this writes the head, an empty title, the body, "Error 8 Page not
    // found", then the closing tags; the error line appears only when the frame opens the body
    // itself.
    case kStateTitleOpen:
      write(kErrorTitleClose);
      write(kCharsetMeta);
      write(kErrorBodyOpen);
      if (code != kOk) writef(kErrorLine, code, message_text(code));
      [[fallthrough]];
    case kStateBodyOpen:
      write(kBodyClose);
      [[fallthrough]];
    case kStateBodyClosed:
      write(kHtmlClose);
      break;
    // A second call lands here and adds nothing.
    case kStateComplete:
      break;
  }
  g_state = kStateComplete;
  // The held bytes go out before the flush so they reach the stream.
  write_pending();
  std::fflush(output());
  return code;
}

// The output stream stays as set_output() left it.
void reset_for_test() {
  g_state = kStateNothing;
  g_bytes_as_characters = false;
  g_pending.clear();
}

}  // namespace frame
