// The editor's request intake: the query words, the posted form body and its
// decoding into fields, the fields the editor looks up by name ("cmd", "pt",
// "MapFile") and the command codes.  What the request comes to (the page
// message, a note, the page chosen) is its Outcome, kept apart from it.
#ifndef KORVADEX_EDITOR_INTAKE_H_
#define KORVADEX_EDITOR_INTAKE_H_

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "common/frame.h"

namespace intake {

// A posted form longer than this is refused before anything is allocated.
constexpr size_t kMaxFormBody = 8 * 1024 * 1024;
// The page message of a posted form that arrived incomplete.
constexpr const char kIncompleteBodyFormat[] =
    "Only %zu of %zu bytes of the form arrived - nothing was changed";
// The page message holds at most this many bytes (a 128-byte buffer).
constexpr size_t kMaxPageMessage = 127;
// The two-letter command codes; a code's index is its position divided by 2.
constexpr std::string_view kCommandCodes =
    "SaAdCoDeMoPoPaPcPdFoFaFcFdHcHdHmScSdSmRs";
// Length of a command code.
constexpr size_t kCommandCodeLength = 2;
// Field prefixes the intake looks for (exact case).
constexpr std::string_view kCommandField = "cmd=";
constexpr std::string_view kPageHeaderField = "pt=";
// The revision of the map that the posted state was built from.
constexpr std::string_view kRevisionField = "rev=";
// The new map file form's name field; posted without "cmd" it acts as "Fa".
constexpr std::string_view kMapFileField = "MapFile=";
// The separator of the posted fields.
constexpr char kFieldSeparator = '&';
// CGI variables read by the editor.
constexpr const char kContentLengthVariable[] = "CONTENT_LENGTH";
// A request's Transfer-Encoding header: set (to "chunked") when the body
// came without its length, which a server may then pass on without
// CONTENT_LENGTH (Apache does).
constexpr const char kTransferEncodingVariable[] = "HTTP_TRANSFER_ENCODING";
constexpr const char kScriptNameVariable[] = "SCRIPT_NAME";
// The address below the program's own name; the editor has none.
constexpr const char kPathInfoVariable[] = "PATH_INFO";
// Who the web server let in; empty or missing when it asked for no login.
constexpr const char kRemoteUserVariable[] = "REMOTE_USER";
// The editor's own address when the web server names none.
constexpr const char kProgramName[] = "korvadexed";
// The delimiter between a command code's argument and the code.
constexpr char kArgumentDelimiter = ',';

// Command indexes: positions in kCommandCodes divided by two.
enum Command {
  kNoCommand = -1,
  kSave = 0,          // "Sa"
  kAddElement = 1,    // "Ad"
  kCopyElement = 2,   // "Co"
  kDeleteElement = 3, // "De"
  kModifyElement = 4, // "Mo"
  kOpenPage = 5,      // "Po"
  kAddPage = 6,       // "Pa"
  kCopyPage = 7,      // "Pc"
  kDeletePage = 8,    // "Pd"
  kOpenFile = 9,      // "Fo"
  kAddFile = 10,      // "Fa"
  kCopyFile = 11,     // "Fc"
  kDeleteFile = 12,   // "Fd"
  kAddHref = 13,      // "Hc"
  kDeleteHref = 14,   // "Hd"
  kModifyHref = 15,   // "Hm"
  kAddSnmp = 16,      // "Sc"
  kDeleteSnmp = 17,   // "Sd"
  kModifySnmp = 18,   // "Sm"
  kRestore = 19,      // "Rs": restore the version the argument names
};

// What one request brings.
struct Request {
  std::vector<std::string> words;   // the query words: map name, page name
  std::string map_name;             // first word
  std::string page_word;            // second word, or the page pt names
  bool body_read = false;           // a form body was posted
  std::vector<std::string> fields;  // posted fields up to the first empty one
  bool merge_posted = false;        // the posted fields carry editing state
  Command command = kNoCommand;     // command index
  std::string argument;             // cmd value after its first ","
  std::string page_header;          // the pt value
  bool from_new_map_form = false;   // "Fa" came from the MapFile field
  bool body_incomplete = false;     // fewer bytes arrived than announced
  bool has_revision = false;        // a "rev" field was posted
  std::string revision;             // its value
};

// What kind of news the page message is, handed to the page's script as
// data so that it never has to read the message's words (which are cut at
// kMaxPageMessage bytes and may change): the file now holds the posted
// state (saved), the map file was deleted or created, the command was
// refused (busy, bad name), a save was refused because another save came
// first (conflict: the script merges), the command failed, or anything
// else (note).
enum MessageKind {
  kMessageNote,
  kMessageSaved,
  kMessageDeleted,
  kMessageCreated,
  kMessageRefused,
  kMessageConflict,
  kMessageFailed,
};
// The kinds as the page's script variable `msgkind` names them.
constexpr const char* kMessageKindNames[] = {"note",    "saved",    "deleted", "created",
                                             "refused", "conflict", "failed"};
static_assert(sizeof kMessageKindNames / sizeof kMessageKindNames[0] == kMessageFailed + 1,
              "a name for every message kind");

// What the request comes to.
struct Outcome {
  std::string message;    // page message, at most kMaxPageMessage bytes
  MessageKind kind = kMessageNote;  // what the message tells
  std::string page_note;  // why a posted page was not merged
  std::string page_name;  // the page chosen: the page word, the one "Po"
                          // opens, or the first page
  std::string revision;   // the revision the page's state is built from
};

// Decodes a raw form body into |fields| in one pass: "&" ends a field, "%"
// and the next two bytes give one byte (a non-hexadecimal byte counting as
// 0), "+" gives a blank; a "%" with fewer than two bytes after it stays as
// it stands.  CR, LF and NUL in a field become blanks, so no posted value
// can split or cut a line of the map.  Returns the field count: the number
// of "&" plus one when the body does not end with "&" (0 for an empty body).
int decode_form_body(std::string_view raw, std::vector<std::string>* fields);

// Reads up to |length| bytes from |in| (fewer when the input ends first)
// and decodes them with decode_form_body().  Returns the field count;
// |received|, when given, gets the number of bytes that arrived.
int read_form_body(std::FILE* in, size_t length,
                   std::vector<std::string>* fields, size_t* received = nullptr);

// The fields the editor walks: those before the first empty field.
std::vector<std::string> walk_fields(const std::vector<std::string>& fields);

// The command index of a code of up to two characters: the position of its
// first occurrence in kCommandCodes divided by two, or kNoCommand.
Command find_command(std::string_view code);

// Takes "cmd", "pt", "rev" and "MapFile" from the walked |fields| into |request|;
// a later occurrence of a field wins.  A MapFile field without "cmd" makes
// the command "Fa" with that name.
void take_request_values(const std::vector<std::string>& fields,
                         Request* request);

// Takes the map name and page word from the query words and the posted pt
// (a posted page header line names the page it belongs to).
void take_names(Request* request);

// Reads the posted form named by CONTENT_LENGTH from |in| into |request|;
// under a web server only for a POST (REQUEST_METHOD), the one method that
// acts.  Returns kOk, or kOutOfMemory when the body is longer than kMaxFormBody
// (nothing read).  A body that ends before its announced length is a
// broken-off upload: it carries part of the editing state only, so nothing
// of it is used (no command, nothing merged) and the page message of
// |outcome| says so.
frame::Error read_request_body(std::FILE* in, Request* request,
                               Outcome* outcome);

// The file to read a POST's body from: |in| itself, unless the web server
// passed the body without its length (CONTENT_LENGTH missing or empty,
// kTransferEncodingVariable set), which every reader of a body would take
// as no body and so drop a save without a word.  Such a body is read from
// |in| to its end, up to one byte more than kMaxFormBody, and returned as
// a file in memory, with CONTENT_LENGTH set to what was read: a longer
// body is then refused as too long, as one that says so itself.
std::FILE* sized_body(std::FILE* in);

// Reads and drops a posted body of up to kMaxFormBody bytes from |in|
// without looking at it, for a refused request: a gateway (fcgiwrap)
// answers 502 instead of the refusal when the program leaves the body it
// passes on unread.  A longer body is left alone.
void discard_request_body(std::FILE* in);

// Sets the page message, cut to kMaxPageMessage bytes, between characters.
void set_page_message(Outcome* outcome, std::string_view text,
                      MessageKind kind = kMessageNote);

// True when the request's address goes on below the editor's own name
// (PATH_INFO set and not empty).
bool below_own_address();

// True when the web server names the user it let in (REMOTE_USER set and
// not empty).
bool logged_in();

// The editor's own address for form actions: SCRIPT_NAME, or kProgramName
// when the variable is not defined.
std::string script_name();

}  // namespace intake

#endif  // KORVADEX_EDITOR_INTAKE_H_
