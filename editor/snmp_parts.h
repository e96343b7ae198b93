// The editor's text form of an SNMP test: the value of an SNMP test line
// (link "," tests "," pass "," fail) split into five display parts.  The
// editor never evaluates a test; it only shows it in its forms and script
// data and lets the page script post it back in the map file's grammar.
#ifndef KORVADEX_EDITOR_SNMP_PARTS_H_
#define KORVADEX_EDITOR_SNMP_PARTS_H_

#include <string>
#include <string_view>

namespace snmp_parts {

// Number of parts an SNMP test is shown as: link, condition, OID, pass, fail.
constexpr int kPartCount = 5;

// A part end in the tokenizer's output; the parts are laid one after the
// other, each closed by this character.
constexpr char kPartEnd = '\0';

// Kinds of test value; the kind selects the operators that may follow.
enum ValueKind { kNumber = 0, kString = 1 };

// The five parts; parts beyond the tokenizer's output are empty.
struct TestParts {
  std::string part[kPartCount];
};

// Copies one test value from |text| at |*in| to |out|, advancing |*in|.
// A string (double-quoted) is written with every double quote preceded by a
// backslash, so it can stand inside a script string; a number is an
// optional "-" and a run of digits, letters and full stops.  When the value
// is the last of the tests field (a comma or the end of the text follows),
// the blank written before it becomes a part end, so it stands as a part of
// its own.  Returns the kind of the value.
ValueKind copy_test_value(std::string_view text, size_t* in, std::string* out);

// Copies the operator at |*in| (after a number "=", "<=", "<", ">=", ">",
// "!="; after a string "eq", "neq") followed by a blank, or writes a part
// end when none matches.
void copy_test_operator(std::string_view text, size_t* in, ValueKind kind,
                        std::string* out);

// Splits the value of an SNMP test line into its five parts.
void split_test(std::string_view value, TestParts* parts);

}  // namespace snmp_parts

#endif  // KORVADEX_EDITOR_SNMP_PARTS_H_
