/*
 * Generates random edits of one page of a map, saves each through the editor, reads the editor's
 * page back and posts it again, checking at each step that the map file comes out byte for byte as
 * expected. make_trial builds a random EditState and the initial and expected map texts around it.
 * state_fields turns a state into the form fields of a save. run_trials chains editor_launch,
 * read_results and form_body for every trial. read_results parses the page's snmps script array
 * and its Results form, and asks browser_posts, which runs a Node script, what the page's own
 * script would post for each SNMP test. Every run shares the one map file and the one body file of
 * the installation, so the trials run strictly one after another.
 */
#include "round_trip.h"

#include <algorithm>
#include <set>
#include <sstream>

namespace round_trip {

namespace {

using test_files::Installation;
using cgi_run::Launch;
using cgi_run::Outcome;

// The editor's page name limit; generated names stay within it.
constexpr size_t kMaxPageName = 48;
// Sizes of generated states.
constexpr int kMaxElements = 25;
// Upper bounds of the random counts; each count is drawn from 0 to its bound, so empty tables and
// pages without other pages occur too.
constexpr int kMaxHrefs = 15;
constexpr int kMaxSnmps = 10;
constexpr int kMaxOtherPages = 4;
// Table numbers are drawn from 0 to 98 and are distinct within one table.
constexpr int kMaxTableNumber = 98;
// Free text: characters that need encoding, quoting or escaping somewhere
// on the way (form, HTML attribute, script string), and UTF-8 letters.
// No CR, LF or NUL: those cannot stand in a line of a map file.
const std::vector<std::string> kTextPieces = {
    "a",  "b", "Z", "7", " ",  "  ", "\"", "\"\"", "'", "<", ">", "</", "&",  "&amp;",
    "&quot;", "%", "%s", "+", "=",  ";", ":", "?", "#", "\\", "\\\"", "/", "(", ")",
    "[", "]", "{", "}", "|", "~", "*", "@", "$", "^", "`", "-", "_", ".", "!", "\xc3\xa9",
    "\xe2\x86\x92", "\t", "cmd=Sa", "v1=", "&v2=", "%0D%0A", "%00", "<b>", "</script>"};
// Characters of page names: no comma.
constexpr const char kNameCharacters[] =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 _-.+%&=";
// Type letters of elements, unknown ones included (they are kept as lines).
const std::vector<std::string> kTypes = {"t", "i", "T", "I", "B", "S", "C", "V",
                                         "b", "s", "",  "x", "Tz"};
// Operators after a number and after a string.
const std::vector<std::string> kNumberOperators = {"=", "<=", "<", ">=", ">", "!="};
const std::vector<std::string> kStringOperators = {"eq", "neq"};
// The page message after a save of map "plan".
constexpr const char kSavedMessage[] = "var msg=\"'plan' saved\";";
// Where the script's SNMP test array and the Results form begin.
constexpr const char kSnmpsStart[] = "var snmps = new Array(";
// The markers are matched literally, so the page must write them exactly, down to quotes, blanks
// and the newline.
constexpr const char kSnmpsEnd[] = ");\n";
constexpr const char kResultsStart[] = "<form name=\"Results\" method=\"post\" action=\"";
constexpr const char kHiddenStart[] = "<input type=\"hidden\" name=\"";
constexpr const char kValueStart[] = "\" value=\"";
constexpr const char kInputEnd[] = "\">";
// Entries of the "snmps" array per test: number, link and tests, 5 parts.
constexpr size_t kSnmpsEntries = 7;

// Both bounds are inclusive.
int pick(std::mt19937_64* random, int low, int high) {
  return std::uniform_int_distribution<int>(low, high)(*random);
}

// Draws 1 to 100, so a percent of 0 is never true and 100 always is.
bool chance(std::mt19937_64* random, int percent) { return pick(random, 1, 100) <= percent; }

// Random text of up to |max_pieces| pieces; without commas unless |commas|.
std::string text(std::mt19937_64* random, int max_pieces, bool commas) {
  std::string out;
  // The piece count may be 0, which gives empty text.
  const int pieces = pick(random, 0, max_pieces);
  for (int i = 0; i < pieces; ++i) {
    if (commas && chance(random, 15)) {
      out += ",";
    } else {
      out += kTextPieces[static_cast<size_t>(pick(random, 0, static_cast<int>(kTextPieces.size()) - 1))];
    }
  }
  return out;
}

std::string digits(std::mt19937_64* random, int low, int high) {
  return std::to_string(pick(random, low, high));
}

std::string name_text(std::mt19937_64* random, size_t length) {
  std::string name;
  // sizeof counts the terminating NUL, so the last usable index is sizeof - 2 and the NUL is never
  // picked.
  const int last = static_cast<int>(sizeof kNameCharacters) - 2;
  for (size_t i = 0; i < length; ++i) name.push_back(kNameCharacters[pick(random, 0, last)]);
  return name;
}

// Draws 1 to 20 name characters, sometimes adds two non-ASCII bytes, and now and then draws a name
// of exactly kMaxPageName characters to test the limit. It loops until the name fits and is not
// already in |taken|.
std::string page_name(std::mt19937_64* random, const std::set<std::string>& taken) {
  for (;;) {
    std::string name = name_text(random, static_cast<size_t>(pick(random, 1, 20)));
    if (chance(random, 10)) name += "\xc3\xbc";
    if (chance(random, 5)) name = name_text(random, kMaxPageName);
    if (name.size() <= kMaxPageName && taken.count(name) == 0) return name;
  }
}

// Six fields: the page name twice, two free texts, a number from 0 to 600 or a short text, and a
// last field that may hold commas.
std::string header_line(std::mt19937_64* random, const std::string& page) {
  return page + "," + page + "," + text(random, 6, false) + "," + text(random, 6, false) + "," +
         (chance(random, 50) ? digits(random, 0, 600) : text(random, 2, false)) + "," +
         text(random, 6, true);
}

// The element name is redrawn until it differs from the page name. The type may be empty or
// unknown, the index is absent, a number or "ab", and the four numeric fields may be empty. One
// line in ten stops after the type; the others end in a free text that may hold commas.
std::string element_line(std::mt19937_64* random, const std::string& page) {
  std::string name;
  do {
    name = text(random, 4, false);
  } while (name == page);
  const std::string& type = kTypes[static_cast<size_t>(pick(random, 0, static_cast<int>(kTypes.size()) - 1))];
  std::string index;
  if (chance(random, 60)) index = chance(random, 90) ? digits(random, 0, 98) : "ab";
  std::vector<std::string> fields = {name, type, index};
  for (int i = 0; i < 4; ++i) fields.push_back(chance(random, 80) ? digits(random, 0, 900) : "");
  fields.push_back(chance(random, 50) ? "#1f3b5a" : text(random, 2, false));
  fields.push_back(chance(random, 50) ? "" : "white");
  std::string line = page;
  for (const std::string& field : fields) line += "," + field;
  // Some lines end early; the text field, when there, holds commas.
  if (chance(random, 10)) return page + "," + name + "," + type;
  return line + "," + text(random, 12, true);
}

// Draws an optional minus sign and 1 to 8 characters that mix digits with letters and dots, so
// many values are not numbers at all.
std::string number_value(std::mt19937_64* random) {
  static const char kRun[] = "0123456789abcdefXYZ.";
  std::string value = chance(random, 20) ? "-" : "";
  const int length = pick(random, 1, 8);
  for (int i = 0; i < length; ++i) value.push_back(kRun[pick(random, 0, sizeof kRun - 2)]);
  return value;
}

// A quoted value: quotes inside are doubled.
std::string string_value(std::mt19937_64* random) {
  // Every double quote inside is doubled, so a"b becomes "a""b".
  std::string inner = text(random, 6, true);
  std::string quoted = "\"";
  for (char c : inner) {
    quoted.push_back(c);
    if (c == '"') quoted.push_back('"');
  }
  return quoted + "\"";
}

std::string oid(std::mt19937_64* random) {
  std::string value = chance(random, 30) ? "." : "";
  value += "1.3.6.1";
  const int more = pick(random, 1, 8);
  for (int i = 0; i < more; ++i) value += "." + digits(random, 0, 300);
  return value;
}

// An SNMP test value in the one form the page script writes: items with a
// blank between value and operator and between items, then the OID.
std::string snmp_value(std::mt19937_64* random) {
  // One value in ten is the link alone, with no comma. The others join four parts: link, tests,
  // text, and a last text that may hold commas. The tests part is 0 to 3 "value operator " items
  // followed by the OID, for example "12 <= 1.3.6.1.7".
  std::string link = text(random, 4, false);
  if (chance(random, 30)) link = "status.html?host=%s";
  if (chance(random, 10)) return link;
  std::string tests;
  const int items = pick(random, 0, 3);
  for (int i = 0; i < items; ++i) {
    const bool quoted = chance(random, 50);
    const std::vector<std::string>& ops = quoted ? kStringOperators : kNumberOperators;
    tests += (quoted ? string_value(random) : number_value(random)) + " " +
             ops[static_cast<size_t>(pick(random, 0, static_cast<int>(ops.size()) - 1))] + " ";
  }
  tests += oid(random);
  return link + "," + tests + "," + text(random, 3, false) + "," + text(random, 4, true);
}

// The std::set keeps the numbers distinct and gives them back in ascending order, so the entries,
// and the lines and fields built from them, come sorted by number. A count can reach at most 15,
// well under the 99 numbers available, so the loop ends.
std::vector<std::pair<int, std::string>> table(std::mt19937_64* random, int max_count,
                                               bool snmp) {
  std::set<int> numbers;
  const int count = pick(random, 0, max_count);
  while (static_cast<int>(numbers.size()) < count) {
    numbers.insert(pick(random, 0, kMaxTableNumber));
  }
  std::vector<std::pair<int, std::string>> entries;
  for (int n : numbers) {
    entries.push_back({n, snmp ? snmp_value(random) : text(random, 10, true)});
  }
  return entries;
}

// Gives the header line first and then 0 to kMaxElements element lines; element 0 of the result is
// always the header.
std::vector<std::string> random_page(std::mt19937_64* random, const std::string& page) {
  std::vector<std::string> lines = {header_line(random, page)};
  const int elements = pick(random, 0, kMaxElements);
  for (int k = 0; k < elements; ++k) lines.push_back(element_line(random, page));
  return lines;
}

// Gives hrefs before snmps, each as "hrefN,value" or "snmpN,value" in ascending number order, the
// order a saved map is expected to hold them in.
std::vector<std::string> table_lines(const EditState& state) {
  std::vector<std::string> lines;
  for (const auto& [n, value] : state.hrefs) lines.push_back("href" + std::to_string(n) + "," + value);
  for (const auto& [n, value] : state.snmps) lines.push_back("snmp" + std::to_string(n) + "," + value);
  return lines;
}

// Decodes the entities an HTML attribute value may hold, as a browser does
// for the ones the editor writes ("&amp;", "&quot;") and their kin.
std::string attribute_text(const std::string& value) {
  // Only these five entities are decoded. Any other '&', named or numeric, stays as it is in the
  // text.
  static const std::vector<std::pair<std::string, char>> kEntities = {
      {"&amp;", '&'}, {"&quot;", '"'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&#39;", '\''}};
  std::string out;
  for (size_t i = 0; i < value.size();) {
    bool replaced = false;
    if (value[i] == '&') {
      for (const auto& [entity, c] : kEntities) {
        if (value.compare(i, entity.size(), entity) == 0) {
          out.push_back(c);
          i += entity.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out.push_back(value[i++]);
  }
  return out;
}

// Gives -1 for a character that is not a hexadecimal digit, which the callers check.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A query word as the web server decodes it.
std::string query_word(const std::string& word) {
  // A '%' with two hexadecimal digits after it becomes one byte, so "a%2Cb" gives "a,b"; any other
  // '%' stays as it is. A '+' is not touched here, since read_results splits the words on it
  // beforehand.
  std::string out;
  for (size_t i = 0; i < word.size(); ++i) {
    if (word[i] == '%' && i + 2 < word.size() && hex_value(word[i + 1]) >= 0 &&
        hex_value(word[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(word[i + 1]) * 16 + hex_value(word[i + 2])));
      i += 2;
    } else {
      out.push_back(word[i]);
    }
  }
  return out;
}

// Reads the script string literals of an array that begins at |at|, up to
// its closing parenthesis.  Returns false on a malformed array.
bool script_strings(const std::string& page, size_t at, std::vector<std::string>* strings) {
  while (at < page.size()) {
    const char c = page[at];
    if (c == ' ' || c == ',' || c == '\n') {
      ++at;
    } else if (c == ')') {
      return true;
    } else if (c == '"') {
      std::string value;
      for (++at; at < page.size() && page[at] != '"'; ++at) {
        if (page[at] == '\\' && at + 1 < page.size()) ++at;
        value.push_back(page[at]);
      }
      if (at >= page.size()) return false;
      ++at;
      strings->push_back(value);
    } else {
      return false;
    }
  }
  return false;
}

// A condition or OID part as the editor stores it: every double quote
// preceded by a backslash.
std::string stored_part(const std::string& part) {
  // For example, a"b becomes a\"b; no other character is changed.
  std::string out;
  for (char c : part) {
    if (c == '"') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::string describe_fields(const std::vector<Field>& fields) {
  std::string text;
  for (const auto& [name, value] : fields) text += "  " + name + "=" + value + "\n";
  return text;
}

// The words become the program's arguments. With a body, it overwrites the single body file under
// the installation root, makes it stdin and sets CONTENT_LENGTH to its byte count. Without one,
// neither is set, and the editor only shows the page.
Launch editor_launch(const Installation& installation, const std::vector<std::string>& words,
                     const std::string* body) {
  Launch launch;
  launch.program = robust::editor_path();
  launch.args = words;
  launch.env = robust::base_environment(installation);
  if (body != nullptr) {
    const std::string path = installation.root + "/body";
    robust::write_file(path, *body);
    launch.stdin_path = path;
    launch.env.push_back("CONTENT_LENGTH=" + std::to_string(body->size()));
  }
  return launch;
}

}  // namespace

// Draws the edited page's name first, then 0 to 4 other pages with distinct names, each placed
// before or after the edited page. The initial and expected maps share the version line and the
// other pages; they differ only in the two tables and in the edited page, old against new.
Trial make_trial(std::mt19937_64* random) {
  Trial trial;
  std::set<std::string> taken;
  trial.page = page_name(random, taken);
  taken.insert(trial.page);
  std::vector<std::vector<std::string>> before;
  std::vector<std::vector<std::string>> after;
  const int others = pick(random, 0, kMaxOtherPages);
  for (int i = 0; i < others; ++i) {
    const std::string name = page_name(random, taken);
    taken.insert(name);
    (chance(random, 50) ? before : after).push_back(random_page(random, name));
  }
  const std::vector<std::string> old_page = random_page(random, trial.page);
  const std::vector<std::string> new_page = random_page(random, trial.page);
  // The new page's header becomes the pt field and its element lines the v fields.
  trial.state.page_header = new_page[0];
  trial.state.elements.assign(new_page.begin() + 1, new_page.end());
  trial.state.hrefs = table(random, kMaxHrefs, false);
  trial.state.snmps = table(random, kMaxSnmps, true);

  // Some version lines carry extra text after the version, which a save must keep as it is.
  const std::string version =
      std::string(robust::kVersionLine) + (chance(random, 30) ? text(random, 4, true) : "");
  EditState old_state;
  old_state.hrefs = table(random, kMaxHrefs, false);
  old_state.snmps = table(random, kMaxSnmps, true);

  // Layout of a map: the version line, the table lines, an empty line, the pages in order, and a
  // closing empty line, all joined with CR LF.
  auto assemble = [&](const EditState& tables, const std::vector<std::string>& current) {
    std::vector<std::string> lines = {version};
    for (const std::string& line : table_lines(tables)) lines.push_back(line);
    lines.push_back("");
    for (const auto& page : before) lines.insert(lines.end(), page.begin(), page.end());
    lines.insert(lines.end(), current.begin(), current.end());
    for (const auto& page : after) lines.insert(lines.end(), page.begin(), page.end());
    lines.push_back("");
    return robust::crlf_lines(lines);
  };
  trial.initial_map = assemble(old_state, old_page);
  trial.expected_map = assemble(trial.state, new_page);
  return trial;
}

// The field order is cmd, pt, the hrefs, the snmps, then v1 to vN, with elements numbered from 1.
// run_trials compares the page's fields to this list with ==, so the page must list its hidden
// fields in the same order.
std::vector<Field> state_fields(const EditState& state, const std::string& command) {
  std::vector<Field> fields = {{"cmd", command}, {"pt", state.page_header}};
  for (const auto& [n, value] : state.hrefs) fields.push_back({"href" + std::to_string(n), value});
  for (const auto& [n, value] : state.snmps) fields.push_back({"snmp" + std::to_string(n), value});
  for (size_t k = 0; k < state.elements.size(); ++k) {
    fields.push_back({"v" + std::to_string(k + 1), state.elements[k]});
  }
  return fields;
}

// Two lowercase digits per byte, for example "A," gives "412c". Hexadecimal keeps newlines and any
// other byte of the script out of the line-based stdin.
std::string hex_of(const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char c : bytes) {
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  }
  return out;
}

// Sends the script, then each value, as one hexadecimal line apiece. Each "post N HEX" line of the
// answer becomes an snmpN field, and each "covered FLAG" line a flag. A nonzero exit, or a number
// of flags different from the number of values, is a failure with |error| set.
bool browser_posts(const std::string& script, const std::vector<std::string>& values,
                   std::vector<Field>* posts, std::vector<bool>* covered,
                   std::string* error) {
  Launch launch;
  launch.program = KORVADEX_NODE_PATH;
  launch.args = {KORVADEX_BROWSER_POSTS};
  launch.has_stdin_text = true;
  launch.stdin_text = hex_of(script) + "\n";
  for (const std::string& value : values) launch.stdin_text += hex_of(value) + "\n";
  launch.capture_err = true;
  const Outcome run = cgi_run::run(launch);
  if (run.status != 0) {
    *error = "the page script's grammar failed: " + run.err;
    return false;
  }
  posts->clear();
  covered->clear();
  std::istringstream lines(run.out);
  std::string line;
  while (std::getline(lines, line)) {
    // An empty value has no hexadecimal word.
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "post") {
      std::string n;
      std::string hex;
      words >> n >> hex;
      std::string value;
      // Decodes the digit pairs; a trailing odd digit is dropped.
      for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        value.push_back(static_cast<char>(hex_value(hex[i]) * 16 + hex_value(hex[i + 1])));
      }
      posts->push_back({"snmp" + n, value});
    } else if (kind == "covered") {
      int flag = 0;
      words >> flag;
      covered->push_back(flag == 1);
    }
  }
  if (covered->size() != values.size()) {
    *error = "the page script's grammar answered " + run.out;
    return false;
  }
  return true;
}

namespace {

// Largest SNMP test number.
constexpr int kMaxTestNumber = 98;

// True when |text| is valid UTF-8 (no overlong forms, no surrogates).
bool valid_utf8(const std::string& text) {
  // The lead byte sets the length: 0xxxxxxx gives 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4, and
  // anything else, such as a stray continuation byte, is invalid. 0x7f >> length keeps the lead
  // byte's payload bits: 0x1f, 0x0f or 0x07. kLeast rejects overlong forms; C0 80, for instance,
  // decodes to 0, which is below 0x80.
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    uint32_t code = length == 1 ? c : c & (0x7f >> length);
    for (size_t k = 1; k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next >> 6) != 2) return false;
      code = (code << 6) | (next & 0x3f);
    }
    static const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kLeast[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) {
      return false;
    }
    i += length;
  }
  return true;
}

}  // namespace

// Collects the values of "snmpN,value" lines from every file of every folder below |corpus|. They
// are kept in the order first seen, each value once, and only when N has one or two digits and is
// at most 98 and the value is valid UTF-8 without NUL, CR or LF.
std::vector<std::string> corpus_test_values(const std::string& corpus) {
  std::set<std::string> seen;
  std::vector<std::string> values;
  for (const std::string& folder : test_files::directory_names(corpus)) {
    for (const auto& [name, content] : test_files::directory_files(corpus + "/" + folder)) {
      std::istringstream lines(content);
      std::string line;
      while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.compare(0, 4, "snmp") != 0) continue;
        size_t at = 4;
        while (at < line.size() && line[at] >= '0' && line[at] <= '9') ++at;
        // at > 6 means more than two digits, which also keeps stoi far from overflow: "snmp7,x"
        // gives at 5 and is kept, "snmp123,x" gives at 7 and is skipped.
        if (at == 4 || at > 6 || at >= line.size() || line[at] != ',' ||
            std::stoi(line.substr(4, at - 4)) > kMaxTestNumber) {
          continue;
        }
        const std::string value = line.substr(at + 1);
        // The length 3 is needed; a plain literal would end at its NUL and search for nothing.
        if (value.find_first_of(std::string("\0\r\n", 3)) != std::string::npos ||
            !valid_utf8(value) || !seen.insert(value).second) {
          continue;
        }
        values.push_back(value);
      }
    }
  }
  return values;
}

// Parses in three steps: the snmps array, the Results form's action words, and its hidden fields.
// On any failure it returns at once with |error| set and whatever it had gathered so far.
PageState read_results(const std::string& page) {
  PageState state;
  // The SNMP tests from the script array, by field name.
  std::vector<Field> tests;
  const size_t array = page.find(kSnmpsStart);
  std::vector<std::string> strings;
  if (array == std::string::npos ||
      !script_strings(page, array + sizeof kSnmpsStart - 1, &strings) ||
      strings.size() % kSnmpsEntries != 0) {
    state.error = "no readable snmps array";
    return state;
  }
  // What the page's own script posts for them.
  const size_t statement_end = page.find(kSnmpsEnd, array);
  std::vector<bool> no_values;
  if (statement_end == std::string::npos ||
      !browser_posts(page.substr(array, statement_end + sizeof kSnmpsEnd - 1 - array), {},
                     &tests, &no_values, &state.error)) {
    // browser_posts sets its own message; only a missing statement end needs the generic one.
    if (state.error.empty()) state.error = "no readable snmps array";
    return state;
  }
  std::vector<std::pair<std::string, std::string>> displays;
  for (size_t i = 0; i < strings.size(); i += kSnmpsEntries) {
    // Entry i holds the test number, parts begin two entries later, and the number becomes the
    // field name. Parts {"L", "5 >", "1.3", "x", "y"} give the display "L,5 >=1.3=x,y".
    const std::string* parts = &strings[i + 2];
    // The field shows the parts as stored: the condition and the OID with
    // the tokenizer's backslash before each double quote.
    displays.push_back({"snmp" + strings[i], parts[0] + "," + stored_part(parts[1]) + "=" +
                                                  stored_part(parts[2]) + "=" + parts[3] +
                                                  "," + parts[4]});
  }

  const size_t form = page.find(kResultsStart);
  // When |form| is npos, the search from npos also gives npos, so the one check covers both.
  const size_t form_end = page.find("</form>\n", form);
  if (form == std::string::npos || form_end == std::string::npos) {
    state.error = "no Results form";
    return state;
  }
  const size_t action_start = form + sizeof kResultsStart - 1;
  const size_t action_end = page.find("\">\n", action_start);
  const std::string action =
      attribute_text(page.substr(action_start, action_end - action_start));
  // The query after '?' is split on '+' and each word percent-decoded, so "?plan+My%20page" gives
  // {"plan", "My page"}. An action without '?' leaves the words empty.
  const size_t question = action.find('?');
  if (question != std::string::npos) {
    std::string query = action.substr(question + 1);
    size_t begin = 0;
    for (;;) {
      const size_t plus = query.find('+', begin);
      state.words.push_back(query_word(query.substr(begin, plus - begin)));
      if (plus == std::string::npos) break;
      begin = plus + 1;
    }
  }
  // Only hidden inputs between the action and the form's end count; each value runs up to the
  // "\">" that ends its line and is entity-decoded.
  size_t at = page.find(kHiddenStart, action_end);
  while (at != std::string::npos && at < form_end) {
    const size_t name_start = at + sizeof kHiddenStart - 1;
    const size_t name_end = page.find(kValueStart, name_start);
    const size_t value_start = name_end + sizeof kValueStart - 1;
    const size_t value_end = page.find(kInputEnd + std::string("\n"), value_start);
    if (name_end == std::string::npos || value_end == std::string::npos) {
      state.error = "malformed hidden field";
      return state;
    }
    const std::string name = page.substr(name_start, name_end - name_start);
    std::string value = attribute_text(page.substr(value_start, value_end - value_start));
    if (name.compare(0, 4, "snmp") == 0) {
      // The field shows the display form; the script posts the grammar.
      auto display = std::find_if(displays.begin(), displays.end(),
                                  [&](const Field& f) { return f.first == name; });
      // An snmp field must show exactly the display form built from the array, or the page is
      // rejected.
      if (display == displays.end() || display->second != value) {
        state.error = "field " + name + " is not the display form of its snmps entry";
        return state;
      }
      auto test = std::find_if(tests.begin(), tests.end(),
                               [&](const Field& f) { return f.first == name; });
      value = test->second;
    }
    // The map's revision is no editing state: the page's script posts it
    // back as it came.
    if (name != "rev") state.fields.push_back({name, value});
    at = page.find(kHiddenStart, value_end);
  }
  return state;
}

// Each trial resets the map file, saves the trial state, shows the page and posts the page back. A
// failed save skips the other two steps. A page whose fields differ is still posted back, as long
// as it could be read.
Figures run_trials(const Installation& installation, uint64_t seed, int count,
                   std::vector<std::string>* failures) {
  Figures figures;
  std::mt19937_64 random(seed);
  for (int i = 0; i < count; ++i) {
    const Trial trial = make_trial(&random);
    const std::string label = "trial " + std::to_string(i) + " (seed " + std::to_string(seed) +
                              ", page \"" + trial.page + "\")";
    ++figures.trials;
    robust::write_file(robust::map_path(installation), trial.initial_map);
    // The editor's arguments are the map name and the page name, as its query words.
    const std::vector<std::string> words = {robust::kMapName, trial.page};
    const std::vector<Field> posted = state_fields(trial.state, "Sa");
    const std::string body = robust::form_body(posted);
    figures.posted_bytes += static_cast<int>(body.size());

    const Outcome saved = cgi_run::run(editor_launch(installation, words, &body));
    const std::string first = robust::read_file(robust::map_path(installation));
    // The save counts only when the editor exits with 0, says the map was saved, and the file
    // equals the expected map byte for byte.
    if (saved.status == 0 && saved.out.find(kSavedMessage) != std::string::npos &&
        first == trial.expected_map) {
      ++figures.saved_exactly;
    } else {
      failures->push_back(label + ": the save (status " + std::to_string(saved.status) +
                          ") wrote\n" + first + "\nexpected\n" + trial.expected_map +
                          "\nposted\n" + describe_fields(posted));
      continue;
    }

    const Outcome shown = cgi_run::run(editor_launch(installation, words, nullptr));
    PageState page = read_results(shown.out);
    // The page is expected to carry an empty command and otherwise exactly the posted state.
    std::vector<Field> expected_fields = state_fields(trial.state, "");
    if (shown.status == 0 && page.error.empty() && page.words == words &&
        page.fields == expected_fields) {
      ++figures.page_state_equal;
    } else {
      failures->push_back(label + ": the page (status " + std::to_string(shown.status) + ", " +
                          (page.error.empty() ? "read" : page.error) + ") carries\n" +
                          describe_fields(page.fields) + "instead of\n" +
                          describe_fields(expected_fields));
    }
    if (!page.error.empty() || page.fields.empty()) continue;
    // Sets the command to a save, as the page's script does when it posts the form.
    page.fields[0].second = "Sa";
    const std::string again = robust::form_body(page.fields);
    // Uses the page's own action words when it has any, so the resave goes where the page would
    // send it.
    const std::vector<std::string> action_words =
        page.words.empty() ? words : page.words;
    const Outcome resaved = cgi_run::run(editor_launch(installation, action_words, &again));
    const std::string second = robust::read_file(robust::map_path(installation));
    // The resave must leave the file as the first save wrote it, which has already been checked to
    // equal the expected map.
    if (resaved.status == 0 && second == first) {
      ++figures.resaved_exactly;
    } else {
      failures->push_back(label + ": posting the page back (status " +
                          std::to_string(resaved.status) + ") wrote\n" + second +
                          "\ninstead of\n" + first);
    }
  }
  return figures;
}

}  // namespace round_trip
