// Unit tests of the OID reader and the printable string form.
#include "viewer/snmpquery.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using oid_text::Oid;

// One table row: the OID text, the expected result code and, only when that code is kOidOk, the
// expected components.
struct OidCase {
  std::string text;
  int result;
  std::vector<uint32_t> parts;
};

// Builds count components, all 1; dotted(3) gives "1.1.1", so 62 parses and 63 reaches
// kOidTooLong.
std::string dotted(size_t count) {
  std::string text = "1";
  for (size_t i = 1; i < count; ++i) text += ".1";
  return text;
}

TEST(ParseOidText, Table) {
  const std::vector<uint32_t> sys_name = {1, 3, 6, 1, 2, 1, 1, 5, 0};
  // Empty, doubled, leading and trailing dots are skipped, a part without digits reads as 0, "-1"
  // and 4294967296 wrap to 32 bits, and 255 characters parse while 256 are refused.
  const std::vector<OidCase> cases = {
      {"1.3.6.1.2.1.1.5.0", oid_text::kOidOk, sys_name},
      {".1.3.6.1.2.1.1.5.0", oid_text::kOidOk, sys_name},
      {"1.3.6.1.2.1.1.5.0.", oid_text::kOidOk, sys_name},
      {"1..3", oid_text::kOidOk, {1, 3}},
      {"1.a.3", oid_text::kOidOk, {1, 0, 3}},
      {"1.-1", oid_text::kOidOk, {1, 4294967295u}},
      {"1.+5", oid_text::kOidOk, {1, 5}},
      {"1. 7x", oid_text::kOidOk, {1, 7}},
      {"4294967295", oid_text::kOidOk, {4294967295u}},
      {"4294967296", oid_text::kOidOk, {0}},
      {"", oid_text::kOidEmpty, {}},
      {"...", oid_text::kOidEmpty, {}},
      {dotted(62), oid_text::kOidOk, std::vector<uint32_t>(62, 1)},
      {dotted(63), oid_text::kOidTooLong, {}},
      {std::string(255, '1'), oid_text::kOidOk, {0}},
      {std::string(256, '1'), oid_text::kOidTextTooLong, {}},
  };
  for (const OidCase& c : cases) {
    Oid oid;
    int result = oid_text::parse_oid_text(c.text, &oid);
    EXPECT_EQ(c.result, result) << c.text;
    // On a failure only the result code is checked.
    if (result != oid_text::kOidOk) continue;
    std::vector<uint32_t> parts(oid.parts, oid.parts + oid.count);
    // A 255-digit number wraps; only its count matters here.
    if (c.text.size() == 255) {
      EXPECT_EQ(1u, oid.count);
      continue;
    }
    EXPECT_EQ(c.parts, parts) << c.text;
  }
}

// One row: the raw bytes, whether they count as printable, and the text expected when they do.
struct StringCase {
  std::string bytes;
  bool printable;
  std::string text;
};

TEST(FormatPrintableString, Table) {
  // Tab, CR, LF, VT and FF each become '.', quotes and backslash pass unchanged, 150 characters
  // cut to 99, while empty input, control bytes, DEL, non-ASCII bytes and NUL are not printable.
  const std::vector<StringCase> cases = {
      {"Home Page", true, "Home Page"},
      {"a\tb\r\nc", true, "a.b..c"},
      {"\v\f", true, ".."},
      {"say \"hi\" \\ ok", true, "say \"hi\" \\ ok"},
      {std::string(150, 'x'), true, std::string(99, 'x')},
      {"", false, ""},
      {"\x01", false, ""},
      {"A\x7f", false, ""},
      {"caf\xc3\xa9", false, ""},
      {std::string("A\0", 2), false, ""},
  };
  for (const StringCase& c : cases) {
    // The sentinel shows the text is left alone when the bytes are refused.
    std::string text = "untouched";
    bool printable = snmpquery::format_printable_string(c.bytes, &text);
    EXPECT_EQ(c.printable, printable) << c.bytes;
    EXPECT_EQ(c.printable ? c.text : "untouched", text) << c.bytes;
  }
}

TEST(PrepareSnmpEnvironment, ReplacesTheMibVariables) {
  // Both variables are set beforehand, so the ":" read back can only come from the call.
  setenv("MIBS", "ALL", 1);
  setenv("MIBDIRS", "/usr/share/snmp/mibs", 1);
  snmpquery::prepare_snmp_environment();
  EXPECT_STREQ(":", getenv("MIBS"));
  EXPECT_STREQ(":", getenv("MIBDIRS"));
}

}  // namespace
