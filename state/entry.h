// The stored entries of shared answers, as text: an answer (what one GET of
// one question gave, and when) and the two latest samples of a counter.
// Whatever the store gives back is decoded strictly: an entry another
// version wrote, a damaged one or a stranger's value in a shared Redis is
// refused (and then asked live), never trusted.  Pure functions.
#ifndef KORVADEX_STATE_ENTRY_H_
#define KORVADEX_STATE_ENTRY_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "state/counters.h"

namespace entry {

// The first word of each kind of entry, with its version.
constexpr std::string_view kAnswerTag = "a1 ";
constexpr std::string_view kSamplesTag = "r1 ";
// A stored value text is at most this long (the query's own bound).
constexpr size_t kMaxValueLength = 99;
// Decoded numbers have at most this many digits (int64 without overflow).
constexpr size_t kMaxDigits = 18;
// A sample's time has at most this many digits of milliseconds (until the
// year 2286): within it the time survives its trip through seconds held in
// a double exactly, so a sample reads back as it was written.
constexpr size_t kMaxSampleTimeDigits = 13;

// One question's answer.
struct Answer {
  int status = 0;       // the query's status code (0 answered)
  int type = 0;         // the value's ASN.1 type byte, 0 when none; for a
                        // failed answer, the asker's code of why
  int64_t time_ms = 0;  // when the answer came
  std::string value;    // its value text
};

// "a1 STATUS TYPE TIME LENGTH:VALUE"
std::string encode_answer(const Answer& answer);
// False (|answer| untouched) unless |text| is an answer entry exactly:
// numbers in range (status 0 to 9, type 0 to 255, time not negative), the
// value of the length given, at most kMaxValueLength, nothing after it.
bool decode_answer(std::string_view text, Answer* answer);

// The two latest samples of a counter; |has_older| false when only one.
struct Samples {
  bool has_older = false;
  counters::Sample older;
  counters::Sample newer;
};

// "r1 N" and N (1 or 2) samples " VALUE KIND UPTIME? TICKS TIME_MS",
// oldest first; TIME_MS whole milliseconds (Sample::time is seconds).
std::string encode_samples(const Samples& samples);
// False (|samples| untouched) unless |text| is a samples entry exactly.
bool decode_samples(std::string_view text, Samples* samples);

}  // namespace entry

#endif  // KORVADEX_STATE_ENTRY_H_
