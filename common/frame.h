// The response: the document state, writing to standard output, the message
// table and the exit routine.  Every way out of a request ends in
// finish_document(), which completes the HTML document from the state; only
// each program's request flow calls it.
#ifndef KORVADEX_COMMON_FRAME_H_
#define KORVADEX_COMMON_FRAME_H_

#include <cstdio>
#include <string>
#include <string_view>

namespace frame {

// The product word, as it stands in messages and file names.
constexpr const char kProductWord[] = "KORVADEX";

// Error codes of the message table; the code is the process exit status.
// An int underneath, so that any code (a test's, a future one's) is a value.
enum Error : int {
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
  kCrossSiteRefused = 15,  // a request from another site that would act
  kAddressNotFound = 16,   // an address below the editor's own
  kLoginRequired = 17,     // the web server did not ask for a login
};

// Document states: which fixed pieces of the document are already written.
enum DocumentState : int {
  kStateNothing = 0,    // nothing written
  kStateHeader = 1,     // HTTP header and document type line (or nothing)
  kStateTitleOpen = 2,  // also "<html>\n<head>\n<title>"
  kStateBodyOpen = 3,   // the program opened the body itself
  kStateBodyClosed = 4, // also "</body>\n"
  kStateComplete = 5,   // nothing more may be written by the frame
};

// The HTTP header and document type line of every response.
extern const char kResponseHeader[];
// The status line a refused request's response begins with, before the
// header.
constexpr const char kForbiddenStatus[] = "Status: 403 Forbidden\n";
// The status line of an address that names nothing.
constexpr const char kNotFoundStatus[] = "Status: 404 Not Found\n";
// The character set every page is written in, declared in a page's head
// as well as in the response header, so a page saved to disk keeps it.
constexpr const char kCharsetMeta[] =
    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\n";
// What opens the title of the editor's pages and of the frame's error page.
constexpr const char kTitleOpen[] = "<html>\n<head>\n<title>";
// The end of a page's head and the start of its body tag; the page writes
// the tag's attributes after it.
constexpr const char kBodyOpen[] = "</head>\n<body";
// The closing tags a page that opened its own body ends with.
constexpr const char kPageEnd[] = "</body></html>\n";

// The text of |code| in the message table; empty for codes without text.
const char* message_text(Error code);

// Where every piece of the response goes; stdout unless a test redirects it.
void set_output(std::FILE* out);
std::FILE* output();

// The message that stands before the error page when a file cannot be
// opened or written, naming |what| (a path, or a refused map name).
std::string could_not_open(std::string_view what);

// Writes |text| to the response as it stands, NUL bytes included (but see
// set_bytes_as_characters()).
void write(std::string_view text);

// With |on|, every later piece of the response goes out with the bytes
// that are no part of a UTF-8 character written as the characters that
// name them (utf8::bytes_as_characters), a character split between two
// pieces kept whole; finish_document() writes out what is held.  For a
// page whose posts give back what it shows (the editor's).
void set_bytes_as_characters(bool on);

// Writes a printf-formatted piece to the response.
void writef(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The current document state.
DocumentState document_state();

// Writes a fixed piece of the document that brings it to |state|, and
// raises the state with it, so the state always says what is written.
void write_piece(std::string_view piece, DocumentState state);

// Raises the document state (it never goes down within a request) for a
// piece already written whose text is not fixed (a usage page).
void set_document_state(DocumentState state);

// Writes the response header and moves to state 1 (the header step).
void write_header_step();

// Completes the document from the current state, writes the error line for
// a non-zero |code| when the frame itself opens the body, sets state 5 and
// returns |code|.  A second call writes nothing.
Error finish_document(Error code);

// Forgets the document state (for tests that run several requests).
void reset_for_test();

}  // namespace frame

#endif  // KORVADEX_COMMON_FRAME_H_
