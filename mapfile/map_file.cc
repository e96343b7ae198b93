#include "mapfile/map_file.h"

#include <sys/stat.h>

#include <climits>

#include "common/lines.h"
#include "common/str.h"
#include "mapfile/link_line.h"

namespace mapfile {

namespace {

// A table line's number starts after its four-letter word.
constexpr size_t kNumberStart = 4;
// The editor's report of a table line of another kind.
constexpr const char kNotTableLineMessage[] =
    "%s does not begin with 'href' nor 'snmp' - ignored\n";
// The editor's report of a number out of range or defined twice.
constexpr const char kBadNumberMessage[] =
    "%d in %s out of range ( 0 to %d ) or a duplicate - ignored\n";

// The text of |line| up to its first comma (all of it without one).
std::string_view field(std::string_view line) {
  return line.substr(0, line.find(kDelimiter));
}

// Moves |line| past its first comma; empty when there is none.
std::string_view after_field(std::string_view line) {
  size_t comma = line.find(kDelimiter);
  if (comma == std::string_view::npos) return std::string_view();
  return line.substr(comma + 1);
}

// Takes the next field off |line|: the text up to its first comma.
std::string next_field(std::string_view* line) {
  std::string value(field(*line));
  *line = after_field(*line);
  return value;
}

}  // namespace

int parse_decimal(std::string_view number) {
  size_t pos = 0;
  while (pos < number.size() && str::is_space(number[pos])) ++pos;
  bool negative = false;
  if (pos < number.size() && (number[pos] == '+' || number[pos] == '-')) {
    negative = number[pos] == '-';
    ++pos;
  }
  // Accumulate towards the sign's side so INT_MIN is reachable; stop
  // growing at the bound instead of overflowing.
  long long value = 0;
  for (; pos < number.size() && str::is_digit(number[pos]); ++pos) {
    int digit = number[pos] - '0';
    value = value * 10 + (negative ? -digit : digit);
    if (value > INT_MAX) value = INT_MAX;
    if (value < INT_MIN) value = INT_MIN;
  }
  return static_cast<int>(value);
}

bool map_path(std::string_view configdir, std::string_view name,
              std::string* path) {
  path->clear();
  std::string formed;
  formed.reserve(configdir.size() + name.size() + sizeof(kMapExtension));
  formed.append(configdir).append(name).append(kMapExtension);
  // A NUL byte would end the path early for the file system, which opens
  // another file than the one named: refuse it like an overlong path.
  if (formed.size() > kMaxMapPathLength ||
      formed.find('\0') != std::string::npos) {
    return false;
  }
  *path = std::move(formed);
  return true;
}

bool is_safe_map_name(std::string_view name) {
  // A NUL byte is refused too: the file system would see a shorter name.
  return !name.empty() && name.find_first_of(std::string_view("/\\\0", 3)) ==
                              std::string_view::npos;
}

bool file_exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

frame::Error check_version_line(std::string_view line, int length,
                                VersionCheck check) {
  if (length <= 0) return frame::kFileIsEmpty;
  if (str::starts_with(line, kByteOrderMark)) line.remove_prefix(kByteOrderMark.size());
  size_t needed =
      check == kStrict ? kVersionLine.size() : kLenientVersionLength;
  if (!str::starts_with(line, kVersionLine.substr(0, needed))) {
    return frame::kInvalidMapFile;
  }
  return frame::kOk;
}

frame::Error read_version_line(std::FILE* file, VersionCheck check,
                               std::string* line) {
  int length = lines::read_line(file, line);
  return check_version_line(*line, length, check);
}

// A table line "href" N "," value or "snmp" N "," text.  The comma is
// looked for from the fifth character on; N is the text in between, read
// like atoi().  In report mode the editor tells the user about every line
// it drops that has such a comma, and keeps the first of two definitions.
int add_table_line(std::string_view line, ReportMode mode, SlotTable* table,
                   std::string* warnings) {
  size_t comma = line.find(kDelimiter, kNumberStart);
  if (comma == std::string_view::npos) return -1;
  bool is_snmp = false;
  if (str::starts_with(line, kHrefWord)) {
    is_snmp = false;
  } else if (str::starts_with(line, kSnmpWord)) {
    is_snmp = true;
  } else if (link_line::is_link_table_line(line)) {
    // Scale and agent lines are kept for the links; the editor warns about
    // a malformed one, which the viewer's links then do without.
    table->link_lines.emplace_back(line);
    if (mode == kReport) {
      link_line::TableLines checked;
      *warnings += link_line::warning(
          line, link_line::add_table_line(line, &checked));
    }
    return -1;
  } else {
    if (mode == kReport) {
      *warnings += str::format(kNotTableLineMessage, std::string(line).c_str());
    }
    return -1;
  }
  int number = parse_decimal(line.substr(kNumberStart, comma - kNumberStart));
  bool in_range = number >= 0 && number <= kMaxTableNumber;
  int slot_number = in_range ? (is_snmp ? kSnmpSlotBase + number : number) : -1;
  if (!in_range ||
      (mode == kReport && table->slots[slot_number].state != kSlotEmpty)) {
    if (mode == kReport) {
      // The four letters hold no comma, so this is the line's first one.
      *warnings += str::format(kBadNumberMessage, number,
                                std::string(line.substr(0, comma)).c_str(),
                                kMaxTableNumber);
    }
    return -1;
  }
  Slot& slot = table->slots[slot_number];
  slot = Slot();
  slot.text = std::string(line.substr(comma + 1));
  slot.state = slot.text.find(kNamePlaceholder) != std::string::npos
                   ? kSlotWithPlaceholder
                   : kSlotDefined;
  if (is_snmp) parse_snmp_test(slot.text, &slot.test);
  return slot_number;
}

bool is_foreign_table_line(std::string_view line) {
  const bool numbered = line.find(kDelimiter, kNumberStart) != std::string_view::npos &&
                        (str::starts_with(line, kHrefWord) || str::starts_with(line, kSnmpWord));
  return !numbered && !link_line::is_link_table_line(line);
}

void read_table_section(std::FILE* file, SlotTable* table, long* first_page) {
  for (Slot& slot : table->slots) slot = Slot();
  table->link_lines.clear();
  std::string line;
  // read_line() gives 0 for an empty line and at the end of the file; a
  // longer line comes in pieces, each taken as a table line of its own.
  while (lines::read_line(file, &line) != 0) {
    add_table_line(line, kSilent, table, nullptr);
  }
  *first_page = std::ftell(file);
}

std::string_view first_page_name(std::string_view line) { return field(line); }

bool belongs_to_page(std::string_view line, std::string_view page) {
  return line.size() > page.size() && str::starts_with(line, page) &&
         line[page.size()] == kDelimiter;
}

bool is_page_header(std::string_view line, std::string_view page) {
  if (!belongs_to_page(line, page)) return false;
  return belongs_to_page(line.substr(page.size() + 1), page);
}

bool is_any_page_header(std::string_view line) {
  if (line.find(kDelimiter) == std::string_view::npos) return false;
  return is_page_header(line, first_page_name(line));
}

PageHeader split_page_header(std::string_view text) {
  PageHeader header;
  header.title = next_field(&text);
  header.header = next_field(&text);
  header.refresh = next_field(&text);
  header.background = std::string(text);
  return header;
}

Element split_element(std::string_view text) {
  Element element;
  element.name = next_field(&text);
  element.type = next_field(&text);
  element.index = next_field(&text);
  element.top = next_field(&text);
  element.left = next_field(&text);
  element.width = next_field(&text);
  element.height = next_field(&text);
  element.color = next_field(&text);
  element.background = next_field(&text);
  element.text = std::string(text);
  element.type_code = element_type_code(element.type, !element.index.empty());
  if (!element.index.empty()) {
    int value = parse_decimal(element.index);
    if (value >= 0) {
      bool snmp =
          element.type_code == kSnmpTest || element.type_code == kSnmpValue;
      // A huge index stays out of range without overflowing.
      if (snmp) {
        element.slot =
            value > INT_MAX - kSnmpSlotBase ? INT_MAX : kSnmpSlotBase + value;
      } else {
        element.slot = value;
      }
    }
  }
  return element;
}

// The first letter's case comes from the index, so the file's case never
// matters; the whole field is then looked up in the letters.
ElementType element_type_code(std::string_view type, bool has_index) {
  std::string folded(type);
  if (!folded.empty()) {
    char& c = folded[0];
    if (has_index && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!has_index && c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  size_t found = kTypeLetters.find(folded);
  if (found == std::string_view::npos) return kNoType;
  return static_cast<ElementType>(found);
}

}  // namespace mapfile
