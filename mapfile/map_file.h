// The map file: the version line, the table section and its slot table,
// page and element lines.  The chief header of mapfile/: it gathers the
// SNMP test grammar and the writer for callers; the page reader (page.h)
// and the element drawing table (drawing.h) build on it.  The viewer reads
// a map file line by line; the editor reads it into a working image and
// writes it back.
#ifndef KORVADEX_MAPFILE_MAP_FILE_H_
#define KORVADEX_MAPFILE_MAP_FILE_H_

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "common/frame.h"
#include "common/lines.h"
#include "mapfile/map_writer.h"
#include "mapfile/snmp_test.h"

namespace mapfile {

// The version line a map file begins with; the editor requires all of it.
constexpr std::string_view kVersionLine = "korvadex v1.1,";
// The part of the version line the viewer requires.
constexpr size_t kLenientVersionLength = 12;
// A UTF-8 byte-order mark some Windows editors put before the first line;
// a map saved so still begins with its version line, so both programs
// read past the mark (and the editor writes the line back as it stood).
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// Extension of a map file after its name.
constexpr const char kMapExtension[] = ".csv";
// A map file's path is formed in a 256-byte buffer in the original design.
constexpr size_t kMaxMapPathLength = 255;
// A page name holds at most this many characters (a 100-byte buffer with
// its comma and terminator).
constexpr size_t kMaxPageNameLength = 98;
// A map line holds at most this many characters before its line end: the
// readers take lines in pieces of lines::kMaxLineLength, so a line of a
// whole piece or more reads as two (its rest, even an empty one, a line of
// its own).
constexpr size_t kMaxMapLineLength = lines::kMaxLineLength - 1;
// The highest HREF or SNMP test number; there are 99 of each.
constexpr int kMaxTableNumber = 98;
// The slot of SNMP test N is kSnmpSlotBase + N.
constexpr int kSnmpSlotBase = 99;
// HREF slots and SNMP test slots together.
constexpr int kSlotCount = 198;
// Table lines begin with one of these four-letter words.
constexpr std::string_view kHrefWord = "href";
constexpr std::string_view kSnmpWord = "snmp";
// The name placeholder of a link text.
constexpr std::string_view kNamePlaceholder = "%s";
// The element type letters by type code.
constexpr std::string_view kTypeLetters = "tiTIBSCV";
// The field delimiter of every line.
constexpr char kDelimiter = ',';

// Element type codes: positions in kTypeLetters.
enum ElementType {
  kNoType = -1,
  kText = 0,
  kImage = 1,
  kTextLink = 2,
  kImageLink = 3,
  kButton = 4,
  kSnmpTest = 5,
  kSnmpSummary = 6,
  kSnmpValue = 7,
};
// The number of element types.
constexpr int kElementTypeCount = 8;

// Slot states.
enum SlotState { kSlotEmpty = -1, kSlotDefined = 0, kSlotWithPlaceholder = 1 };

// Version line checks: the editor's strict one or the viewer's lenient one.
enum VersionCheck { kLenient, kStrict };

// Table section reading: silent (viewer) or reporting bad lines (editor).
enum ReportMode { kSilent, kReport };

// One slot of the table: the text after the line's first comma.
struct Slot {
  SlotState state = kSlotEmpty;
  std::string text;
  SnmpTest test;  // parsed for SNMP test slots only
};

// HREFs in slots 0..98, SNMP tests in slots 99..197.
struct SlotTable {
  Slot slots[kSlotCount];
  // The table lines of links (scale and agent lines, link_line.h), as
  // written, in file order.
  std::vector<std::string> link_lines;
};

// The four fields of a page header line after "P,P,".
struct PageHeader {
  std::string title;
  std::string header;
  std::string refresh;
  std::string background;
};

// The ten fields of an element line after "P,", with its type and slot.
struct Element {
  std::string name;
  std::string type;
  std::string index;
  std::string top;
  std::string left;
  std::string width;
  std::string height;
  std::string color;
  std::string background;
  std::string text;       // the rest of the line, commas included
  ElementType type_code = kNoType;
  int slot = -1;          // -1: no slot (empty or negative index)
};

// Reads a decimal integer as C's atoi does (blanks, sign, digits), clamped
// to the range of int so that no text can overflow it.
int parse_decimal(std::string_view text);

// Forms "<configdir><name>.csv" into |path|.  Returns false (|path| empty)
// when the path would exceed kMaxMapPathLength characters or hold a NUL
// byte: it is never cut into another name.
bool map_path(std::string_view configdir, std::string_view name,
              std::string* path);

// True when |name| is usable as a map name in a request: not empty and
// holding neither "/", "\" nor NUL, so no request reaches outside the
// directory or a file of a shorter name.
bool is_safe_map_name(std::string_view name);

// True when a regular file exists at |path|.
bool file_exists(const std::string& path);

// Checks a version line that the line reader returned |length| for, after
// a byte-order mark if it has one.  Returns kOk, kFileIsEmpty (no line) or kInvalidMapFile (wrong magic).
frame::Error check_version_line(std::string_view line, int length,
                                VersionCheck check);

// Reads and checks the first line of |file|; the line is left in |line|.
frame::Error read_version_line(std::FILE* file, VersionCheck check,
                               std::string* line);

// Takes one table-section line into |table|: ignores lines without a comma
// at or after the fifth character, other kinds of line and numbers outside
// 0..98.  In kReport mode it keeps the first of two definitions and adds a
// line to |warnings| for each line it ignores.  Returns the slot filled, or
// -1.
int add_table_line(std::string_view line, ReportMode mode, SlotTable* table,
                   std::string* warnings);

// True when table-section line |line| is of no kind add_table_line() takes:
// neither "href" nor "snmp" with a comma at or after the fifth character,
// nor a scale or agent line (a comment, a line of another program, a page
// line above a missing blank line).  The editor's form carries only the
// lines it takes, so a save keeps these as the file holds them.
bool is_foreign_table_line(std::string_view line);

// Reads the table section of |file| up to its first empty line into
// |table| (all slots reset first), silently; |first_page| gets the file
// position of the first page line.
void read_table_section(std::FILE* file, SlotTable* table, long* first_page);

// The text of a page line before its first comma (the whole line without).
std::string_view first_page_name(std::string_view line);

// True when |line| begins with |page| and a comma.
bool belongs_to_page(std::string_view line, std::string_view page);

// True when |line| begins with |page|, a comma, |page| and a comma.
bool is_page_header(std::string_view line, std::string_view page);

// True when |line| holds a comma and begins with the text before it twice:
// the header line of some page.
bool is_any_page_header(std::string_view line);

// Splits the text after "P,P," of a page header line.
PageHeader split_page_header(std::string_view text);

// Splits the text after "P," of an element line and finds its type and slot.
Element split_element(std::string_view text);

// The element type code of |type| (with or without an index), or kNoType.
ElementType element_type_code(std::string_view type, bool has_index);

}  // namespace mapfile

#endif  // KORVADEX_MAPFILE_MAP_FILE_H_
