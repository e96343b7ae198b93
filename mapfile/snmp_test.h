// The SNMP test grammar: the text of an SNMP test line after "snmp" N ","
// (link "," tests "," pass "," fail), read into a test record whose items
// the viewer checks against an agent's answer.
#ifndef KORVADEX_MAPFILE_SNMP_TEST_H_
#define KORVADEX_MAPFILE_SNMP_TEST_H_

#include <string>
#include <string_view>
#include <vector>

namespace mapfile {

// Operator codes of SNMP test items; kOpNone marks the OID item.
enum Operator {
  kOpNone = 0,
  kOpEqual = 1,          // "="
  kOpLessEqual = 2,      // "<="
  kOpLess = 3,           // "<"
  kOpGreaterEqual = 4,   // ">="
  kOpGreater = 5,        // ">"
  kOpNotEqual = 6,       // "!="
  kOpStringEqual = 7,    // "eq"
  kOpStringNotEqual = 8, // "neq"
};

// One test item: constant value and operator.
struct TestItem {
  std::string value;
  Operator op = kOpNone;
};

// A parsed SNMP test line.
struct SnmpTest {
  std::string link;
  std::vector<TestItem> items;  // the items before the OID
  std::string oid;              // empty when no item lacks an operator
  bool has_oid = false;         // an item without operator was found
  std::string pass;
  std::string fail;
};

// The text of operator |op| as a test line writes it ("<", "eq"); empty
// for kOpNone.
std::string_view operator_text(Operator op);

// Parses the text after "snmp" N "," into |test|.
void parse_snmp_test(std::string_view text, SnmpTest* test);

}  // namespace mapfile

#endif  // KORVADEX_MAPFILE_SNMP_TEST_H_
