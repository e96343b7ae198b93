#include "mapfile/map_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>

#include "common/cgi_frame.h"

namespace mapfile {

namespace {

// The editor's report of a table line of another kind.
constexpr const char kNotTableLineMessage[] =
    "%s does not begin with 'href' nor 'snmp' - ignored\n";
// The editor's report of a number out of range or defined twice.
constexpr const char kBadNumberMessage[] =
    "%d in %s out of range ( 0 to %d ) or a duplicate - ignored\n";
// A table line's number starts after its four-letter word.
constexpr size_t kNumberStart = 4;
// The only blank of the tests field.
constexpr char kBlank = ' ';
// Quotes a string value of the tests field; doubled inside it.
constexpr char kQuote = '"';
// The sign a number value may begin with.
constexpr char kMinus = '-';
// Characters of the temporary file's name taken from the map's name, so
// that ".<name>.XXXXXX" stays within the file system's name limit.
constexpr size_t kMaxTempStemLength = 200;
// A save's temporary file older than this was left by a save that was
// killed: no save takes that long, and a younger one may be a save that is
// still running in another process.
constexpr time_t kStaleTempSeconds = 600;
// Length of the random part mkstemp() puts at the end of the name.
constexpr size_t kTempRandomLength = 6;
// Mode of a new map file before the umask, as fopen() creates files.
constexpr mode_t kNewFileMode = 0666;

// An operator text and its code.
struct OperatorText {
  std::string_view text;
  int code;
};

// Operators after a number, in the order they are tried.
constexpr OperatorText kNumberOperators[] = {
    {"=", kOpEqual},         {"<=", kOpLessEqual}, {"<", kOpLess},
    {">=", kOpGreaterEqual}, {">", kOpGreater},    {"!=", kOpNotEqual},
};
// Operators after a quoted string, in the order they are tried.
constexpr OperatorText kStringOperators[] = {
    {"eq", kOpStringEqual},
    {"neq", kOpStringNotEqual},
};

// True when |text| begins with |prefix|.
bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Decimal digits only, whatever the locale.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A to Z in either case, whatever the locale.
bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The characters a number value of the tests field is made of.
bool is_number_char(char c) {
  return is_digit(c) || is_ascii_letter(c) || c == '.';
}

// White space as isspace() knows it in the C locale.
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

// The first position at or after |pos| that is not a blank.
size_t skip_blanks(std::string_view text, size_t pos) {
  while (pos < text.size() && text[pos] == kBlank) ++pos;
  return pos;
}

// Reads the quoted string whose opening quote stands at |pos| into |value|
// (when given): a doubled quote stands for one, a missing closing quote
// lets the string run to the end.  Returns the position after it.
size_t read_quoted(std::string_view text, size_t pos, std::string* value) {
  ++pos;
  while (pos < text.size()) {
    if (text[pos] == kQuote) {
      if (pos + 1 < text.size() && text[pos + 1] == kQuote) {
        if (value) value->push_back(kQuote);
        pos += 2;
        continue;
      }
      return pos + 1;
    }
    if (value) value->push_back(text[pos]);
    ++pos;
  }
  return pos;
}

// The position of the first comma at or after |pos| that stands outside
// quoted strings, or the end of |text|.
size_t find_field_end(std::string_view text, size_t pos) {
  while (pos < text.size() && text[pos] != kDelimiter) {
    if (text[pos] == kQuote) {
      pos = read_quoted(text, pos, nullptr);
    } else {
      ++pos;
    }
  }
  return pos;
}

// Takes the first operator of |ops| that |text| begins at |pos| with; returns
// its code and moves |pos| past it, or returns kOpNone and leaves |pos|.
template <size_t N>
int read_operator(std::string_view text, const OperatorText (&ops)[N],
                  size_t* pos) {
  std::string_view rest = text.substr(*pos);
  for (const OperatorText& op : ops) {
    if (starts_with(rest, op.text)) {
      *pos += op.text.size();
      return op.code;
    }
  }
  return kOpNone;
}

// The text of |text| up to its first comma (all of it without one).
std::string_view field(std::string_view text) {
  return text.substr(0, text.find(kDelimiter));
}

// Moves |text| past its first comma; empty when there is none.
std::string_view after_field(std::string_view text) {
  size_t comma = text.find(kDelimiter);
  if (comma == std::string_view::npos) return std::string_view();
  return text.substr(comma + 1);
}

// Takes the next field off |text|: the text up to its first comma.
std::string next_field(std::string_view* text) {
  std::string value(field(*text));
  *text = after_field(*text);
  return value;
}

// Empties a slot: no state, no text, no test record.
void reset_slot(Slot* slot) { *slot = Slot(); }

// Writes all of |data| to |fd|.  Returns false on any write error.
bool write_all(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The file a map write replaces: |path| itself, or the file a symbolic link
// at |path| points to, so that a linked map stays linked.
std::string write_target(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return path;
  std::string target(resolved);
  std::free(resolved);
  return target;
}

// Removes the temporary files ".<stem>.XXXXXX" in |dir| that killed saves
// of the same map left behind; best effort.
void remove_stale_temps(const std::string& dir, const std::string& stem) {
  DIR* listing = opendir(dir.empty() ? "." : dir.c_str());
  if (listing == nullptr) return;
  const std::string prefix = "." + stem + ".";
  const time_t now = time(nullptr);
  while (struct dirent* entry = readdir(listing)) {
    std::string_view name(entry->d_name);
    if (name.size() != prefix.size() + kTempRandomLength ||
        !starts_with(name, prefix)) {
      continue;
    }
    std::string path = dir + std::string(name);
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        now - st.st_mtime > kStaleTempSeconds) {
      unlink(path.c_str());
    }
  }
  closedir(listing);
}

// Flushes the directory entry of a renamed file to disk; best effort.
void sync_directory(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

int parse_decimal(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size() && is_space(text[pos])) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  // Accumulate towards the sign's side so INT_MIN is reachable; stop
  // growing at the bound instead of overflowing.
  long long value = 0;
  for (; pos < text.size() && is_digit(text[pos]); ++pos) {
    int digit = text[pos] - '0';
    value = value * 10 + (negative ? -digit : digit);
    if (value > INT_MAX) value = INT_MAX;
    if (value < INT_MIN) value = INT_MIN;
  }
  return static_cast<int>(value);
}

int map_path(std::string_view configdir, std::string_view name,
             std::string* path) {
  path->clear();
  std::string formed;
  formed.reserve(configdir.size() + name.size() + sizeof(kMapExtension));
  formed.append(configdir).append(name).append(kMapExtension);
  // A NUL byte would end the path early for the file system, which opens
  // another file than the one named: refuse it like an overlong path.
  if (formed.size() > kMaxMapPathLength ||
      formed.find('\0') != std::string::npos) {
    return 1;
  }
  *path = std::move(formed);
  return 0;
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

int check_version_line(std::string_view line, int length, VersionCheck check) {
  if (length <= 0) return frame::kFileIsEmpty;
  size_t needed =
      check == kStrict ? kVersionLine.size() : kLenientVersionLength;
  if (!starts_with(line, kVersionLine.substr(0, needed))) {
    return frame::kInvalidMapFile;
  }
  return frame::kOk;
}

int read_version_line(std::FILE* file, VersionCheck check, std::string* line) {
  int length = frame::read_line(file, line);
  return check_version_line(*line, length, check);
}

// A table line "href" N "," value or "snmp" N "," text.  The comma is
// looked for from the fifth character on; N is the text in between, read
// like atoi().  In report mode the editor tells the user about every line
// it drops that has such a comma, and keeps the first of two definitions.
int add_table_line(std::string_view line, ReportMode mode, SlotTable* table) {
  size_t comma = line.find(kDelimiter, kNumberStart);
  if (comma == std::string_view::npos) return -1;
  bool is_snmp = false;
  if (starts_with(line, kHrefWord)) {
    is_snmp = false;
  } else if (starts_with(line, kSnmpWord)) {
    is_snmp = true;
  } else {
    if (mode == kReport) {
      frame::writef(kNotTableLineMessage, std::string(line).c_str());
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
      frame::writef(kBadNumberMessage, number,
                    std::string(line.substr(0, comma)).c_str(),
                    kMaxTableNumber);
    }
    return -1;
  }
  Slot& slot = table->slots[slot_number];
  reset_slot(&slot);
  slot.text = std::string(line.substr(comma + 1));
  slot.state = slot.text.find(kNamePlaceholder) != std::string::npos
                   ? kSlotWithPlaceholder
                   : kSlotDefined;
  if (is_snmp) parse_snmp_test(slot.text, &slot.test);
  return slot_number;
}

void read_table_section(std::FILE* file, ReportMode mode, SlotTable* table,
                        long* first_page) {
  for (Slot& slot : table->slots) reset_slot(&slot);
  std::string line;
  // read_line() gives 0 for an empty line and at the end of the file; a
  // longer line comes in pieces, each taken as a table line of its own.
  while (frame::read_line(file, &line) != 0) {
    add_table_line(line, mode, table);
  }
  *first_page = std::ftell(file);
}

// link "," tests "," pass "," fail.  The tests field is read item by item:
// blanks, a value (a quoted string, or a number: optional "-" and a run of
// digits, letters and full stops), blanks, an operator, blanks.  The first
// item without an operator is the OID and ends the field.
//
// Two cases fall outside that grammar and would make a plain item loop
// stand still, so both end the tests field here: anything after the OID,
// and a character that begins neither a value nor an operator (an item with
// no value and no operator is no item and gives no OID).  The rest of the
// field up to the next comma outside quotes is then skipped, and pass and
// fail are read after that comma as usual.
void parse_snmp_test(std::string_view text, SnmpTest* test) {
  *test = SnmpTest();
  size_t link_end = text.find(kDelimiter);
  test->link = std::string(text.substr(0, link_end));
  if (link_end == std::string_view::npos) return;

  size_t pos = link_end + 1;
  while (pos < text.size() && text[pos] != kDelimiter) {
    TestItem item;
    size_t start = skip_blanks(text, pos);
    size_t end = start;
    bool is_string = end < text.size() && text[end] == kQuote;
    if (is_string) {
      end = read_quoted(text, end, &item.value);
    } else {
      if (end < text.size() && text[end] == kMinus) ++end;
      while (end < text.size() && is_number_char(text[end])) ++end;
      item.value = std::string(text.substr(start, end - start));
    }
    end = skip_blanks(text, end);
    item.op = is_string ? read_operator(text, kStringOperators, &end)
                        : read_operator(text, kNumberOperators, &end);
    end = skip_blanks(text, end);
    if (item.op == kOpNone) {
      if (is_string || !item.value.empty()) {
        test->oid = std::move(item.value);
        test->has_oid = true;
      }
      pos = find_field_end(text, end);
      break;
    }
    // An operator was read, so the loop has moved on.
    test->items.push_back(std::move(item));
    pos = end;
  }
  if (pos >= text.size()) return;

  std::string_view rest = text.substr(pos + 1);
  test->pass = std::string(field(rest));
  test->fail = std::string(after_field(rest));
}

std::string_view first_page_name(std::string_view line) { return field(line); }

bool belongs_to_page(std::string_view line, std::string_view page) {
  return line.size() > page.size() && starts_with(line, page) &&
         line[page.size()] == kDelimiter;
}

bool is_page_header(std::string_view line, std::string_view page) {
  if (!belongs_to_page(line, page)) return false;
  return belongs_to_page(line.substr(page.size() + 1), page);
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
int element_type_code(std::string_view type, bool has_index) {
  std::string folded(type);
  if (!folded.empty()) {
    char& c = folded[0];
    if (has_index && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!has_index && c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  size_t found = kTypeLetters.find(folded);
  if (found == std::string_view::npos) return kNoType;
  return static_cast<int>(found);
}

// The map is written whole into a temporary file beside the target, synced
// to disk and renamed over it: a reader sees the old map or the new one,
// never a part, and a failed write leaves the old map as it was.
int write_map_image(const std::string& path,
                    const std::vector<std::string>& lines) {
  std::string content;
  int empty_lines = 0;
  for (const std::string& line : lines) {
    content.append(line).append(kLineEnd);
    if (line.empty() && ++empty_lines == 2) break;
  }

  std::string target = write_target(path);
  size_t slash = target.rfind('/');
  std::string dir =
      slash == std::string::npos ? "" : target.substr(0, slash + 1);
  std::string base =
      slash == std::string::npos ? target : target.substr(slash + 1);
  std::string stem = base.substr(0, kMaxTempStemLength);
  std::string temp = dir + "." + stem + ".XXXXXX";
  remove_stale_temps(dir, stem);

  // Keep the old file's permissions; a new file gets what fopen() gives.
  mode_t mode;
  struct stat old;
  if (stat(target.c_str(), &old) == 0) {
    mode = old.st_mode & 07777;
  } else {
    mode_t mask = umask(0);
    umask(mask);
    mode = kNewFileMode & ~mask;
  }

  int fd = mkstemp(&temp[0]);
  if (fd < 0) return frame::kCouldNotOpenFile;
  bool ok = fchmod(fd, mode) == 0 && write_all(fd, content) && fsync(fd) == 0;
  if (close(fd) != 0) ok = false;
  if (ok && rename(temp.c_str(), target.c_str()) != 0) ok = false;
  if (!ok) {
    unlink(temp.c_str());
    return frame::kCouldNotOpenFile;
  }
  sync_directory(dir.empty() ? "." : dir);
  return frame::kOk;
}

}  // namespace mapfile
