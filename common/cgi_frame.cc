/*
 * Writes the CGI response through one output stream and tracks how far the HTML document has got,
 * so that finish_document can close whatever is still open and add an error line. It also reads
 * text lines with CR LF folded to LF, splits the query string or the command arguments into
 * URL-decoded words, and prints the viewer's and the editor's usage pages. The document state only
 * rises through set_document_state; finish_document sets it to complete, and reset_for_test sets
 * it back to nothing. Output goes to stdout until set_output names another stream.
 */
#include "common/cgi_frame.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace frame {

const char kResponseHeader[] =
    "Content-type: text/html\n\n"
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n";

namespace {

// The pieces the exit routine adds, by the state they are missing from.
constexpr const char kHeadOpen[] = "<html>\n<head>\n<title>\n";
constexpr const char kBodyOpen[] = "</title>\n</head>\n<body>\n";
constexpr const char kBodyClose[] = "</body>\n";
constexpr const char kHtmlClose[] = "</html>\n";
// The error line under the body's opening.
constexpr const char kErrorLine[] = "Error %d %s\n";

// The message table; codes 5, 11, 12 and 14 carry no text.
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
};
// Fourteen entries, so message_text gives text only for codes 0 to 13.
constexpr int kMessageCount = sizeof(kMessages) / sizeof(kMessages[0]);

// The editor's own address in its usage page; the host word is ours.
constexpr const char kEditorAddress[] = "http://localhost/cgi-bin/korvadexed";
// The program file's extension in usage texts: none on this platform.
constexpr const char kProgramExtension[] = "";

// Null means stdout; see output().
std::FILE* g_out = nullptr;
int g_state = kStateNothing;

}  // namespace

const char* message_text(int code) {
  // Any code outside the table gives the empty string, as do the table's empty entries.
  if (code < 0 || code >= kMessageCount) return "";
  return kMessages[code];
}

void set_output(std::FILE* out) { g_out = out; }

std::FILE* output() { return g_out ? g_out : stdout; }

void write(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), output());
}

void writef(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(output(), format, args);
  va_end(args);
}

int document_state() { return g_state; }

void set_document_state(int state) {
  // Never lowers the state, so finish_document closes from the furthest point the document
  // reached.
  if (state > g_state) g_state = state;
}

void write_header_step() {
  write(kResponseHeader);
  set_document_state(kStateHeader);
}

int finish_document(int code) {
  // Each state writes what it misses and runs on into the next one.
  switch (g_state) {
    case kStateNothing:
      write(kResponseHeader);
      [[fallthrough]];
    case kStateHeader:
      write(kHeadOpen);
      [[fallthrough]];
    case kStateTitleOpen:
      write(kBodyOpen);
      if (code != 0) writef(kErrorLine, code, message_text(code));
      [[fallthrough]];
    case kStateBodyOpen:
      write(kBodyClose);
      [[fallthrough]];
    case kStateBodyClosed:
      write(kHtmlClose);
      break;
    default:
      break;
  }
  // A second call therefore writes nothing and only flushes.
  g_state = kStateComplete;
  std::fflush(output());
  return code;
}

void reset_for_test() { g_state = kStateNothing; }

int trim_newline(std::string* text) {
  // Returns the index of the last character before trimming: "abc\n" gives 3 and "abc" gives 2.
  // "\n" gives 0, and the empty string gives -1.
  int n = static_cast<int>(text->size()) - 1;
  if (n >= 0 && (*text)[n] == '\n') text->erase(n);
  return n;
}

// Reads one character in text mode: CR LF comes back as LF.
static int get_text_char(std::FILE* file) {
  int c = std::getc(file);
  if (c != '\r') return c;
  int next = std::getc(file);
  if (next == '\n') return '\n';
  // A lone CR is kept, and the character after it is pushed back to be read next.
  if (next != EOF) std::ungetc(next, file);
  return '\r';
}

int read_piece(std::FILE* file, std::string* piece) {
  piece->clear();
  // A line longer than kMaxLineLength comes back in several pieces; only the last one ends in a
  // newline.
  while (piece->size() < kMaxLineLength) {
    int c = get_text_char(file);
    if (c == EOF) break;
    piece->push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  return static_cast<int>(piece->size());
}

int read_line(std::FILE* file, std::string* line) {
  // A blank line also gives 0, so callers cannot tell it apart from the end of the file by the
  // result alone.
  if (read_piece(file, line) == 0) return 0;
  return trim_newline(line);
}

// Unlike read_piece, this has no length cap, so a line of any length arrives whole.
int read_whole_line(std::FILE* file, std::string* line) {
  line->clear();
  for (;;) {
    int c = get_text_char(file);
    if (c == EOF) break;
    line->push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  if (line->empty()) return 0;
  return trim_newline(line);
}

static int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string url_decode_word(std::string_view word) {
  std::string out;
  out.reserve(word.size());
  for (size_t i = 0; i < word.size(); ++i) {
    char c = word[i];
    // An escape needs two hex digits after the "%"; otherwise the "%" is copied as it is. Example:
    // "a%2Bb+c" becomes "a+b c".
    if (c == '%' && i + 2 < word.size() && hex_value(word[i + 1]) >= 0 &&
        hex_value(word[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(word[i + 1]) * 16 +
                                      hex_value(word[i + 2])));
      i += 2;
    } else if (c == '+') {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

bool under_web_server() { return std::getenv("QUERY_STRING") != nullptr; }

std::vector<std::string> request_words(int argc, char** argv) {
  std::vector<std::string> words;
  const char* query = std::getenv("QUERY_STRING");
  if (query == nullptr) {
    for (int i = 1; i < argc; ++i) words.push_back(argv[i]);
    return words;
  }
  // A query with "=" is a form, not words; an empty one has no words.
  std::string_view text(query);
  // A form query such as "x=1" therefore yields no words at all, not even its parts.
  if (text.empty() || text.find('=') != std::string_view::npos) return words;
  size_t start = 0;
  for (;;) {
    size_t plus = text.find('+', start);
    // When no "+" is left, npos makes the substring run to the end. Example: "map+page" gives
    // "map" and "page"; "a++b" gives an empty middle word.
    std::string_view word = text.substr(start, plus - start);
    words.push_back(url_decode_word(word));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  return words;
}

int print_viewer_usage(bool html) {
  if (html) {
    writef("<HTML>Usage: korvadex%s?mapfile start_map<BR>       "
           "korvadex%s?mapfile start_map</HTML>\n",
           kProgramExtension, kProgramExtension);
  } else {
    writef("Usage: korvadex%s?mapfile start_map\n       "
           "korvadex%s?mapfile start_map\n",
           kProgramExtension, kProgramExtension);
  }
  finish_document(0);
  // Returns 1 whatever the format, after the document has been closed.
  return 1;
}

int print_editor_usage() {
  write("<HTML><body>\nUsage:<br>\n");
  writef(" %s%s<br>\n Create a new map file<br>\n", kEditorAddress,
         kProgramExtension);
  writef(" %s%s?mapfile<br>\n Edit the existing map file 'mapfile'<br>\n",
         kEditorAddress, kProgramExtension);
  writef(" %s%s?mapfile+pagname<br>\n Edit the existing page 'pagnam' in the "
         "existing map file 'mapfile'<br>\n",
         kEditorAddress, kProgramExtension);
  // Marks the body as open so that finish_document adds only the body and html closes, without a
  // response header.
  set_document_state(kStateBodyOpen);
  return finish_document(0);
}

}  // namespace frame
