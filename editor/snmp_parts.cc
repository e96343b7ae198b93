#include "editor/snmp_parts.h"

#include <vector>

#include "common/str.h"

namespace snmp_parts {

namespace {

// Operators that may follow a number, tried in this order so that "<="
// and ">=" are read as one operator.
constexpr std::string_view kNumberOperators[] = {"=", "<=", "<", ">=", ">",
                                                  "!="};
// Operators that may follow a string.
constexpr std::string_view kStringOperators[] = {"eq", "neq"};
// What a double quote of a string value is written as.
constexpr std::string_view kEscapedQuote = "\\\"";

bool is_number_character(char c) {
  return str::is_digit(c) || str::is_ascii_letter(c) || c == '.';
}

void skip_blanks(std::string_view text, size_t* in) {
  while (*in < text.size() && text[*in] == ' ') ++*in;
}

// Reads the value at |*in| of the tests field |text| (blanks skipped
// before it) and sets |kind|.  Returns false when no value in the grammar
// stands there: an unclosed string or an empty number.
bool read_covered_value(std::string_view text, size_t* in, ValueKind* kind) {
  skip_blanks(text, in);
  if (*in < text.size() && text[*in] == '"') {
    *kind = kString;
    for (++*in; *in < text.size(); ++*in) {
      if (text[*in] != '"') continue;
      if (*in + 1 < text.size() && text[*in + 1] == '"') {
        ++*in;
        continue;
      }
      ++*in;
      return true;
    }
    return false;
  }
  *kind = kNumber;
  if (*in < text.size() && text[*in] == '-') ++*in;
  const size_t run = *in;
  while (*in < text.size() && is_number_character(text[*in])) ++*in;
  return *in > run;
}

// Reads the operator of a |kind| value at |*in|; false when none stands
// there.
bool read_covered_operator(std::string_view text, size_t* in, ValueKind kind) {
  skip_blanks(text, in);
  const std::string_view rest = text.substr(*in);
  if (kind == kString) {
    for (std::string_view op : kStringOperators) {
      if (str::starts_with(rest, op)) {
        *in += op.size();
        return true;
      }
    }
    return false;
  }
  for (std::string_view op : kNumberOperators) {
    if (str::starts_with(rest, op)) {
      *in += op.size();
      return true;
    }
  }
  return false;
}

}  // namespace

bool covered(std::string_view value) {
  const size_t comma = value.find(',');
  if (comma == std::string_view::npos) return true;
  size_t in = comma + 1;
  for (;;) {
    skip_blanks(value, &in);
    if (in >= value.size() || value[in] == ',') return true;
    ValueKind kind = kNumber;
    if (!read_covered_value(value, &in, &kind)) return false;
    const size_t after_value = in;
    skip_blanks(value, &in);
    // A number with nothing after it but blanks is the OID, and ends the
    // field.
    if (kind == kNumber && (in >= value.size() || value[in] == ',')) return true;
    in = after_value;
    if (!read_covered_operator(value, &in, kind)) return false;
  }
}

ValueKind copy_test_value(std::string_view text, size_t* in, std::string* out) {
  skip_blanks(text, in);
  const size_t start = out->size();
  ValueKind kind = kNumber;
  if (*in < text.size() && text[*in] == '"') {
    kind = kString;
    out->append(kEscapedQuote);
    ++*in;
    while (*in < text.size()) {
      const char c = text[(*in)++];
      if (c != '"') {
        out->push_back(c);
        continue;
      }
      out->append(kEscapedQuote);
      // A doubled double quote stands for one and does not end the value.
      if (*in < text.size() && text[*in] == '"') {
        out->append(kEscapedQuote);
        ++*in;
        continue;
      }
      break;
    }
  } else {
    if (*in < text.size() && text[*in] == '-') out->push_back(text[(*in)++]);
    while (*in < text.size() && is_number_character(text[*in])) {
      out->push_back(text[(*in)++]);
    }
  }
  skip_blanks(text, in);
  // The last value of the tests field is the OID: it stands as a part of
  // its own, so the blank after the preceding operator ends the condition.
  const bool last = *in >= text.size() || text[*in] == ',';
  if (last && start > 0) (*out)[start - 1] = kPartEnd;
  return kind;
}

void copy_test_operator(std::string_view text, size_t* in, ValueKind kind,
                        std::string* out) {
  skip_blanks(text, in);
  bool matched = false;
  const std::string_view rest = text.substr(*in);
  if (kind == kString) {
    for (std::string_view op : kStringOperators) {
      if (str::starts_with(rest, op)) {
        out->append(op);
        *in += op.size();
        matched = true;
        break;
      }
    }
  } else {
    for (std::string_view op : kNumberOperators) {
      if (str::starts_with(rest, op)) {
        out->append(op);
        *in += op.size();
        matched = true;
        break;
      }
    }
  }
  skip_blanks(text, in);
  out->push_back(matched ? ' ' : kPartEnd);
}

// A value outside the grammar (covered()) is kept whole as the link part:
// split, it would come back from the page script as another line.  A
// covered value is tokenized item by item (texts closed by kPartEnd), then
// pass and fail are taken.  The parts always stand in the same places:
// link, condition, OID, pass, fail; a tests field with only the OID or only
// test items gets an empty condition or OID.  So the page script posts
// link "," condition and OID run together "," pass "," fail and gets the
// line back, and the forms show each part under its own label.  The
// tokenizer still stops at a character that begins no item, and joins
// surplus texts into the condition, so that it can never loop or drop text
// whatever it is given.
void split_test(std::string_view raw_value, TestParts* parts) {
  for (std::string& part : parts->part) part.clear();
  // A NUL in a hand-edited line would otherwise pose as a part end.
  std::string value(raw_value);
  for (char& c : value) {
    if (c == kPartEnd) c = ' ';
  }
  const size_t comma = value.find(',');
  if (!covered(value)) {
    // Split, it would come back as another line: kept as written.
    parts->part[0] = value;
    return;
  }
  parts->part[0] = value.substr(0, comma);
  if (comma == std::string::npos) return;
  std::string tests;
  size_t in = comma + 1;
  while (in < value.size() && value[in] != ',') {
    size_t first = in;
    skip_blanks(value, &first);
    const size_t written = tests.size();
    const ValueKind kind = copy_test_value(value, &in, &tests);
    copy_test_operator(value, &in, kind, &tests);
    const bool stuck = first < value.size() && value[first] != ',';
    if (stuck && in == first) {
      tests.resize(written);
      const size_t next = value.find(',', in);
      in = next == std::string::npos ? value.size() : next;
    }
  }
  std::vector<std::string> texts;
  size_t begin = 0;
  while (begin < tests.size()) {
    size_t end = tests.find(kPartEnd, begin);
    if (end == std::string::npos) end = tests.size();
    texts.push_back(tests.substr(begin, end - begin));
    begin = end + 1;
  }
  if (texts.size() == 1) {
    // An operator at the end means test items without an OID.
    const bool items_only = tests.back() == ' ';
    parts->part[items_only ? 1 : 2] = texts[0];
  } else if (texts.size() >= 2) {
    for (size_t i = 0; i + 1 < texts.size(); ++i) {
      if (i > 0) parts->part[1] += ' ';
      parts->part[1] += texts[i];
    }
    parts->part[2] = texts.back();
  }
  if (in < value.size()) {
    const std::string_view rest = std::string_view(value).substr(in + 1);
    const size_t pass_end = rest.find(',');
    parts->part[3] = std::string(rest.substr(0, pass_end));
    if (pass_end != std::string_view::npos) {
      parts->part[4] = std::string(rest.substr(pass_end + 1));
    }
  }
}

}  // namespace snmp_parts
