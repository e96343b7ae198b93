// Small text helpers every module uses: prefix tests, ASCII character
// classes that no locale changes, and printf-style formatting into a string.
#ifndef KORVADEX_COMMON_STR_H_
#define KORVADEX_COMMON_STR_H_

#include <string>
#include <string_view>

namespace str {

// True when |text| begins with |prefix|.
inline bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Decimal digits only, whatever the locale.
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A to Z in either case, whatever the locale.
inline bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// White space as isspace() knows it in the C locale.
inline bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

// printf-style formatting into a string of any length.
std::string format(const char* format, ...)
    __attribute__((format(printf, 1, 2)));

}  // namespace str

#endif  // KORVADEX_COMMON_STR_H_
