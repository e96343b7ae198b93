// Fuzz target: the OID text reader.  The input goes through it twice: as an
// OID text of its own, and as the text of an SNMP test line, whose OID the
// viewer hands to the reader when it decides whether a request may be sent.
// The reader is checked against a plain restatement of its rule: pieces
// between full stops, empty ones skipped, each read as strtoul would.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "descriptors.h"
#include "mapfile/map_file.h"
#include "viewer/evaluation.h"
#include "viewer/snmpquery.h"

namespace {

// The number a piece gives: white space, one sign, digits, modulo 2^32.
uint32_t piece_number(std::string_view piece) {
  size_t i = 0;
  while (i < piece.size() && isspace(static_cast<unsigned char>(piece[i]))) ++i;
  bool negative = i < piece.size() && piece[i] == '-';
  if (i < piece.size() && (piece[i] == '-' || piece[i] == '+')) ++i;
  uint64_t number = 0;
  for (; i < piece.size() && isdigit(static_cast<unsigned char>(piece[i])); ++i) {
    number = (number * 10 + static_cast<uint64_t>(piece[i] - '0')) & 0xffffffffu;
  }
  uint32_t n = static_cast<uint32_t>(number);
  return negative ? 0u - n : n;
}

// Checks parse_oid_text() on |text| against the rule.
void check_oid_text(std::string_view text) {
  oid_text::Oid oid;
  const int result = oid_text::parse_oid_text(text, &oid);
  if (text.size() > oid_text::kMaxOidTextLength) {
    if (result != oid_text::kOidTextTooLong) std::abort();
    return;
  }
  size_t count = 0;
  size_t start = 0;
  while (start <= text.size()) {
    size_t stop = text.find('.', start);
    if (stop == std::string_view::npos) stop = text.size();
    std::string_view piece = text.substr(start, stop - start);
    start = stop + 1;
    if (piece.empty()) continue;
    if (count == oid_text::kMaxOidLength) {
      if (result != oid_text::kOidTooLong) std::abort();
      return;
    }
    if (result == oid_text::kOidOk && oid.parts[count] != piece_number(piece)) {
      std::abort();
    }
    ++count;
  }
  if (count == 0 && result != oid_text::kOidEmpty) std::abort();
  if (count > 0 && (result != oid_text::kOidOk || oid.count != count)) {
    std::abort();
  }
}

int run_input(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_oid_text(text);

  // As the OID of an SNMP test line: a request is made only for an OID
  // that the reader accepts whole.
  mapfile::SnmpTest test;
  mapfile::parse_snmp_test(text, &test);
  oid_text::Oid oid;
  const bool sendable = evaluation::sendable_oid(test, &oid);
  if (sendable && (!test.has_oid || oid.count == 0 ||
                   oid.count > oid_text::kMaxOidLength)) {
    std::abort();
  }
  if (test.has_oid) check_oid_text(test.oid);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return descriptors::run_checked(run_input, data, size);
}
