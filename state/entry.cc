/*
 * Writes answers and counter samples as short tagged text and reads them back strictly.
 * encode_answer writes the tag, status, type, time and a length-prefixed value. decode_answer
 * checks each field with read_number and read_blank, and requires the value to have exactly the
 * given length. encode_samples writes a count and then one or two samples through append_sample;
 * decode_samples reads them back with read_sample and refuses any text left over. Each decoder
 * writes its output only after every check has passed.
 */
#include "state/entry.h"

#include "common/str.h"

namespace entry {

namespace {

// Reads the decimal number at |*pos| of |text| (at most |digits| digits)
// into |out| and moves past it.  Only the form the encoder writes is read:
// a leading zero is refused, so each entry has one spelling.
bool read_number(std::string_view text, size_t* pos, size_t digits, uint64_t* out) {
  size_t i = *pos;
  // A lone "0" is accepted, because the next character is a blank or the end, but "07" is refused.
  if (i + 1 < text.size() && text[i] == '0' && str::is_digit(text[i + 1])) return false;
  uint64_t n = 0;
  while (i < text.size() && str::is_digit(text[i]) && i - *pos < digits) {
    n = n * 10 + static_cast<uint64_t>(text[i] - '0');
    ++i;
  }
  // A digit still waiting after |digits| were read means the number is too long: with |digits| 1,
  // "12" stops after the 1, sees the 2 and fails.
  if (i == *pos || (i < text.size() && str::is_digit(text[i]))) return false;
  *out = n;
  *pos = i;
  return true;
}

bool read_blank(std::string_view text, size_t* pos) {
  if (*pos >= text.size() || text[*pos] != ' ') return false;
  ++*pos;
  return true;
}

// A Counter64 has 20 digits at most.
constexpr size_t kValueDigits = 20;

bool read_value(std::string_view text, size_t* pos, uint64_t* out) {
  size_t i = *pos;
  if (i + 1 < text.size() && text[i] == '0' && str::is_digit(text[i + 1])) return false;
  uint64_t n = 0;
  while (i < text.size() && str::is_digit(text[i])) {
    const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
    // This refuses a 21st digit and any digit that would carry past UINT64_MAX.
    // "18446744073709551615" is read, but in "18446744073709551616" the last step has n
    // 1844674407370955161, which is above (UINT64_MAX - 6) / 10 = 1844674407370955160.
    if (i - *pos >= kValueDigits || n > (UINT64_MAX - digit) / 10) return false;
    n = n * 10 + digit;
    ++i;
  }
  if (i == *pos) return false;
  *out = n;
  *pos = i;
  return true;
}

// |seconds| in whole milliseconds, rounded half away from zero (as
// llround() would, without libm, which the viewer does not otherwise load).
long long rounded_ms(double seconds) {
  const double ms = seconds * 1000;
  // The cast truncates toward zero, so moving half a unit outward first rounds the value: 1234.6
  // ms gives 1235.1 and then 1235, and -1234.6 gives -1235.1 and then -1235.
  return static_cast<long long>(ms >= 0 ? ms + 0.5 : ms - 0.5);
}

// The fields go out in the order read_sample expects, each after a blank, with has_uptime written
// as 0 or 1.
void append_sample(const counters::Sample& s, std::string* out) {
  *out += str::format(" %llu %d %d %u %lld", static_cast<unsigned long long>(s.value),
                      static_cast<int>(s.kind), s.has_uptime ? 1 : 0, s.uptime_ticks,
                      rounded_ms(s.time));
}

bool read_sample(std::string_view text, size_t* pos, counters::Sample* s) {
  uint64_t value, kind, has_uptime, ticks, time_ms;
  // Each number is range-checked right after it is read, and the || chain stops at the first
  // failure: kind must be a counters::Kind (0 to 2) and ticks must fit the uint32_t field.
  if (!read_blank(text, pos) || !read_value(text, pos, &value) ||
      !read_blank(text, pos) || !read_number(text, pos, 1, &kind) || kind > 2 ||
      !read_blank(text, pos) || !read_number(text, pos, 1, &has_uptime) ||
      has_uptime > 1 || !read_blank(text, pos) ||
      !read_number(text, pos, 10, &ticks) || ticks > UINT32_MAX ||
      !read_blank(text, pos) || !read_number(text, pos, kMaxSampleTimeDigits, &time_ms)) {
    return false;
  }
  s->value = value;
  s->kind = static_cast<counters::Kind>(kind);
  s->has_uptime = has_uptime == 1;
  s->uptime_ticks = static_cast<uint32_t>(ticks);
  s->time = static_cast<double>(time_ms) / 1000;
  return true;
}

}  // namespace

std::string encode_answer(const Answer& answer) {
  // The length is taken after truncation, so decode_answer, which refuses values over
  // kMaxValueLength, reads back exactly what was written.
  const std::string value = answer.value.substr(0, kMaxValueLength);
  // The tag is a string_view with no terminating null, so it is printed with an explicit length.
  return str::format("%.*s%d %d %lld %zu:", static_cast<int>(kAnswerTag.size()),
                     kAnswerTag.data(), answer.status, answer.type,
                     static_cast<long long>(answer.time_ms), value.size()) +
         value;
}

bool decode_answer(std::string_view text, Answer* answer) {
  if (!str::starts_with(text, kAnswerTag)) return false;
  size_t pos = kAnswerTag.size();
  uint64_t status, type, time_ms, length;
  // pos is checked against the end before text[pos] is read. Requiring the remaining size to equal
  // |length| also means nothing can follow the value.
  if (!read_number(text, &pos, 1, &status) || !read_blank(text, &pos) ||
      !read_number(text, &pos, 3, &type) || type > 255 || !read_blank(text, &pos) ||
      !read_number(text, &pos, kMaxDigits, &time_ms) || !read_blank(text, &pos) ||
      !read_number(text, &pos, 3, &length) || length > kMaxValueLength ||
      pos >= text.size() || text[pos] != ':' || text.size() - pos - 1 != length) {
    return false;
  }
  answer->status = static_cast<int>(status);
  answer->type = static_cast<int>(type);
  answer->time_ms = static_cast<int64_t>(time_ms);
  answer->value = std::string(text.substr(pos + 1));
  return true;
}

std::string encode_samples(const Samples& samples) {
  std::string out(kSamplesTag);
  out += samples.has_older ? "2" : "1";
  if (samples.has_older) append_sample(samples.older, &out);
  append_sample(samples.newer, &out);
  return out;
}

bool decode_samples(std::string_view text, Samples* samples) {
  if (!str::starts_with(text, kSamplesTag)) return false;
  size_t pos = kSamplesTag.size();
  uint64_t count;
  if (!read_number(text, &pos, 1, &count) || count < 1 || count > 2) return false;
  Samples out;
  out.has_older = count == 2;
  if (out.has_older && !read_sample(text, &pos, &out.older)) return false;
  // Text left after the last sample makes the whole entry invalid.
  if (!read_sample(text, &pos, &out.newer) || pos != text.size()) return false;
  *samples = out;
  return true;
}

}  // namespace entry
