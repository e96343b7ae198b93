// The map file: its grammar, the slot table a reader builds from it, page
// and element line splitting, and the writer.  The viewer reads a map file
// line by line; the editor reads it into a working image and writes it back.
#ifndef KORVADEX_MAPFILE_MAP_FILE_H_
#define KORVADEX_MAPFILE_MAP_FILE_H_

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace mapfile {

// The version line a map file begins with; the editor requires all of it.
constexpr std::string_view kVersionLine = "korvadex v1.1,";
// The part of the version line the viewer requires.
constexpr size_t kLenientVersionLength = 12;
// Extension of a map file after its name.
constexpr const char kMapExtension[] = ".csv";
// A map file's path is formed in a 256-byte buffer in the original design.
constexpr size_t kMaxMapPathLength = 255;
// A page name holds at most this many characters (a 100-byte buffer with
// its comma and terminator).
constexpr size_t kMaxPageNameLength = 98;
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
// The line end the writer puts after every line.
constexpr const char kLineEnd[] = "\r\n";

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

// Operator codes of SNMP test items; 0 marks the OID item.
enum Operator {
  kOpNone = 0,
  kOpEqual = 1,         // "="
  kOpLessEqual = 2,     // "<="
  kOpLess = 3,          // "<"
  kOpGreaterEqual = 4,  // ">="
  kOpGreater = 5,       // ">"
  kOpNotEqual = 6,      // "!="
  kOpStringEqual = 7,   // "eq"
  kOpStringNotEqual = 8,// "neq"
};

// Slot states.
enum SlotState { kSlotEmpty = -1, kSlotDefined = 0, kSlotWithPlaceholder = 1 };

// Version line checks: the editor's strict one or the viewer's lenient one.
enum VersionCheck { kLenient, kStrict };

// Table section reading: silent (viewer) or reporting bad lines (editor).
enum ReportMode { kSilent, kReport };

// One test item: constant value and operator code 1 to 8.
struct TestItem {
  std::string value;
  int op = kOpNone;
};

// A parsed SNMP test line.
struct SnmpTest {
  std::string link;
  std::vector<TestItem> items;  // the items before the OID
  std::string oid;              // empty when no item lacks an operator
  bool has_oid = false;         // an item without operator was found
  std::string pass;
  std::string fail;
};

// One slot of the table: the text after the line's first comma.
struct Slot {
  int state = kSlotEmpty;
  std::string text;
  SnmpTest test;  // parsed for SNMP test slots only
};

// HREFs in slots 0..98, SNMP tests in slots 99..197.
struct SlotTable {
  Slot slots[kSlotCount];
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
  int type_code = kNoType;
  int slot = -1;          // -1: no slot (empty or negative index)
};

// Reads a decimal integer as C's atoi does (blanks, sign, digits), clamped
// to the range of int so that no text can overflow it.
int parse_decimal(std::string_view text);

// Forms "<configdir><name>.csv" into |path|.  Returns 0, or 1 when the path
// would exceed kMaxMapPathLength characters (never cut into another name).
int map_path(std::string_view configdir, std::string_view name,
             std::string* path);

// True when |name| is usable as a map name in a request: not empty and
// holding neither "/", "\" nor NUL, so no request reaches outside the
// directory or a file of a shorter name.
bool is_safe_map_name(std::string_view name);

// True when a regular file exists at |path|.
bool file_exists(const std::string& path);

// Checks a version line that read_line() returned |length| for.  Returns
// 0, 2 (no line) or 3 (wrong magic).
int check_version_line(std::string_view line, int length, VersionCheck check);

// Reads and checks the first line of |file|; the line is left in |line|.
int read_version_line(std::FILE* file, VersionCheck check, std::string* line);

// Takes one table-section line into |table|: ignores lines without a comma
// at or after the fifth character, other kinds of line and numbers outside
// 0..98; in kReport mode reports ignored lines (and duplicates, which it
// keeps out) to the response.  Returns the slot filled, or -1.
int add_table_line(std::string_view line, ReportMode mode, SlotTable* table);

// Reads the table section of |file| up to its first empty line into
// |table| (all slots reset first); |first_page| gets the file position of
// the first page line.
void read_table_section(std::FILE* file, ReportMode mode, SlotTable* table,
                        long* first_page);

// Parses the text after "snmp" N "," into |test|.
void parse_snmp_test(std::string_view text, SnmpTest* test);

// The text of a page line before its first comma (the whole line without).
std::string_view first_page_name(std::string_view line);

// True when |line| begins with |page| and a comma.
bool belongs_to_page(std::string_view line, std::string_view page);

// True when |line| begins with |page|, a comma, |page| and a comma.
bool is_page_header(std::string_view line, std::string_view page);

// Splits the text after "P,P," of a page header line.
PageHeader split_page_header(std::string_view text);

// Splits the text after "P," of an element line and finds its type and slot.
Element split_element(std::string_view text);

// The element type code of |type| (with or without an index), or kNoType.
int element_type_code(std::string_view type, bool has_index);

// Writes |lines| to |path| as a map file, each line followed by CR LF, up to
// and including the second empty line.  The map is written to a temporary
// file in the same directory, flushed to disk and renamed over |path|, so
// the old map stays whole if anything fails; temporary files that killed
// saves of the same map left behind are removed once they are old.  Returns
// 0, or 1 when the file cannot be written (|path| is then untouched).
int write_map_image(const std::string& path,
                    const std::vector<std::string>& lines);

}  // namespace mapfile

#endif  // KORVADEX_MAPFILE_MAP_FILE_H_
