#include "common/words.h"

#include <cstdlib>

namespace words {

namespace {

// Marks no separator: a value no byte has.
constexpr int kNoSeparator = -1;

// The value of a hexadecimal digit in either case, or -1.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The one decoding loop of url_decode_split() and url_decode().
std::vector<std::string> decode(std::string_view raw, int separator,
                                BadPercent rule) {
  std::vector<std::string> pieces(1);
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (static_cast<unsigned char>(c) == separator) {
      pieces.emplace_back();
      continue;
    }
    if (c == '%' && raw.size() - i > 2) {
      int high = hex_value(raw[i + 1]);
      int low = hex_value(raw[i + 2]);
      if (rule == kBadDigitIsZero) {
        // Both bytes are consumed whatever they are, even a separator.
        c = static_cast<char>((high < 0 ? 0 : high) * 16 + (low < 0 ? 0 : low));
        i += 2;
      } else if (high >= 0 && low >= 0) {
        c = static_cast<char>(high * 16 + low);
        i += 2;
      }
    } else if (c == '+') {
      c = ' ';
    }
    pieces.back().push_back(c);
  }
  return pieces;
}

}  // namespace

std::vector<std::string> url_decode_split(std::string_view raw, char separator,
                                          BadPercent rule) {
  return decode(raw, static_cast<unsigned char>(separator), rule);
}

std::string url_decode(std::string_view raw, BadPercent rule) {
  return decode(raw, kNoSeparator, rule).front();
}

bool under_web_server() { return std::getenv(kQueryStringVariable) != nullptr; }

std::vector<std::string> request_words(int argc, char** argv) {
  std::vector<std::string> words;
  const char* query = std::getenv(kQueryStringVariable);
  if (query == nullptr) {
    for (int i = 1; i < argc; ++i) words.push_back(argv[i]);
    return words;
  }
  // A query with "=" is a form, not words; an empty one has no words.
  std::string_view text(query);
  if (text.empty() || text.find('=') != std::string_view::npos) return words;
  return url_decode_split(text, '+', kKeepBadPercent);
}

}  // namespace words
