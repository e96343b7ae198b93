#include "viewer/oid_text.h"

#include "common/str.h"

namespace oid_text {

OidResult parse_oid_text(std::string_view text, Oid* oid) {
  oid->count = 0;
  if (text.size() > kMaxOidTextLength) return kOidTextTooLong;
  size_t start = 0;
  while (start <= text.size()) {
    size_t stop = text.find('.', start);
    if (stop == std::string_view::npos) stop = text.size();
    std::string_view piece = text.substr(start, stop - start);
    start = stop + 1;
    if (piece.empty()) continue;
    if (oid->count == kMaxOidLength) return kOidTooLong;
    // As strtoul reads it: white space, one sign, then digits; the result
    // wraps into 32 bits, so a minus sign gives the two's complement.
    size_t i = 0;
    while (i < piece.size() && str::is_space(piece[i])) ++i;
    bool negative = false;
    if (i < piece.size() && (piece[i] == '+' || piece[i] == '-')) {
      negative = piece[i] == '-';
      ++i;
    }
    uint32_t number = 0;
    while (i < piece.size() && str::is_digit(piece[i])) {
      number = number * 10u + static_cast<uint32_t>(piece[i] - '0');
      ++i;
    }
    oid->parts[oid->count++] = negative ? 0u - number : number;
  }
  return oid->count == 0 ? kOidEmpty : kOidOk;
}

}  // namespace oid_text
