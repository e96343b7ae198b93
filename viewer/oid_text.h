// OID texts of SNMP tests read into the sub-identifiers a request carries.
// Pure functions: nothing here touches the network or the SNMP library.
#ifndef KORVADEX_VIEWER_OID_TEXT_H_
#define KORVADEX_VIEWER_OID_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace oid_text {

// An OID text longer than this is refused (a 256-byte buffer originally).
constexpr size_t kMaxOidTextLength = 255;
// An OID with more sub-identifiers than this is refused.
constexpr size_t kMaxOidLength = 62;

// Results of parse_oid_text(); a refused OID must never be sent.
enum OidResult {
  kOidOk = 0,
  kOidEmpty = 1,        // no sub-identifier at all
  kOidTextTooLong = 2,  // text over kMaxOidTextLength characters
  kOidTooLong = 3,      // over kMaxOidLength sub-identifiers
};

// An OID as the request carries it.
struct Oid {
  uint32_t parts[kMaxOidLength] = {};
  size_t count = 0;
};

// Reads a dotted decimal OID text into |oid| (empty pieces skipped, each
// other piece read as a number modulo 2^32, so "-1" gives 4294967295).
// |oid| is usable only on kOidOk.
OidResult parse_oid_text(std::string_view text, Oid* oid);

}  // namespace oid_text

#endif  // KORVADEX_VIEWER_OID_TEXT_H_
