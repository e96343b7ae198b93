/*
 * Reads and writes the link, legend, scale and agent lines of a map file, checking each field.
 * parse_link rebuilds a page line from its element split and hands it to parse_link_text. That
 * function takes the fields off the front in file order with take_field and returns the first
 * error it meets. The format_ functions write the same fields back in the same order. Scale and
 * agent table lines are gathered into a TableLines through add_table_line. warning turns an Error
 * into the editor's message.
 */
#include "mapfile/link_line.h"

#include <cmath>
#include <cstdlib>

#include "common/str.h"

namespace link_line {

// Indexed by Error, so the order must follow the enum. The empty first entry stands for kOk, which
// warning never prints.
const char* const kErrorMessages[kErrorCount] = {
    "",
    "a link needs two ends",
    "a point end is written @LEFT:TOP",
    "the interface is not an ifIndex number",
    "the width is not a number of pixels from 1 to 40",
    "a label word is not rate, percent or middle",
    "a bandwidth is not bits per second (with k, M, G or T)",
    "a link with an interface needs its agent",
    "a scale band is not \"PERCENT COLOUR\" in ascending order",
    "a colour is not #rgb, #rrggbb or a colour name",
    "a scale has at most 16 bands",
    "an agent's SNMP version is 1 or 2c",
    "an agent line names no agent",
};

namespace {

// The default scale's colours: light blue when idle, green, yellow, orange
// and red as the link fills, purple above its speed; dark grey for down and
// light grey for unknown, so neither reads as a load.
constexpr const char* kDefaultBands[][2] = {
    {"0", "#7fb3d5"},  {"1", "#2e9d4a"},  {"40", "#c8c82a"},
    {"70", "#f0a020"}, {"90", "#e02020"},
};
// The over, down and unknown colours a scale line gets when it names none of its own.
constexpr const char kDefaultOver[] = "#9b1fd1";
constexpr const char kDefaultDown[] = "#303030";
constexpr const char kDefaultUnknown[] = "#a0a0a0";
// The scale's words for the colours that are no band.
constexpr std::string_view kOverWord = "over";
constexpr std::string_view kDownWord = "down";
constexpr std::string_view kUnknownWord = "unknown";
// A colour name is at most this long (the longest CSS name has 20 letters).
constexpr size_t kMaxColourName = 24;
// The multipliers of bandwidth suffixes.
constexpr struct {
  // Only the text's last character is matched against these, so "1.5M" reads as 1.5e6 and at most
  // one suffix is taken off.
  char suffix;
  double factor;
} kSuffixes[] = {{'k', 1e3}, {'K', 1e3}, {'M', 1e6}, {'G', 1e9}, {'T', 1e12}};

// The text of |line| up to its first comma; |line| moves past it (empty
// when there is none).
std::string_view take_field(std::string_view* line) {
  // "a,b" gives "a" and leaves "b"; "a" gives "a" and leaves nothing. "a," also leaves nothing, so
  // a trailing empty field looks the same as a missing one.
  const size_t comma = line->find(mapfile::kDelimiter);
  std::string_view field = line->substr(0, comma);
  *line = comma == std::string_view::npos ? std::string_view()
                                          : line->substr(comma + 1);
  return field;
}

// True when |text| equals |word| in any letter case.
bool same_word(std::string_view text, std::string_view word) {
  // Only |text| is folded to lower case, so |word| must be lower case; every word passed in this
  // file is.
  if (text.size() != word.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return true;
}

// Reads |text| as a whole number from 0 to |max|: digits only.
bool parse_count(std::string_view text, long long max, long long* value) {
  // The bound is checked after each digit, so a long digit string fails before it can overflow.
  // Signs and blanks fail, and leading zeros are allowed: "007" reads as 7.
  if (text.empty()) return false;
  long long read = 0;
  for (char c : text) {
    if (!str::is_digit(c)) return false;
    read = read * 10 + (c - '0');
    if (read > max) return false;
  }
  *value = read;
  return true;
}

// Reads "digits[.digits]" as a number, nothing else.
bool parse_plain_number(std::string_view text, double* value) {
  // ".5" and "5." are accepted, while "." and "1.2.3" are not. The finiteness check rejects a
  // digit string too long for a double.
  size_t digits = 0;
  size_t points = 0;
  for (char c : text) {
    if (str::is_digit(c)) {
      ++digits;
    } else if (c == '.' && points == 0) {
      ++points;
    } else {
      return false;
    }
  }
  if (digits == 0) return false;
  *value = std::strtod(std::string(text).c_str(), nullptr);
  return std::isfinite(*value);
}

// Text that does not start with '@' is taken as an element name without any check. "@10:20" gives
// left 10 and top 20. "@:5", "@10" and "@1:2:3" all give kBadPoint.
Error parse_end(std::string_view text, End* end) {
  *end = End();
  if (text.empty()) return kNoEnd;
  if (text[0] != kPointMark) {
    end->element = std::string(text);
    return kOk;
  }
  const size_t colon = text.find(kPointSeparator);
  long long left = 0;
  long long top = 0;
  if (colon == std::string_view::npos ||
      !parse_count(text.substr(1, colon - 1), kMaxCoordinate, &left) ||
      !parse_count(text.substr(colon + 1), kMaxCoordinate, &top)) {
    return kBadPoint;
  }
  end->is_point = true;
  end->left = static_cast<int>(left);
  end->top = static_cast<int>(top);
  return kOk;
}

std::string format_end(const End& end) {
  if (!end.is_point) return end.element;
  return std::string(1, kPointMark) + std::to_string(end.left) +
         kPointSeparator + std::to_string(end.top);
}

// Words are matched in any letter case and may repeat. An empty field sets no flags. "rate+" fails
// through the dangling check, and "+rate" fails on its empty first word.
Error parse_label(std::string_view text, Label* label) {
  *label = Label();
  while (!text.empty()) {
    const size_t join = text.find(kWordJoin);
    const std::string_view word = text.substr(0, join);
    if (same_word(word, kLabelRate)) {
      label->rate = true;
    } else if (same_word(word, kLabelPercent)) {
      label->percent = true;
    } else if (same_word(word, kLabelMiddle)) {
      label->middle = true;
    } else {
      return kBadLabel;
    }
    if (join == std::string_view::npos) break;
    text = text.substr(join + 1);
    if (text.empty()) return kBadLabel;  // a dangling "+"
  }
  return kOk;
}

// Writes the set words in a fixed order and in lower case, so "Percent+rate" is written back as
// "rate+percent".
std::string format_label(const Label& label) {
  std::string out;
  auto add = [&out](std::string_view word) {
    if (!out.empty()) out.push_back(kWordJoin);
    out.append(word);
  };
  if (label.rate) add(kLabelRate);
  if (label.percent) add(kLabelPercent);
  if (label.middle) add(kLabelMiddle);
  return out;
}

// Reads the bandwidth field: empty, "B" or "B1/B2".
bool read_bandwidths(std::string_view text, double* from_to, double* to_from) {
  *from_to = 0;
  *to_from = 0;
  // A single value applies to both directions. "10M/1M" gives 1e7 FROM to TO and 1e6 back, and
  // "/5" fails on its empty first half.
  if (text.empty()) return true;
  const size_t slash = text.find(kBandwidthSeparator);
  if (slash == std::string_view::npos) {
    if (!parse_bits(text, from_to)) return false;
    *to_from = *from_to;
    return true;
  }
  return parse_bits(text.substr(0, slash), from_to) &&
         parse_bits(text.substr(slash + 1), to_from);
}

bool is_hex(char c) {
  return str::is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Writes a band's lower bound as it was most likely typed: whole numbers
// without a fraction, others with at most two decimals.
std::string format_from(double from) {
  // 40 is written as "40", 12.5 as "12.50" and then "12.5", and 0.333 as "0.33".
  if (from == std::floor(from)) return std::to_string(static_cast<long long>(from));
  std::string text = str::format("%.2f", from);
  while (text.back() == '0') text.pop_back();
  return text;
}

}  // namespace

bool is_link(const mapfile::Element& element) {
  return same_word(element.type, kLinkWord);
}

bool is_legend(const mapfile::Element& element) {
  return same_word(element.type, kLegendWord);
}

// The type word is skipped without a check, because the caller has already matched it. width and
// bandwidth are validated here but stored as written. The community takes the rest of the line,
// commas included. kNoAgent is checked last, so any field error is reported before it.
Error parse_link_text(std::string_view text, Link* link) {
  *link = Link();
  link->name = std::string(take_field(&text));
  take_field(&text);  // the type word
  Error error = parse_end(take_field(&text), &link->from);
  if (error != kOk) return error;
  error = parse_end(take_field(&text), &link->to);
  if (error != kOk) return error;
  const std::string_view index = take_field(&text);
  // 0 is refused because if_index 0 means that no interface is named.
  if (!index.empty() && (!parse_count(index, kMaxIfIndex, &link->if_index) ||
                         link->if_index == 0)) {
    return kBadIfIndex;
  }
  link->if_name = std::string(take_field(&text));
  link->width = std::string(take_field(&text));
  if (!link->width.empty()) {
    long long width = 0;
    if (!parse_count(link->width, kMaxWidth, &width) || width == 0) {
      return kBadWidth;
    }
  }
  error = parse_label(take_field(&text), &link->label);
  if (error != kOk) return error;
  link->bandwidth = std::string(take_field(&text));
  double from_to = 0;
  double to_from = 0;
  if (!read_bandwidths(link->bandwidth, &from_to, &to_from)) {
    return kBadBandwidth;
  }
  link->agent = std::string(take_field(&text));
  link->community = std::string(text);
  if (link->if_index != 0 && link->agent.empty()) return kNoAgent;
  return kOk;
}

// The element's own text field holds everything after the ninth comma, so joining the ten fields
// with commas restores the line exactly.
Error parse_link(const mapfile::Element& element, Link* link) {
  // The element split took the first nine commas; put them back.
  std::string text = element.name;
  for (const std::string* field :
       {&element.type, &element.index, &element.top, &element.left,
        &element.width, &element.height, &element.color, &element.background,
        &element.text}) {
    text.push_back(mapfile::kDelimiter);
    text.append(*field);
  }
  return parse_link_text(text, link);
}

// The type word is always written as lower-case "link", and an if_index of 0 is written as an
// empty field.
std::string format_link(const Link& link) {
  std::string out = link.name;
  const char comma = mapfile::kDelimiter;
  out.push_back(comma);
  out.append(kLinkWord).push_back(comma);
  out.append(format_end(link.from)).push_back(comma);
  out.append(format_end(link.to)).push_back(comma);
  if (link.if_index != 0) out.append(std::to_string(link.if_index));
  out.push_back(comma);
  out.append(link.if_name).push_back(comma);
  out.append(link.width).push_back(comma);
  out.append(format_label(link.label)).push_back(comma);
  out.append(link.bandwidth).push_back(comma);
  out.append(link.agent).push_back(comma);
  out.append(link.community);
  return out;
}

// Falls back to kDefaultWidth both for an empty field and for one that does not parse, so drawing
// never fails.
int width_px(const Link& link) {
  long long width = 0;
  if (!parse_count(link.width, kMaxWidth, &width) || width == 0) {
    return kDefaultWidth;
  }
  return static_cast<int>(width);
}

// An unreadable bandwidth field gives 0 in both directions, the same as an empty one.
void bandwidths(const Link& link, double* from_to, double* to_from) {
  if (!read_bandwidths(link.bandwidth, from_to, to_from)) {
    *from_to = 0;
    *to_from = 0;
  }
}

// "0" fails because a bandwidth must be above zero. "100T" gives 1e14 and passes, while "20000T"
// gives 2e16 and fails.
bool parse_bits(std::string_view text, double* bits) {
  double factor = 1;
  if (!text.empty()) {
    for (const auto& suffix : kSuffixes) {
      if (text.back() == suffix.suffix) {
        factor = suffix.factor;
        text.remove_suffix(1);
        break;
      }
    }
  }
  double value = 0;
  if (!parse_plain_number(text, &value)) return false;
  value *= factor;
  if (value <= 0 || value > kMaxBandwidth) return false;
  *bits = value;
  return true;
}

Scale default_scale() {
  Scale scale;
  for (const auto& band : kDefaultBands) {
    scale.bands.push_back(Band{std::strtod(band[0], nullptr), band[1]});
  }
  scale.over = kDefaultOver;
  scale.down = kDefaultDown;
  scale.unknown = kDefaultUnknown;
  return scale;
}

// Letters only for names, up to kMaxColourName of them, so a name can hold no quote, semicolon or
// blank. "#abc" and "#a1b2c3" pass, and "#abcd" does not.
bool is_colour(std::string_view colour) {
  if (colour.empty()) return false;
  if (colour[0] == '#') {
    if (colour.size() != 4 && colour.size() != 7) return false;
    for (size_t i = 1; i < colour.size(); ++i) {
      if (!is_hex(colour[i])) return false;
    }
    return true;
  }
  if (colour.size() > kMaxColourName) return false;
  for (char c : colour) {
    if (!str::is_ascii_letter(c)) return false;
  }
  return true;
}

// Each comma-separated item is split at its first blank into a key and a colour, and the colour is
// checked before the key. The words are matched exactly in lower case, and a later one overrides
// an earlier one. Numeric keys must rise strictly within 0 to 100. *scale is written only on
// success, so an error leaves it as it was. With no bands, the default bands are used: "over blue"
// keeps the five default bands.
Error parse_scale(std::string_view text, Scale* scale) {
  const Scale defaults = default_scale();
  Scale read;
  read.over = defaults.over;
  read.down = defaults.down;
  read.unknown = defaults.unknown;
  while (!text.empty()) {
    const std::string_view item = take_field(&text);
    const size_t blank = item.find(' ');
    if (blank == std::string_view::npos) return kBadBand;
    const std::string_view key = item.substr(0, blank);
    const std::string_view colour = item.substr(blank + 1);
    if (!is_colour(colour)) return kBadColour;
    if (key == kOverWord) {
      read.over = std::string(colour);
    } else if (key == kDownWord) {
      read.down = std::string(colour);
    } else if (key == kUnknownWord) {
      read.unknown = std::string(colour);
    } else {
      double from = 0;
      if (!parse_plain_number(key, &from) || from > 100) return kBadBand;
      if (!read.bands.empty() && from <= read.bands.back().from) return kBadBand;
      if (read.bands.size() == kMaxBands) return kTooManyBands;
      read.bands.push_back(Band{from, std::string(colour)});
    }
  }
  if (read.bands.empty()) read.bands = defaults.bands;
  *scale = read;
  return kOk;
}

// All three word colours are always written, so a scale line that omitted them gains them on its
// next write.
std::string format_scale(const Scale& scale) {
  std::string out;
  for (const Band& band : scale.bands) {
    out.append(format_from(band.from)).push_back(' ');
    out.append(band.colour).push_back(mapfile::kDelimiter);
  }
  out.append(kOverWord).push_back(' ');
  out.append(scale.over).push_back(mapfile::kDelimiter);
  out.append(kDownWord).push_back(' ');
  out.append(scale.down).push_back(mapfile::kDelimiter);
  out.append(kUnknownWord).push_back(' ');
  out.append(scale.unknown);
  return out;
}

// Takes the last band whose lower bound is at or below |percent|. A value below the first bound
// takes the first band's colour. With the default scale, 0.5 gives the 0 band, 75 the 70 band, 100
// the 90 band and 100.1 the over colour.
const std::string& colour_for(const Scale& scale, double percent) {
  if (percent > 100) return scale.over;
  if (scale.bands.empty()) return scale.unknown;
  const std::string* colour = &scale.bands.front().colour;
  for (const Band& band : scale.bands) {
    if (percent >= band.from) colour = &band.colour;
  }
  return *colour;
}

// "h,2C" is accepted, but "h" alone leaves an empty version and gives kBadVersion. |host| and
// |version| are written only on success.
Error parse_agent(std::string_view text, std::string* host, Version* version) {
  const std::string_view name = take_field(&text);
  if (name.empty()) return kNoHost;
  if (text == kVersion1Word) {
    *version = kVersion1;
  } else if (same_word(text, kVersion2cWord)) {
    *version = kVersion2c;
  } else {
    return kBadVersion;
  }
  *host = std::string(name);
  return kOk;
}

// kVersion1 is written as "1"; any other value is written as "2c".
std::string format_agent(const std::string& host, Version version) {
  return host + mapfile::kDelimiter +
         std::string(version == kVersion1 ? kVersion1Word : kVersion2cWord);
}

// The word must be followed by a comma and be exactly lower case, so "scale" alone or "Scale,..."
// is not such a line.
bool is_link_table_line(std::string_view line) {
  const std::string_view word = line.substr(0, line.find(mapfile::kDelimiter));
  return word.size() < line.size() && (word == kScaleWord || word == kAgentWord);
}

// A line without a comma, or with another word, is accepted and changes nothing. A repeated agent
// keeps its first place in the list and takes the later version.
Error add_table_line(std::string_view line, TableLines* lines) {
  const size_t comma = line.find(mapfile::kDelimiter);
  if (comma == std::string_view::npos) return kOk;
  const std::string_view word = line.substr(0, comma);
  const std::string_view text = line.substr(comma + 1);
  if (word == kScaleWord) {
    Scale scale;
    const Error error = parse_scale(text, &scale);
    if (error == kOk) lines->scale = scale;
    return error;
  }
  if (word == kAgentWord) {
    std::string host;
    Version version = kLibraryVersion;
    const Error error = parse_agent(text, &host, &version);
    if (error != kOk) return error;
    for (auto& agent : lines->agents) {
      if (agent.first == host) {
        agent.second = version;
        return kOk;
      }
    }
    lines->agents.emplace_back(host, version);
  }
  return kOk;
}

// An exact, case-sensitive match on the host text.
Version version_of(const TableLines& lines, const std::string& agent) {
  for (const auto& known : lines.agents) {
    if (known.first == agent) return known.second;
  }
  return kLibraryVersion;
}

// Gives an empty string for kOk and for codes outside the table, so callers can append the result
// without checking the error first.
std::string warning(std::string_view line, Error error) {
  if (error <= kOk || error >= kErrorCount) return std::string();
  return std::string(line) + " - " + kErrorMessages[error] + " - ignored\n";
}

}  // namespace link_line
