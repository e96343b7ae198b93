// Tests of the map file module: literal files are written to a temporary
// directory, read back through the module and compared exactly.
#include "mapfile/map_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/cgi_frame.h"
#include "mapfile/page.h"

namespace {

namespace fs = std::filesystem;
using mapfile::Element;
using mapfile::PageHeader;
using mapfile::SlotTable;
using mapfile::SnmpTest;
using mapfile::TestItem;

// A temporary directory removed with everything in it.
class TempDir {
 public:
  // mkdtemp() fills in the XXXXXX of the pattern in place. A constructor cannot use ASSERT, so a
  // failure aborts the test program.
  TempDir() {
    std::string pattern =
        (fs::temp_directory_path() / "mapfile.XXXXXX").string();
    char* made = mkdtemp(&pattern[0]);
    if (made == nullptr) std::abort();
    path_ = made;
  }
  // The error_code overload of remove_all() keeps the destructor from throwing.
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }
  // The names of all entries, sorted.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string path_;
};

// Binary mode keeps CR bytes as written, and truncation drops any longer old contents.
void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Collects what the frame writes while it lives.
class CapturedOutput {
 public:
  // Every frame write goes into a memory buffer until this object is destroyed.
  CapturedOutput() {
    stream_ = open_memstream(&buffer_, &size_);
    frame::set_output(stream_);
  }
  ~CapturedOutput() {
    // The frame is detached before the stream closes, so it never holds a closed stream.
    frame::set_output(nullptr);
    if (stream_) std::fclose(stream_);
    std::free(buffer_);
  }
  std::string text() {
    // open_memstream() updates buffer_ and size_ only on flush or close, so text() flushes first.
    std::fflush(stream_);
    return std::string(buffer_, size_);
  }

 private:
  std::FILE* stream_ = nullptr;
  char* buffer_ = nullptr;
  size_t size_ = 0;
};

// ---------------------------------------------------------------- numbers

TEST(ParseDecimal, ReadsAsAtoiDoesAndClamps) {
  // parse_decimal() skips leading white space, takes one optional sign and then digits up to the
  // first other character. Values past the int range stick at INT_MAX or INT_MIN. "+-3" and "- 3"
  // read 0 because no digit follows the sign, and "1 2" stops at the blank.
  const struct {
    const char* text;
    int expected;
  } cases[] = {
      {"", 0},
      {"7", 7},
      {" 7", 7},
      {"\t\n+12x", 12},
      {"-3", -3},
      {"abc", 0},
      {"- 3", 0},
      {"+-3", 0},
      {"007", 7},
      {"1 2", 1},
      {"2147483647", INT_MAX},
      {"2147483648", INT_MAX},
      {"99999999999999999999", INT_MAX},
      {"-2147483648", INT_MIN},
      {"-99999999999999999999", INT_MIN},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mapfile::parse_decimal(c.text), c.expected)
        << '"' << c.text << '"';
  }
}

// ------------------------------------------------------- names and paths

TEST(MapPath, FormsPathAndRefusesOverlongOnes) {
  // path starts stale to show map_path() overwrites it.
  std::string path = "stale";
  EXPECT_TRUE(mapfile::map_path("/srv/maps/", "net", &path));
  // The directory is used as given and .csv is appended to the name.
  EXPECT_EQ(path, "/srv/maps/net.csv");

  // 255 characters in all are allowed, 256 are not.
  std::string dir = "/d/";
  // "/d/" (3) plus 248 characters plus ".csv" (4) makes exactly 255.
  std::string name(255 - dir.size() - 4, 'n');
  ASSERT_TRUE(mapfile::map_path(dir, name, &path));
  EXPECT_EQ(path.size(), 255u);
  EXPECT_FALSE(mapfile::map_path(dir, name + "n", &path));
  // A refused path leaves the output empty, not stale.
  EXPECT_EQ(path, "");

  // A NUL byte would let the file system open a shorter name.
  EXPECT_FALSE(mapfile::map_path(dir, std::string("a\0b", 3), &path));
}

TEST(IsSafeMapName, RefusesEmptyAndSeparators) {
  // Only the name itself is checked. ".." is accepted because map_path() appends .csv, naming a
  // file "...csv" inside the map directory. Slashes, backslashes, NUL bytes and the empty name are
  // refused.
  const struct {
    std::string name;
    bool safe;
  } cases[] = {
      {"network", true}, {"my map.v2", true},
      {"..", true},      {"", false},
      {"a/b", false},    {"/etc/passwd", false},
      {"..\\x", false},  {std::string("a\0b", 3), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mapfile::is_safe_map_name(c.name), c.safe) << c.name;
  }
}

TEST(FileExists, OnlyRegularFiles) {
  TempDir dir;
  write_file(dir.file("a.csv"), "x");
  EXPECT_TRUE(mapfile::file_exists(dir.file("a.csv")));
  EXPECT_FALSE(mapfile::file_exists(dir.file("b.csv")));
  // A directory exists but is no regular file, so it counts as missing.
  EXPECT_FALSE(mapfile::file_exists(dir.path()));
}

// ----------------------------------------------------------- version line

TEST(VersionLine, ChecksStrictAndLenient) {
  // Codes: 0 is a good version line, 2 is no line at all and 3 is a wrong one. Strict mode wants a
  // line beginning "korvadex v1.1,", while lenient mode also takes the cases after "korvadex v1."
  // but not "korvadex v1" alone. The match is case sensitive, a first empty line counts as no
  // line, and line keeps the text without its line end.
  const struct {
    const char* file;
    int strict;
    int lenient;
    const char* line;
  } cases[] = {
      {"korvadex v1.1,\r\nhref1,x\r\n", 0, 0, "korvadex v1.1,"},
      {"korvadex v1.1,\n", 0, 0, "korvadex v1.1,"},
      {"korvadex v1.1,anything\n", 0, 0, "korvadex v1.1,anything"},
      {"korvadex v1.2,\n", 3, 0, "korvadex v1.2,"},
      {"korvadex v1.1\n", 3, 0, "korvadex v1.1"},
      {"korvadex v1.\n", 3, 0, "korvadex v1."},
      {"korvadex v1\n", 3, 3, "korvadex v1"},
      {"Korvadex v1.1,\n", 3, 3, "Korvadex v1.1,"},
      {"", 2, 2, ""},
      {"\nkorvadex v1.1,\n", 2, 2, ""},
      {"\r\n", 2, 2, ""},
      {"k", 2, 2, "k"},  // one character without newline reads as no line
      {"k\n", 3, 3, "k"},
      // A byte-order mark before the version line is read past; the line
      // keeps it, so the editor writes the file's first line back as is.
      {"\xEF\xBB\xBFkorvadex v1.1,\r\n", 0, 0, "\xEF\xBB\xBFkorvadex v1.1,"},
      {"\xEF\xBB\xBFkorvadex v1.\n", 3, 0, "\xEF\xBB\xBFkorvadex v1."},
      {"\xEF\xBB\xBF\n", 3, 3, "\xEF\xBB\xBF"},
      {"\xEF\xBBkorvadex v1.1,\n", 3, 3, "\xEF\xBBkorvadex v1.1,"},
      {"\xEF\xBB\xBF\xEF\xBB\xBFkorvadex v1.1,\n", 3, 3,
       "\xEF\xBB\xBF\xEF\xBB\xBFkorvadex v1.1,"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    const mapfile::VersionCheck checks[] = {mapfile::kStrict,
                                            mapfile::kLenient};
    // The file is written anew for each mode, and the stream is closed before the next round.
    for (mapfile::VersionCheck check : checks) {
      write_file(dir.file("m.csv"), c.file);
      std::FILE* f = std::fopen(dir.file("m.csv").c_str(), "r");
      ASSERT_NE(f, nullptr);
      std::string line;
      int code = mapfile::read_version_line(f, check, &line);
      std::fclose(f);
      EXPECT_EQ(code, check == mapfile::kStrict ? c.strict : c.lenient)
          << c.file << " strict=" << (check == mapfile::kStrict);
      EXPECT_EQ(line, c.line) << c.file;
    }
  }
}

// ---------------------------------------------------------- table section

// A slot as a test expects it.
struct ExpectedSlot {
  // slot indexes SlotTable::slots, state is the kSlot value expected and text is the value after
  // the first comma.
  int slot;
  int state;
  std::string text;
};

// file is all that follows the version line. first_page is the ftell offset where section reading
// stops, report is the editor's warnings, and after is the line read next from that offset.
struct TableCase {
  const char* name;
  std::string file;  // the table section and what follows it
  mapfile::ReportMode mode;
  std::vector<ExpectedSlot> slots;  // every defined slot
  long first_page;
  std::string report;
  std::string after;  // the line read at first_page
};

// Puts a CR before every LF, so one case can be checked with both line ends.
std::string lf_to_crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

void check_table_case(const TableCase& c, const std::string& file) {
  TempDir dir;
  write_file(dir.file("m.csv"), file);
  std::FILE* f = std::fopen(dir.file("m.csv").c_str(), "r");
  ASSERT_NE(f, nullptr);
  auto table = std::make_unique<SlotTable>();
  // Stale content must not survive a new reading.
  table->slots[50].state = mapfile::kSlotDefined;
  table->slots[50].text = "stale";
  // -2 is no offset either reader gives, so an unset first_page is caught.
  long first_page = -2;
  std::string report;
  {
    CapturedOutput out;
    if (c.mode == mapfile::kSilent) {
      mapfile::read_table_section(f, table.get(), &first_page);
    } else {
      // The editor reports line by line into a fresh table.
      for (mapfile::Slot& slot : table->slots) slot = mapfile::Slot();
      std::string line;
      // read_line() returns 0 for an empty line or at end of file, which ends the section; the
      // ftell() after it is where the pages begin.
      while (lines::read_line(f, &line) != 0) {
        mapfile::add_table_line(line, mapfile::kReport, table.get(), &report);
      }
      first_page = std::ftell(f);
    }
    // Neither reader may print to the response; warnings go to report only.
    EXPECT_EQ(out.text(), "") << "the readers write nothing to the response";
  }
  EXPECT_EQ(report, c.report);
  std::map<int, const ExpectedSlot*> expected;
  for (const ExpectedSlot& s : c.slots) expected[s.slot] = &s;
  // Every slot not named in the case must be empty, which catches slots defined by mistake.
  for (int i = 0; i < mapfile::kSlotCount; ++i) {
    const mapfile::Slot& slot = table->slots[i];
    auto it = expected.find(i);
    if (it == expected.end()) {
      EXPECT_EQ(slot.state, mapfile::kSlotEmpty) << "slot " << i;
      continue;
    }
    EXPECT_EQ(slot.state, it->second->state) << "slot " << i;
    EXPECT_EQ(slot.text, it->second->text) << "slot " << i;
  }
  EXPECT_EQ(first_page, c.first_page);
  std::string line;
  // The next line read shows where the stream was left.
  lines::read_line(f, &line);
  EXPECT_EQ(line, c.after);
  std::fclose(f);
}

TEST(TableSection, ReadsLinesLikeTheFileSays) {
  using mapfile::kReport;
  using mapfile::kSilent;
  const int kDef = mapfile::kSlotDefined;
  const int kPh = mapfile::kSlotWithPlaceholder;
  // hrefN goes to slot N and snmpN to slot 99+N, for N from 0 to 98. In the second case, 16 + 24
  // bytes of table lines and the closing empty line put first_page at 41. Without a closing empty
  // line, page lines are read as table lines up to end of file, 8 + 10 + 11 = 29. The viewer takes
  // a duplicate's later line silently; the editor keeps the earlier one and reports it.
  const TableCase cases[] = {
      {"empty map", "\n\n", kSilent, {}, 1, "", ""},
      {"defines href and snmp",
       "href1,http://a/\nsnmp2,%s.html,1.3.6,p,f\n\nP,P,t\n",
       kSilent,
       {{1, kDef, "http://a/"}, {101, kPh, "%s.html,1.3.6,p,f"}},
       41,
       "",
       "P,P,t"},
      {"no closing empty line swallows the pages",
       "href1,a\nP,P,title\nP,x,t,,1,2\n",
       kReport,
       {{1, kDef, "a"}},
       29,
       "P,x,t,,1,2 does not begin with 'href' nor 'snmp' - ignored\n",
       ""},
      {"blanks before the number, no digits read 0",
       "href 7,seven\nhref,zero\nsnmpx,l,1.3,p,f\n\n",
       kSilent,
       {{7, kDef, "seven"}, {0, kDef, "zero"}, {99, kDef, "l,1.3,p,f"}},
       40,
       "",
       ""},
      {"other letter case and other lines are ignored",
       "HREF1,a\nSnmp2,l,1.3\nhref\nhre,f1\nxx,y\n\n",
       kReport,
       {},
       38,
       "HREF1,a does not begin with 'href' nor 'snmp' - ignored\n"
       "Snmp2,l,1.3 does not begin with 'href' nor 'snmp' - ignored\n",
       ""},
      {"numbers out of range",
       "href99,a\nhref-1,b\nsnmp99,l,1.3\nhref98,ok\nsnmp98,l\n\n",
       kReport,
       {{98, kDef, "ok"}, {197, kDef, "l"}},
       51,
       "99 in href99 out of range ( 0 to 98 ) or a duplicate - ignored\n"
       "-1 in href-1 out of range ( 0 to 98 ) or a duplicate - ignored\n"
       "99 in snmp99 out of range ( 0 to 98 ) or a duplicate - ignored\n",
       ""},
      {"out of range is silent for the viewer",
       "href99,a\nhref-1,b\n\n",
       kSilent,
       {},
       19,
       "",
       ""},
      {"duplicate: the viewer takes the later line",
       "href3,first\nhref3,second\nsnmp3,a\nsnmp3,b\n\n",
       kSilent,
       {{3, kDef, "second"}, {102, kDef, "b"}},
       42,
       "",
       ""},
      {"duplicate: the editor keeps the earlier line and reports",
       "href3,first\nhref3,second\nsnmp3,a\nsnmp 3,b\n\n",
       kReport,
       {{3, kDef, "first"}, {102, kDef, "a"}},
       43,
       "3 in href3 out of range ( 0 to 98 ) or a duplicate - ignored\n"
       "3 in snmp 3 out of range ( 0 to 98 ) or a duplicate - ignored\n",
       ""},
      {"values keep their commas; %s sets the placeholder state",
       "href4,a,b,,c\nhref5,x?%s,y\nhref6,%\n\n",
       kSilent,
       {{4, kDef, "a,b,,c"}, {5, kPh, "x?%s,y"}, {6, kDef, "%"}},
       35,
       "",
       ""},
      {"a last line without a line end is read",
       "href3,x",
       kSilent,
       {{3, kDef, "x"}},
       7,
       "",
       ""},
      {"number text up to the comma only",
       "href12abc,v\nhref1,2,3\n\n",
       kSilent,
       {{12, kDef, "v"}, {1, kDef, "2,3"}},
       23,
       "",
       ""},
  };
  // The slot number is read by parse_decimal(), so "href 7" gives 7, no digits give 0 and
  // href12abc gives 12. Only a value holding %s gets the placeholder state; a lone % does not.
  for (const TableCase& c : cases) {
    SCOPED_TRACE(c.name);
    check_table_case(c, c.file);
  }
}

TEST(TableSection, CrLfReadsLikeLf) {
  // Read with CRLF the section ends three bytes later, at 28 against 25, one CR per line; the slot
  // values are the same.
  TableCase c = {"crlf",
                 "href1,a\nsnmp0,l,1.3,p,f\n\nP,P,t\n",
                 mapfile::kSilent,
                 {{1, mapfile::kSlotDefined, "a"},
                  {99, mapfile::kSlotDefined, "l,1.3,p,f"}},
                 28,
                 "",
                 "P,P,t"};
  check_table_case(c, lf_to_crlf(c.file));
  c.first_page = 25;
  check_table_case(c, c.file);
}

TEST(TableSection, LongLinesComeInPieces) {
  // A line of 5000 characters comes in pieces of 1023; a piece that begins
  // like a table line defines a slot of its own.
  std::string piece1 = "href5," + std::string(1017, 'a');
  // piece1 and piece2 are 6 + 1017 = 1023 characters each. With piece3, piece4 and a last piece of
  // 7 + 901 = 908, they make 5000.
  std::string piece2 = "href6," + std::string(1017, 'b');
  std::string piece3(1023, 'c');
  // piece3 begins with c and piece4 has no comma, so neither defines a slot.
  std::string piece4 = "href7" + std::string(1018, 'd');  // no comma
  std::string piece5 = "href8,x" + std::string(901, 'e');
  std::string line = piece1 + piece2 + piece3 + piece4 + piece5;
  ASSERT_EQ(line.size(), 5000u);

  TableCase c = {"pieces",
                 line + "\n\n",
                 mapfile::kSilent,
                 {{5, mapfile::kSlotDefined, piece1.substr(6)},
                  {6, mapfile::kSlotDefined, piece2.substr(6)},
                  {8, mapfile::kSlotDefined, piece5.substr(6)}},
                 5002,
                 "",
                 ""};
  // first_page 5002 counts the 5000 characters and both LFs.
  check_table_case(c, c.file);
  c.first_page = 5004;  // the CRs take no room in the pieces
  check_table_case(c, lf_to_crlf(c.file));

  // A line of exactly 1023 characters leaves an empty rest: the section
  // ends there and the next line is the first page line.
  std::string exact = "href2," + std::string(1017, 'e');
  // The LF right after 1023 characters is read as an empty piece, which ends the section at 1024.
  // href8,x is then the first page line, and slot 8 stays empty.
  TableCase e = {"exact",
                 exact + "\nhref8,x\n\n",
                 mapfile::kSilent,
                 {{2, mapfile::kSlotDefined, exact.substr(6)}},
                 1024,
                 "",
                 "href8,x"};
  check_table_case(e, e.file);
  e.first_page = 1025;
  check_table_case(e, lf_to_crlf(e.file));
}

TEST(TableSection, AddTableLineReturnsTheSlot) {
  // add_table_line() returns the slot it defined or -1, in report mode too, as href98 shows.
  const struct {
    const char* line;
    mapfile::ReportMode mode;
    int slot;
  } cases[] = {
      {"href0,x", mapfile::kSilent, 0},    {"snmp0,x", mapfile::kSilent, 99},
      {"snmp98,x", mapfile::kSilent, 197}, {"href98,x", mapfile::kReport, 98},
      {"href99,x", mapfile::kSilent, -1},  {"href", mapfile::kSilent, -1},
      {"hrefx", mapfile::kSilent, -1},     {"other,x", mapfile::kReport, -1},
  };
  for (const auto& c : cases) {
    // A fresh table for each line, so no case sees another's slot as a duplicate.
    auto table = std::make_unique<SlotTable>();
    CapturedOutput out;
    std::string warnings;
    EXPECT_EQ(mapfile::add_table_line(c.line, c.mode, table.get(), &warnings), c.slot)
        << c.line;
  }
}

// The lines a save keeps as they stand are those no program reads: an
// HREF or SNMP line out of range or defined twice is read (and replaced by
// the form's), a scale or agent line is the links'.
TEST(TableSection, ForeignLinesAreThoseOfNoKindRead) {
  // Lines of a read kind are not foreign even when their number is out of range or not a number:
  // snmp1234567 and hrefx count as snmp and href lines. A word without a comma, such as href or
  // href5, is foreign, as are comments and page lines.
  const struct {
    const char* line;
    bool foreign;
  } cases[] = {
      {"href0,x", false},      {"snmp98,x", false},    {"href99,x", false},
      {"snmp1234567,x", false}, {"hrefx,y", false},     {"scale,10M", false},
      {"agent,10.0.0.1,2c", false},                      {"# a comment", true},
      {"href", true},          {"href5", true},         {"hre,f", true},
      {"other,x", true},       {"Home,Home,Home page,,0,", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mapfile::is_foreign_table_line(c.line), c.foreign) << c.line;
  }
}

TEST(TableSection, SnmpSlotsAreParsed) {
  auto table = std::make_unique<SlotTable>();
  // snmp4 goes to slot 103. The %s in the link sets the placeholder state, and the value is parsed
  // as a test: link, items, OID, pass and fail pictures.
  ASSERT_EQ(mapfile::add_table_line("snmp4,%s/l,1 = 1.3.6,ok.gif,bad.gif",
                                    mapfile::kSilent, table.get(), nullptr),
            103);
  const mapfile::Slot& slot = table->slots[103];
  EXPECT_EQ(slot.state, mapfile::kSlotWithPlaceholder);
  EXPECT_EQ(slot.test.link, "%s/l");
  ASSERT_EQ(slot.test.items.size(), 1u);
  EXPECT_EQ(slot.test.items[0].value, "1");
  EXPECT_EQ(slot.test.items[0].op, mapfile::kOpEqual);
  EXPECT_EQ(slot.test.oid, "1.3.6");
  EXPECT_EQ(slot.test.pass, "ok.gif");
  EXPECT_EQ(slot.test.fail, "bad.gif");

  // A later line replaces the whole record, not just some fields.
  ASSERT_EQ(mapfile::add_table_line("snmp4,l2", mapfile::kSilent, table.get(), nullptr),
            103);
  // Without %s the state drops back to defined.
  EXPECT_EQ(table->slots[103].state, mapfile::kSlotDefined);
  EXPECT_TRUE(table->slots[103].test.items.empty());
  EXPECT_FALSE(table->slots[103].test.has_oid);
  EXPECT_EQ(table->slots[103].test.pass, "");
}

// ------------------------------------------------------------- SNMP tests

struct SnmpCase {
  // The expected fields of parse_snmp_test(); items are pairs of value and operator.
  std::string text;
  std::string link;
  std::vector<std::pair<std::string, int>> items;
  bool has_oid;
  std::string oid;
  std::string pass;
  std::string fail;
};

TEST(ParseSnmpTest, ReadsTheTestsField) {
  using namespace mapfile;
  // After the link comes a run of value-operator items ending in a value without an operator,
  // which is the OID; the pass and fail fields follow, and fail keeps any further commas. Numeric
  // operators follow numbers, and eq and neq follow quoted strings. Pairing a value with the other
  // kind of operator ends the items, so that value becomes the OID.
  const SnmpCase cases[] = {
      {"only a link", "only a link", {}, false, "", "", ""},
      {"l,", "l", {}, false, "", "", ""},
      {"l,1.3.6.1.2.1.1.3.0,ok.gif,bad.gif",
       "l",
       {},
       true,
       "1.3.6.1.2.1.1.3.0",
       "ok.gif",
       "bad.gif"},
      {",1.3,p,f", "", {}, true, "1.3", "p", "f"},
      {"l,0 < 100 > 1.3.6.1.2.1.2.2.1.10.1,p,f",
       "l",
       {{"0", kOpLess}, {"100", kOpGreater}},
       true,
       "1.3.6.1.2.1.2.2.1.10.1",
       "p",
       "f"},
      // Each operator after a number; "<=" and ">=" are one operator.
      {"l,1=2<=3<4>=5>6!=1.3,p,f",
       "l",
       {{"1", kOpEqual},
        {"2", kOpLessEqual},
        {"3", kOpLess},
        {"4", kOpGreaterEqual},
        {"5", kOpGreater},
        {"6", kOpNotEqual}},
       true,
       "1.3",
       "p",
       "f"},
      {"l,1<=1.3,p,f", "l", {{"1", kOpLessEqual}}, true, "1.3", "p", "f"},
      {"l,-5 < 1.3,p,f", "l", {{"-5", kOpLess}}, true, "1.3", "p", "f"},
      {"l,- = 1.3,p,f", "l", {{"-", kOpEqual}}, true, "1.3", "p", "f"},
      {"l,= 1.3,p,f", "l", {{"", kOpEqual}}, true, "1.3", "p", "f"},
      {"l,  1.3  ,p,f", "l", {}, true, "1.3", "p", "f"},
      // Quoted strings keep commas; a doubled quote stands for one.
      {"l,\"a,\"\"b\"\"\" eq 1.3,p,f",
       "l",
       {{"a,\"b\"", kOpStringEqual}},
       true,
       "1.3",
       "p",
       "f"},
      {"l,\"up\"neq 1.3,p,f",
       "l",
       {{"up", kOpStringNotEqual}},
       true,
       "1.3",
       "p",
       "f"},
      {"l,\"\" eq 1.3,p,f", "l", {{"", kOpStringEqual}}, true, "1.3", "p", "f"},
      // Operators of the other kind are no operators: the value is the OID.
      {"l,5 eq 1.3,p,f", "l", {}, true, "5", "p", "f"},
      {"l,\"up\" = 1.3,p,f", "l", {}, true, "up", "p", "f"},
      {"l,5eq,p,f", "l", {}, true, "5eq", "p", "f"},
      // An unterminated quote runs to the line end.
      {"l,\"abc,p,f", "l", {}, true, "abc,p,f", "", ""},
      {"l,1 = \"x\"\" eq 1.3,p",
       "l",
       {{"1", kOpEqual}},
       true,
       "x\" eq 1.3,p",
       "",
       ""},
      // Fields that the line does not reach are empty.
      {"l,0 < 1.3", "l", {{"0", kOpLess}}, true, "1.3", "", ""},
      {"l,0 <", "l", {{"0", kOpLess}}, false, "", "", ""},
      {"l,1.3,p", "l", {}, true, "1.3", "p", ""},
      {"l,1.3,p,f,g", "l", {}, true, "1.3", "p", "f,g"},
      {"l,1.3,,", "l", {}, true, "1.3", "", ""},
      {"l,,p,f", "l", {}, false, "", "p", "f"},
      // Every item has an operator: no OID.
      {"l,1 = ,p,f", "l", {{"1", kOpEqual}}, false, "", "p", "f"},
      {"l, ,p,f", "l", {}, false, "", "p", "f"},
      // A character that begins neither a value nor an operator ends the
      // field; the rest up to the next comma outside quotes is skipped.
      {"l,0 < # 1.3,p,f", "l", {{"0", kOpLess}}, false, "", "p", "f"},
      {"l,#,p,f", "l", {}, false, "", "p", "f"},
      {"l,!x 1.3,p,f", "l", {}, false, "", "p", "f"},
      {"l,\t1.3,p,f", "l", {}, false, "", "p", "f"},  // tab is no blank
      {"l,5 # 1.3,p,f", "l", {}, true, "5", "p", "f"},
      {"l,# \"a,b\" x,p,f", "l", {}, false, "", "p", "f"},
      // Items after the OID are skipped likewise.
      {"l,1.3.6 5 = 7,p,f", "l", {}, true, "1.3.6", "p", "f"},
      {"l,1.3 \"a,b\",p,f", "l", {}, true, "1.3", "p", "f"},
      {"l,1.3 \"a,b,p,f", "l", {}, true, "1.3", "", ""},
      {"l,\"a\"b = 1,p,f", "l", {}, true, "a", "p", "f"},
  };
  for (const SnmpCase& c : cases) {
    SnmpTest test;
    // Stale items and OID show the parser resets every field before reading.
    test.items.push_back(TestItem{"stale", mapfile::kOpEqual});
    test.oid = "stale";
    test.has_oid = true;
    mapfile::parse_snmp_test(c.text, &test);
    SCOPED_TRACE(c.text);
    EXPECT_EQ(test.link, c.link);
    // Items are flattened to pairs so a mismatch prints readably.
    std::vector<std::pair<std::string, int>> items;
    for (const TestItem& item : test.items)
      items.emplace_back(item.value, item.op);
    EXPECT_EQ(items, c.items);
    EXPECT_EQ(test.has_oid, c.has_oid);
    EXPECT_EQ(test.oid, c.oid);
    EXPECT_EQ(test.pass, c.pass);
    EXPECT_EQ(test.fail, c.fail);
  }
}

// ---------------------------------------------------------- page lines

TEST(PageLines, NamesAndMembership) {
  // The page name is the text before the first comma, or the whole line when it has none.
  EXPECT_EQ(mapfile::first_page_name("Main,Main,Title"), "Main");
  EXPECT_EQ(mapfile::first_page_name("NoComma"), "NoComma");
  EXPECT_EQ(mapfile::first_page_name(",x"), "");

  const struct {
    // A line belongs to a page when it starts with the page name and a comma. It is the header
    // when the second field is the page name again and a comma follows. Names compare case
    // sensitively and whole.
    const char* line;
    const char* page;
    bool belongs;
    bool header;
  } cases[] = {
      {"Main,Main,T,H,0,bg", "Main", true, true},
      {"Main,Main,", "Main", true, true},
      {"Main,Main", "Main", true, false},
      {"Main,Mainx,T", "Main", true, false},
      {"Main,Other,t", "Main", true, false},
      {"Main,x,t,,1,2", "Main", true, false},
      {"Main,", "Main", true, false},
      {"Main", "Main", false, false},
      {"Mainx,Main,", "Main", false, false},
      {"main,main,", "Main", false, false},
      {"Ma,Ma,", "Main", false, false},
      {"", "Main", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mapfile::belongs_to_page(c.line, c.page), c.belongs) << c.line;
    EXPECT_EQ(mapfile::is_page_header(c.line, c.page), c.header) << c.line;
  }
}

TEST(PageLines, SplitPageHeader) {
  // The header text splits into title, header, refresh and background. The background keeps the
  // rest, commas included, and missing fields are empty.
  const struct {
    const char* text;
    PageHeader expected;
  } cases[] = {
      {"Title,<b>Net</b>,30,bg.gif", {"Title", "<b>Net</b>", "30", "bg.gif"}},
      {"T,H,0,a,b.gif", {"T", "H", "0", "a,b.gif"}},
      {"T", {"T", "", "", ""}},
      {"T,H", {"T", "H", "", ""}},
      {"", {"", "", "", ""}},
      {",,,", {"", "", "", ""}},
  };
  for (const auto& c : cases) {
    PageHeader h = mapfile::split_page_header(c.text);
    EXPECT_EQ(h.title, c.expected.title) << c.text;
    EXPECT_EQ(h.header, c.expected.header) << c.text;
    EXPECT_EQ(h.refresh, c.expected.refresh) << c.text;
    EXPECT_EQ(h.background, c.expected.background) << c.text;
  }
}

TEST(PageLines, SplitElementFields) {
  // Field order: name, type, index, top, left, width, height, colour, background, text; the text
  // keeps everything after the ninth comma. Type T with index 3 is a text link in slot 3.
  Element e =
      mapfile::split_element("router,T,3,10,20,30,40,red,#fff,<b>a, b</b>,c");
  EXPECT_EQ(e.name, "router");
  EXPECT_EQ(e.type, "T");
  EXPECT_EQ(e.index, "3");
  EXPECT_EQ(e.top, "10");
  EXPECT_EQ(e.left, "20");
  EXPECT_EQ(e.width, "30");
  EXPECT_EQ(e.height, "40");
  EXPECT_EQ(e.color, "red");
  EXPECT_EQ(e.background, "#fff");
  EXPECT_EQ(e.text, "<b>a, b</b>,c");
  EXPECT_EQ(e.type_code, mapfile::kTextLink);
  EXPECT_EQ(e.slot, 3);

  // Only a name and a type: every other field is empty.
  e = mapfile::split_element("NewElement,t");
  EXPECT_EQ(e.name, "NewElement");
  EXPECT_EQ(e.type, "t");
  for (const std::string* f : {&e.index, &e.top, &e.left, &e.width, &e.height,
                               &e.color, &e.background, &e.text}) {
    EXPECT_EQ(*f, "");
  }
  EXPECT_EQ(e.type_code, mapfile::kText);
  EXPECT_EQ(e.slot, -1);

  e = mapfile::split_element("NewElement,t,,410,370,,,,,New Element");
  EXPECT_EQ(e.top, "410");
  EXPECT_EQ(e.left, "370");
  EXPECT_EQ(e.text, "New Element");
}

TEST(PageLines, ElementTypeAndSlot) {
  using namespace mapfile;
  // Text, image, button and summary types use the index as the slot. The s and v types use 99 plus
  // the index, so S,4 is 103 and V,98 is 197. The index is read by parse_decimal(): letters give
  // 0, a negative number gives no slot, and a huge one stays INT_MAX.
  const struct {
    const char* text;
    int type_code;
    int slot;
  } cases[] = {
      {"n,t", kText, -1},
      {"n,i", kImage, -1},
      {"n,T", kText, -1},
      {"n,I", kImage, -1},
      {"n,t,1", kTextLink, 1},
      {"n,i,2", kImageLink, 2},
      {"n,b,3", kButton, 3},
      {"n,B,3", kButton, 3},
      {"n,s,4", kSnmpTest, 103},
      {"n,S,4", kSnmpTest, 103},
      {"n,c,5", kSnmpSummary, 5},
      {"n,v,6", kSnmpValue, 105},
      {"n,V,98", kSnmpValue, 197},
      {"n,S,99", kSnmpTest, 198},
      // Without an index b, s, c and v are no elements.
      {"n,b", kNoType, -1},
      {"n,B", kNoType, -1},
      {"n,s", kNoType, -1},
      {"n,C", kNoType, -1},
      {"n,v", kNoType, -1},
      // An empty type is Text, with or without an index.
      {"n", kText, -1},
      {"n,", kText, -1},
      {"n,,7", kText, 7},
      // An index of letters reads as 0; negative gives no slot.
      {"n,T,abc", kTextLink, 0},
      {"n,S,x", kSnmpTest, 99},
      {"n,T,-1", kTextLink, -1},
      {"n,S,-5", kSnmpTest, -1},
      {"n,T, 12x", kTextLink, 12},
      {"n,T,150", kTextLink, 150},
      {"n,S,99999999999", kSnmpTest, INT_MAX},
      // The whole field is looked up, so longer fields rarely match.
      {"n,x,1", kNoType, 1},
      {"n,Bx,1", kNoType, 1},
      {"n,tI,1", kTextLink, 1},
      {"n,Ti", kText, -1},
      {"n,iT", kImage, -1},
      {"n,SCV,1", kSnmpTest, 100},
  };
  for (const auto& c : cases) {
    Element e = mapfile::split_element(c.text);
    EXPECT_EQ(e.type_code, c.type_code) << c.text;
    EXPECT_EQ(e.slot, c.slot) << c.text;
  }
}

// --------------------------------------------------------------- writer

TEST(WriteMapImage, WritesCrLfUpToTheSecondEmptyLineThenTheTail) {
  // The writer ends each line with CRLF and stops after the second empty line, dropping lines past
  // it; the tail follows whole.
  const struct {
    std::vector<std::string> lines;
    std::vector<std::string> tail;
    std::string bytes;
  } cases[] = {
      {{"korvadex v1.1,", "", ""}, {}, "korvadex v1.1,\r\n\r\n\r\n"},
      {{"korvadex v1.1,", "href1,a,b", "", "P,P,t", "P,x,t", "", "after", ""},
       {},
       "korvadex v1.1,\r\nhref1,a,b\r\n\r\nP,P,t\r\nP,x,t\r\n\r\n"},
      {{"korvadex v1.1,", "", "", "", "x"}, {}, "korvadex v1.1,\r\n\r\n\r\n"},
      // When the lines run out first, the writer stops there.
      {{"korvadex v1.1,", "href1,a"}, {}, "korvadex v1.1,\r\nhref1,a\r\n"},
      {{}, {}, ""},
      // The tail follows whole, its empty lines too.
      {{"korvadex v1.1,", "", "P,P,t", "", "dropped"},
       {"Q,Q,t", "", "", std::string(1500, 'q')},
       "korvadex v1.1,\r\n\r\nP,P,t\r\n\r\nQ,Q,t\r\n\r\n\r\n" + std::string(1500, 'q') +
           "\r\n"},
  };
  TempDir dir;
  // Each case overwrites m.csv, and the entry check shows no temporary file is left behind.
  for (const auto& c : cases) {
    std::string path = dir.file("m.csv");
    ASSERT_EQ(mapfile::write_map_image(path, c.lines, c.tail), 0);
    EXPECT_EQ(read_file(path), c.bytes);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"m.csv"});
  }
}

TEST(WriteMapImage, RemovesTemporaryFilesOfKilledSaves) {
  TempDir dir;
  // Temporary files are named with a dot, the map's file name, a dot and six characters; .n.csv
  // belongs to another map.
  const std::string stale = dir.file(".m.csv.AbC123");
  const std::string recent = dir.file(".m.csv.XyZ789");
  const std::string other_map = dir.file(".n.csv.AbC123");
  for (const std::string& path : {stale, recent, other_map}) {
    std::ofstream(path) << "half a map";
  }
  // An hour old: left by a save that was killed.
  struct timespec times[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, stale.c_str(), times, 0), 0);
  ASSERT_EQ(utimensat(AT_FDCWD, other_map.c_str(), times, 0), 0);
  ASSERT_EQ(mapfile::write_map_image(dir.file("m.csv"), {"korvadex v1.1,", "", ""}), 0);
  // A young one may belong to a save still running; another map's stays.
  EXPECT_EQ(dir.entries(),
            (std::vector<std::string>{".m.csv.XyZ789", ".n.csv.AbC123", "m.csv"}));
}

TEST(WriteMapImage, RoundTrip) {
  TempDir dir;
  std::string path = dir.file("net.csv");
  // href0 holds %s, so slot 0 gets the placeholder state. snmp3 lands in slot 102 with a quoted
  // item holding a comma and a doubled quote.
  const std::vector<std::string> lines = {
      "korvadex v1.1,",
      "href0,http://x/%s?a=1,b",
      "snmp3,%s.html,\"a,\"\"b\" eq 0 < 1.3.6.1.2.1.1.3.0,up.gif,down.gif",
      "",
      "Main,Main,Title,Head,30,bg.gif",
      "Main,r1,S,3,10,20,,,red,,public",
      "Other,Other,,,,",
      "",
  };
  // A longer old file must leave nothing behind.
  write_file(path, std::string(4000, 'z'));
  ASSERT_EQ(mapfile::write_map_image(path, lines), 0);

  std::FILE* f = std::fopen(path.c_str(), "r");
  ASSERT_NE(f, nullptr);
  std::string line;
  EXPECT_EQ(mapfile::read_version_line(f, mapfile::kStrict, &line), 0);
  auto table = std::make_unique<SlotTable>();
  long first_page = 0;
  mapfile::read_table_section(f, table.get(), &first_page);
  EXPECT_EQ(table->slots[0].text, "http://x/%s?a=1,b");
  EXPECT_EQ(table->slots[0].state, mapfile::kSlotWithPlaceholder);
  const SnmpTest& test = table->slots[102].test;
  EXPECT_EQ(test.link, "%s.html");
  ASSERT_EQ(test.items.size(), 2u);
  EXPECT_EQ(test.items[0].value, "a,\"b");
  EXPECT_EQ(test.items[0].op, mapfile::kOpStringEqual);
  EXPECT_EQ(test.items[1].value, "0");
  EXPECT_EQ(test.items[1].op, mapfile::kOpLess);
  EXPECT_EQ(test.oid, "1.3.6.1.2.1.1.3.0");
  EXPECT_EQ(test.pass, "up.gif");
  EXPECT_EQ(test.fail, "down.gif");

  // Page lines are read from the offset the table reader returned, up to the closing empty line.
  ASSERT_EQ(std::fseek(f, first_page, SEEK_SET), 0);
  std::vector<std::string> pages;
  while (lines::read_line(f, &line) != 0) pages.push_back(line);
  std::fclose(f);
  EXPECT_EQ(pages,
            std::vector<std::string>(lines.begin() + 4, lines.end() - 1));
  EXPECT_TRUE(mapfile::is_page_header(pages[0], "Main"));
  // substr(5) drops "Main,", leaving the element fields, so type S with index 3 maps to slot 102.
  Element e = mapfile::split_element(pages[1].substr(5));
  EXPECT_EQ(e.slot, 102);
  EXPECT_EQ(e.type_code, mapfile::kSnmpTest);
}

TEST(WriteMapImage, KeepsPermissionsAndLinks) {
  TempDir dir;
  std::string path = dir.file("m.csv");
  write_file(path, "old");
  // The existing file's mode survives the replacement.
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  ASSERT_EQ(mapfile::write_map_image(path, {"korvadex v1.1,", "", ""}), 0);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // A new file gets the mode fopen() would give it.
  mode_t old_mask = umask(027);
  std::string fresh = dir.file("new.csv");
  // fopen() creates files with 0666 less the umask, so 027 gives 0640.
  EXPECT_EQ(mapfile::write_map_image(fresh, {"korvadex v1.1,", "", ""}), 0);
  umask(old_mask);
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // A map that is a symbolic link stays one; its target gets the map.
  std::string link = dir.file("linked.csv");
  ASSERT_EQ(symlink("m.csv", link.c_str()), 0);
  // Writing through the link replaces the contents of m.csv, not the link itself.
  ASSERT_EQ(mapfile::write_map_image(link, {"korvadex v1.1,", "x", ""}), 0);
  struct stat lst;
  ASSERT_EQ(lstat(link.c_str(), &lst), 0);
  EXPECT_TRUE(S_ISLNK(lst.st_mode));
  EXPECT_EQ(read_file(path), "korvadex v1.1,\r\nx\r\n\r\n");
  EXPECT_EQ(dir.entries(),
            (std::vector<std::string>{"linked.csv", "m.csv", "new.csv"}));
}

TEST(WriteMapImage, FailureLeavesTheOldFile) {
  TempDir dir;
  // A 100000-character line makes the image larger than the 4096-byte limit set below.
  const std::vector<std::string> lines = {"korvadex v1.1,",
                                          std::string(100000, 'h'), "", ""};
  // The directory does not exist.
  EXPECT_EQ(mapfile::write_map_image(dir.file("none/m.csv"), lines), 1);
  // No temporary file is left anywhere.
  EXPECT_TRUE(dir.entries().empty());

  // The target is a directory: the rename fails, the temporary file goes.
  ASSERT_EQ(mkdir(dir.file("d.csv").c_str(), 0755), 0);
  EXPECT_EQ(mapfile::write_map_image(dir.file("d.csv"), lines), 1);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"d.csv"});

  // A map file made read-only for everyone is not replaced, whoever saves
  // (the directory would let a rename do it).
  const std::string kept = dir.file("ro.csv");
  write_file(kept, "korvadex v1.1,\r\n\r\n\r\n");
  ASSERT_EQ(chmod(kept.c_str(), 0444), 0);
  // write_map_image() returns 1 on each failure here and 0 on success.
  EXPECT_EQ(mapfile::write_map_image(kept, lines), 1);
  EXPECT_EQ(read_file(kept), "korvadex v1.1,\r\n\r\n\r\n");
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"d.csv", "ro.csv"}));
  ASSERT_EQ(unlink(kept.c_str()), 0);

  // The disk fills up in the middle of the map (a file size limit in a
  // child process): the old map stays whole.
  std::string path = dir.file("m.csv");
  write_file(path, "korvadex v1.1,\r\nhref1,old\r\n\r\n\r\n");
  // The limit is set in a child process so the test process keeps its own.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
    // child, so the writer's failure path runs.
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {4096, 4096};
    // 4096 bytes as both the soft and the hard limit.
    setrlimit(RLIMIT_FSIZE, &limit);
    // _exit() hands back the writer's result without running the test framework's exit handlers in
    // the child.
    _exit(mapfile::write_map_image(path, lines));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The child must exit normally, not by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(read_file(path), "korvadex v1.1,\r\nhref1,old\r\n\r\n\r\n");
  // The temporary file of the failed save is gone too.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"d.csv", "m.csv"}));
}

}  // namespace
