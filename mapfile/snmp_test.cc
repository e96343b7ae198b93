#include "mapfile/snmp_test.h"

#include "common/str.h"

namespace mapfile {

namespace {

// The field delimiter (as in every map file line).
constexpr char kDelimiter = ',';
// The only blank of the tests field.
constexpr char kBlank = ' ';
// Quotes a string value of the tests field; doubled inside it.
constexpr char kQuote = '"';
// The sign a number value may begin with.
constexpr char kMinus = '-';

// An operator text and its code.
struct OperatorText {
  std::string_view text;
  Operator code;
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

// The characters a number value of the tests field is made of.
bool is_number_char(char c) {
  return str::is_digit(c) || str::is_ascii_letter(c) || c == '.';
}

// The first position at or after |pos| that is not a blank.
size_t skip_blanks(std::string_view line, size_t pos) {
  while (pos < line.size() && line[pos] == kBlank) ++pos;
  return pos;
}

// Reads the quoted string whose opening quote stands at |pos| into |value|
// (when given): a doubled quote stands for one, a missing closing quote
// lets the string run to the end.  Returns the position after it.
size_t read_quoted(std::string_view line, size_t pos, std::string* value) {
  ++pos;
  while (pos < line.size()) {
    if (line[pos] == kQuote) {
      if (pos + 1 < line.size() && line[pos + 1] == kQuote) {
        if (value) value->push_back(kQuote);
        pos += 2;
        continue;
      }
      return pos + 1;
    }
    if (value) value->push_back(line[pos]);
    ++pos;
  }
  return pos;
}

// The position of the first comma at or after |pos| that stands outside
// quoted strings, or the end of |line|.
size_t find_field_end(std::string_view line, size_t pos) {
  while (pos < line.size() && line[pos] != kDelimiter) {
    if (line[pos] == kQuote) {
      pos = read_quoted(line, pos, nullptr);
    } else {
      ++pos;
    }
  }
  return pos;
}

// Takes the first operator of |ops| that |line| begins at |pos| with; returns
// its code and moves |pos| past it, or returns kOpNone and leaves |pos|.
template <size_t N>
Operator read_operator(std::string_view line, const OperatorText (&ops)[N],
                       size_t* pos) {
  std::string_view rest = line.substr(*pos);
  for (const OperatorText& op : ops) {
    if (str::starts_with(rest, op.text)) {
      *pos += op.text.size();
      return op.code;
    }
  }
  return kOpNone;
}

}  // namespace

std::string_view operator_text(Operator op) {
  for (const OperatorText& entry : kNumberOperators) {
    if (entry.code == op) return entry.text;
  }
  for (const OperatorText& entry : kStringOperators) {
    if (entry.code == op) return entry.text;
  }
  return std::string_view();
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
void parse_snmp_test(std::string_view line, SnmpTest* test) {
  *test = SnmpTest();
  size_t link_end = line.find(kDelimiter);
  test->link = std::string(line.substr(0, link_end));
  if (link_end == std::string_view::npos) return;

  size_t pos = link_end + 1;
  while (pos < line.size() && line[pos] != kDelimiter) {
    TestItem item;
    size_t start = skip_blanks(line, pos);
    size_t end = start;
    bool is_string = end < line.size() && line[end] == kQuote;
    if (is_string) {
      end = read_quoted(line, end, &item.value);
    } else {
      if (end < line.size() && line[end] == kMinus) ++end;
      while (end < line.size() && is_number_char(line[end])) ++end;
      item.value = std::string(line.substr(start, end - start));
    }
    end = skip_blanks(line, end);
    item.op = is_string ? read_operator(line, kStringOperators, &end)
                        : read_operator(line, kNumberOperators, &end);
    end = skip_blanks(line, end);
    if (item.op == kOpNone) {
      if (is_string || !item.value.empty()) {
        test->oid = std::move(item.value);
        test->has_oid = true;
      }
      pos = find_field_end(line, end);
      break;
    }
    // An operator was read, so the loop has moved on.
    test->items.push_back(std::move(item));
    pos = end;
  }
  if (pos >= line.size()) return;

  std::string_view rest = line.substr(pos + 1);
  size_t comma = rest.find(kDelimiter);
  test->pass = std::string(rest.substr(0, comma));
  if (comma != std::string_view::npos) test->fail = std::string(rest.substr(comma + 1));
}

}  // namespace mapfile
