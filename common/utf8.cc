#include "common/utf8.h"

namespace utf8 {

namespace {

// The lowest byte that is no character of its own.
constexpr unsigned char kFirstHighByte = 0x80;
// The UTF-8 form of the private-use characters: 0xEF, then 0x9E or 0x9F,
// then a continuation byte.
constexpr unsigned char kPrivateLead = 0xEF;
constexpr unsigned char kPrivateSecondLow = 0x9E;
constexpr unsigned char kPrivateSecondHigh = 0x9F;

// What the bytes from |at| of |text| start: the length of a whole,
// well-formed character (1 to 4), 0 when the byte at |at| starts none,
// or -1 when |text| ends within a character that is well-formed so far.
int character_length(std::string_view text, size_t at) {
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  if (lead < kFirstHighByte) return 1;
  // The length a lead byte starts, and the range its second byte must lie
  // in (RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF).
  int length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  for (int i = 1; i < length; ++i) {
    if (at + i >= text.size()) return -1;
    const unsigned char c = static_cast<unsigned char>(text[at + i]);
    if (c < low || c > high) return 0;
    low = 0x80;
    high = 0xBF;
  }
  return length;
}

// True when the whole character at |at| of |text| is one that stands for
// a byte (kByteBase + 0x80 to kByteBase + 0xFF).
bool is_byte_character(std::string_view text, size_t at) {
  const unsigned char second = static_cast<unsigned char>(text[at + 1]);
  return static_cast<unsigned char>(text[at]) == kPrivateLead &&
         (second == kPrivateSecondLow || second == kPrivateSecondHigh);
}

// Appends the private-use character of byte |byte| (0x80 to 0xFF).
void append_byte_character(unsigned char byte, std::string* out) {
  const unsigned code = kByteBase + byte;
  out->push_back(static_cast<char>(0xE0 | (code >> 12)));
  out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
  out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
}

}  // namespace

std::string bytes_as_characters(std::string_view text, std::string* pending) {
  std::string joined;
  if (pending != nullptr && !pending->empty()) {
    joined = *pending + std::string(text);
    pending->clear();
    text = joined;
  }
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  while (at < text.size()) {
    int length = character_length(text, at);
    if (length < 0 && pending != nullptr) {
      pending->assign(text.substr(at));
      break;
    }
    // A map's own character of the range the bytes stand in goes out as
    // its bytes' characters, so that it too comes back as itself.
    if (length == 3 && is_byte_character(text, at)) length = -3;
    if (length <= 0) {
      const size_t count = length == -3 ? 3 : 1;
      for (size_t i = 0; i < count; ++i) {
        append_byte_character(static_cast<unsigned char>(text[at + i]), &out);
      }
      at += count;
      continue;
    }
    out.append(text.substr(at, static_cast<size_t>(length)));
    at += static_cast<size_t>(length);
  }
  return out;
}

std::string restore_bytes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size(); ++at) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c == kPrivateLead && at + 2 < text.size()) {
      const unsigned char second = static_cast<unsigned char>(text[at + 1]);
      const unsigned char third = static_cast<unsigned char>(text[at + 2]);
      if ((second == kPrivateSecondLow || second == kPrivateSecondHigh) &&
          third >= 0x80 && third <= 0xBF) {
        const unsigned code = ((c & 0x0Fu) << 12) | ((second & 0x3Fu) << 6) | (third & 0x3Fu);
        out.push_back(static_cast<char>(code - kByteBase));
        at += 2;
        continue;
      }
    }
    out.push_back(static_cast<char>(c));
  }
  return out;
}

size_t cut_length(std::string_view text, size_t most) {
  if (text.size() <= most) return text.size();
  // A character is at most four bytes: its lead lies at most three back.
  for (size_t back = 1; back <= 3 && back <= most; ++back) {
    const int length = character_length(text, most - back);
    if (length > static_cast<int>(back)) return most - back;
  }
  return most;
}

}  // namespace utf8
