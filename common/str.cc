#include "common/str.h"

#include <cstdarg>
#include <cstdio>

namespace str {

namespace {

// Most formatted texts (numbers, styles, stored entries) fit in this much,
// so they are formatted once on the stack; only longer ones twice.
constexpr size_t kShortFormat = 256;

}  // namespace

std::string format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  char shortened[kShortFormat];
  const int length = std::vsnprintf(shortened, sizeof shortened, format, args);
  va_end(args);
  std::string out;
  if (length > 0 && static_cast<size_t>(length) < sizeof shortened) {
    out.assign(shortened, static_cast<size_t>(length));
  } else if (length > 0) {
    out.resize(static_cast<size_t>(length) + 1);
    std::vsnprintf(&out[0], out.size(), format, again);
    out.resize(static_cast<size_t>(length));
  }
  va_end(again);
  return out;
}

}  // namespace str
