// The response frame shared by the viewer and the editor: the document
// state, the exit routine, the message table, the line reader, the request
// words and the usage pages.  Every way out of a request ends in
// finish_document(), which completes the HTML document from the state.
#ifndef KORVADEX_COMMON_CGI_FRAME_H_
#define KORVADEX_COMMON_CGI_FRAME_H_

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace frame {

// The product word, as it stands in messages and file names.
constexpr const char kProductWord[] = "KORVADEX";

// A line of any text file is read in pieces of at most this many characters
// (a 1024-byte buffer with its terminator in the original design).
constexpr size_t kMaxLineLength = 1023;

// Error codes of the message table; the code is the process exit status.
enum Error {
  kOk = 0,
  kCouldNotOpenFile = 1,
  kFileIsEmpty = 2,
  kInvalidMapFile = 3,
  kInvalidPageStart = 4,
  kOutOfMemory = 6,
  kDelimiterNotFound = 7,
  kPageNotFound = 8,
  kFileAlreadyExists = 9,
  kBadFileName = 10,
  kNotInRegistry = 13,
  kRegistryLookupFailed = 14,
};

// Document states: which fixed pieces of the document are already written.
enum DocumentState {
  kStateNothing = 0,   // nothing written
  kStateHeader = 1,    // HTTP header and document type line (or nothing)
  kStateTitleOpen = 2, // also "<html>\n<head>\n<title>"
  kStateBodyOpen = 3,  // the program opened the body itself
  kStateBodyClosed = 4,// also "</body>\n"
  kStateComplete = 5,  // nothing more may be written by the frame
};

// The HTTP header and document type line of every response.
extern const char kResponseHeader[];

// The text of |code| in the message table; empty for codes without text.
const char* message_text(int code);

// Where every piece of the response goes; stdout unless a test redirects it.
void set_output(std::FILE* out);
std::FILE* output();

// Writes |text| to the response as it stands, NUL bytes included.
void write(std::string_view text);

// Writes a printf-formatted piece to the response.
void writef(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The current document state.
int document_state();

// Raises the document state (it never goes down within a request).
void set_document_state(int state);

// Writes the response header and moves to state 1 (the header step).
void write_header_step();

// Completes the document from the current state, writes the error line for
// a non-zero |code| when the frame itself opens the body, sets state 5 and
// returns |code|.  A second call writes nothing.
int finish_document(int code);

// Forgets the document state (for tests that run several requests).
void reset_for_test();

// Removes one trailing newline from |text|.  Returns its length minus one
// (before the removal), so a newline-terminated line gives its length
// without the newline and an empty text gives -1.
int trim_newline(std::string* text);

// Reads one line piece of at most kMaxLineLength characters from |file|
// into |piece| in text mode, its newline kept.  Returns the piece's length;
// 0 only at the end of the file.
int read_piece(std::FILE* file, std::string* piece);

// Reads one line piece of at most kMaxLineLength characters from |file| into
// |line|, in text mode: a CR right before LF belongs to the line end.
// Returns 0 when nothing could be read (|line| empty), else trim_newline()'s
// result, so an empty line and a one-character last line without newline
// also give 0.  A longer line comes back piece by piece.
int read_line(std::FILE* file, std::string* line);

// Reads one whole line of any length from |file| into |line|, in text mode,
// and returns as read_line() does.  The editor reads map files this way so
// that saving never splits a line longer than a piece into two lines.
int read_whole_line(std::FILE* file, std::string* line);

// The request's words.  Under a web server (QUERY_STRING defined) they come
// from QUERY_STRING when it holds no "=": split at "+", each URL-decoded; the
// arguments are ignored.  From a shell the arguments (without the program
// name) are the words.
std::vector<std::string> request_words(int argc, char** argv);

// Decodes "%XX" escapes and "+" of one query word.
std::string url_decode_word(std::string_view word);

// True when the QUERY_STRING variable is defined, even empty.
bool under_web_server();

// Writes the viewer's usage text (HTML when |html|), ends the document with
// code 0 and returns 1, the viewer's exit status for a usage request.
int print_viewer_usage(bool html);

// Writes the editor's usage page, ends the document and returns 0.
int print_editor_usage();

}  // namespace frame

#endif  // KORVADEX_COMMON_CGI_FRAME_H_
