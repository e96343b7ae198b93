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

// The five parts; parts beyond the tokenizer's output are empty.  A value
// outside the editor's grammar (covered()) is kept whole as the first part,
// the others empty, so that the page script posts it back as written.
struct TestParts {
  std::string part[kPartCount];
};

// True when the value of an SNMP test line is in the grammar that the
// editor splits into parts and the page script composes back:
// link ["," tests ["," pass ["," fail]]], where the tests field is blanks,
// then items (a value, blanks, its operator, blanks), then at most one
// number as the OID, then blanks.  A value is a double-quoted string
// ("" inside for one quote), closed before the field ends, or a number: an
// optional "-" and a run of digits, letters and full stops, not empty.  A
// string takes "eq" or "neq", a number "=", "<=", "<", ">=", ">" or "!=".
// map_grammar.js testCovered() is the same grammar; the two must agree.
bool covered(std::string_view value);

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

// Splits the value of an SNMP test line into its five parts; a value that
// is not covered() is kept whole as the first part.
void split_test(std::string_view value, TestParts* parts);

}  // namespace snmp_parts

#endif  // KORVADEX_EDITOR_SNMP_PARTS_H_
