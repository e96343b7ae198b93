/*
 * Rebuilds the posted table section and the posted page's element lines into a list of map lines,
 * applying one HREF, SNMP test or element command along the way. It also builds the line for a
 * newly added element. Each function only appends to the caller's vector, in posted order, so the
 * caller decides where the lines go.
 */
#include "editor/commands.h"

#include <algorithm>

#include "common/str.h"
#include "mapfile/map_file.h"

namespace commands {

namespace {

// True when an HREF or SNMP test line is the one that the command argument
// numbers: the line's text after its four letters begins with the
// argument's number and comma.  An argument without a comma matches none.
bool numbers_line(std::string_view line, std::string_view argument) {
  // Example: argument "3,new" gives the prefix "3,". A line whose text after its four letters is
  // "3,old" matches; "31,old" does not, since the comma must follow the number directly.
  const size_t comma = argument.find(mapfile::kDelimiter);
  if (comma == std::string_view::npos || line.size() < mapfile::kHrefWord.size()) {
    return false;
  }
  return str::starts_with(line.substr(mapfile::kHrefWord.size()),
                          argument.substr(0, comma + 1));
}

}  // namespace

void apply_table_command(const intake::Request& request,
                         std::vector<std::string>* out) {
  for (const std::string& field : request.fields) {
    const char letter = field[0];
    if (letter != kHrefFieldLetter && letter != kSnmpFieldLetter) continue;
    std::string line = field;
    // Only the first '=' becomes the delimiter, turning the posted name and value into one map
    // line; any later '=' in the value stays.
    const size_t equals = line.find(kElementKeyEnd);
    if (equals != std::string::npos) line[equals] = mapfile::kDelimiter;
    const bool snmp = letter == kSnmpFieldLetter;
    const intake::Command modify = snmp ? intake::kModifySnmp : intake::kModifyHref;
    const intake::Command remove = snmp ? intake::kDeleteSnmp : intake::kDeleteHref;
    // Each kind answers only its own commands, so "Hm" never touches an SNMP line. Every line the
    // argument numbers is replaced or dropped, not just the first.
    if ((request.command == modify || request.command == remove) &&
        numbers_line(line, request.argument)) {
      if (request.command == modify) {
        out->push_back(std::string(snmp ? mapfile::kSnmpWord : mapfile::kHrefWord) +
                       request.argument);
      }
      continue;
    }
    out->push_back(line);
  }
  // Add commands append after all posted lines, whatever number the argument carries.
  if (request.command == intake::kAddHref) {
    out->push_back(std::string(mapfile::kHrefWord) + request.argument);
  } else if (request.command == intake::kAddSnmp) {
    out->push_back(std::string(mapfile::kSnmpWord) + request.argument);
  }
}

bool posted_elements_belong(const std::vector<std::string>& fields,
                            const std::string& page_name) {
  for (const std::string& field : fields) {
    if (field[0] != kElementFieldLetter) continue;
    const size_t equals = field.find(kElementKeyEnd);
    // A field with no '=', or with nothing after it, is passed over rather than refused; with no
    // element fields at all the result is true.
    if (equals == std::string::npos || equals + 1 == field.size()) continue;
    if (!mapfile::belongs_to_page(std::string_view(field).substr(equals + 1),
                                  page_name)) {
      return false;
    }
  }
  return true;
}

void apply_element_command(const std::vector<std::string>& fields,
                           const std::string& argument,
                           intake::Command command,
                           const std::string& page_name,
                           std::vector<std::string>* out) {
  const size_t comma = argument.find(mapfile::kDelimiter);
  // Without a comma, the whole argument is the number and the element text is empty.
  const std::string number = argument.substr(0, comma);
  const std::string key = number + kElementKeyEnd;
  const std::string element_text =
      comma == std::string::npos ? "" : argument.substr(comma + 1);
  const bool drops = command == intake::kDeleteElement ||
                     command == intake::kModifyElement;
  const bool adds = command == intake::kCopyElement ||
                    command == intake::kModifyElement;
  // A number longer than kMaxElementKey makes every match false, so every posted line is then kept
  // unchanged.
  const bool usable_key = number.size() <= kMaxElementKey;
  for (const std::string& field : fields) {
    if (field[0] != kElementFieldLetter) continue;
    const size_t equals = field.find(kElementKeyEnd);
    const std::string value =
        equals == std::string::npos ? "" : field.substr(equals + 1);
    // Matching "N=" right after the letter keeps "v31=" from answering number 3. Commands other
    // than the three element ones match nothing.
    const bool match = usable_key && (drops || adds) &&
                       field.compare(1, key.size(), key) == 0;
    // An empty line would end the page section and lose the pages after it.
    if (!(match && drops) && !value.empty()) out->push_back(value);
    if (match && adds) {
      // The new line keeps the matched line's own prefix, up to and including its first delimiter;
      // a value without one falls back to |page_name|. Example: "Co" with "3,Box,t" on
      // "Main,Old,t" writes "Main,Old,t", then "Main,Box,t".
      const size_t value_comma = value.find(mapfile::kDelimiter);
      const std::string prefix =
          value_comma == std::string::npos
              ? page_name + mapfile::kDelimiter
              : value.substr(0, value_comma + 1);
      out->push_back(prefix + element_text);
    }
  }
}

namespace {

// True when |text| is a position value: 1 to kMaxPositionDigits digits.
bool is_position(const std::string& text) {
  if (text.empty() || text.size() > kMaxPositionDigits) return false;
  return std::all_of(text.begin(), text.end(), str::is_digit);
}

}  // namespace

std::string new_element_line(const std::string& page_name, const std::string& argument) {
  const size_t comma = argument.find(mapfile::kDelimiter);
  if (comma != std::string::npos) {
    const std::string top = argument.substr(0, comma);
    const std::string left = argument.substr(comma + 1);
    // Both parts must pass. "120,45" places the element at top 120 and left 45. "120,45,9" fails,
    // since its left part is "45,9", so the element goes to the usual place.
    if (is_position(top) && is_position(left)) {
      return str::format(kPlacedElementFormat, page_name.c_str(), top.c_str(), left.c_str());
    }
  }
  return str::format(kNewElementFormat, page_name.c_str());
}

}  // namespace commands
