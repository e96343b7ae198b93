#include "viewer/valueform.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "common/str.h"
#include "state/counters.h"
#include "viewer/snmpquery.h"

namespace valueform {

namespace {

// The SI prefix letters a per-cent maximum may end in, and their factors.
struct Prefix {
  char letter;
  double factor;
};
constexpr Prefix kPrefixes[] = {{'k', 1e3}, {'M', 1e6}, {'G', 1e9}, {'T', 1e12}};

// 2^64: the least double that no uint64_t holds.
constexpr double kTicksBeyond = 18446744073709551616.0;

// Reads "pctN" (N digits, an optional prefix letter) into |maximum|.
bool read_per_cent(std::string_view word, double* maximum) {
  if (!str::starts_with(word, kPerCentWord)) return false;
  std::string_view number = word.substr(kPerCentWord.size());
  double factor = 1;
  for (const Prefix& p : kPrefixes) {
    if (!number.empty() && number.back() == p.letter) {
      factor = p.factor;
      number.remove_suffix(1);
      break;
    }
  }
  if (number.empty() || number.size() > kMaxMaximumDigits) return false;
  double value = 0;
  for (char c : number) {
    if (!str::is_digit(c)) return false;
    value = value * 10 + (c - '0');
  }
  if (value <= 0) return false;
  *maximum = value * factor;
  return true;
}

// The last full-stop-separated word of |text| (all of it without a stop).
std::string_view last_word(std::string_view text) {
  const size_t stop = text.rfind('.');
  return stop == std::string_view::npos ? text : text.substr(stop + 1);
}

// |number| as whole ticks: none below 0, and no more than a uint64_t holds
// (a Counter64 of 2^64-1 reads as 2^64, which no conversion may take).
uint64_t ticks_of(double number) {
  if (!(number > 0)) return 0;
  if (number >= kTicksBeyond) return UINT64_MAX;
  return static_cast<uint64_t>(number);
}

}  // namespace

void split(std::string_view text, std::string* oid, Form* form) {
  *form = Form();
  std::string_view rest = text;
  // Something must stay before a word, or it is no form of an OID.
  auto take = [&rest](std::string_view word) {
    if (rest.size() <= word.size() + 1) return false;
    rest.remove_suffix(word.size() + 1);
    return true;
  };
  double maximum = 0;
  std::string_view word = last_word(rest);
  if (read_per_cent(word, &maximum) && take(word)) {
    form->per_cent = true;
    form->maximum = maximum;
    word = last_word(rest);
  }
  if (word == kRateWord && take(word)) {
    form->kind = kRate;
  } else if (word == kBitsWord && take(word)) {
    form->kind = kBits;
  } else if (word == kUptimeWord && !form->per_cent && take(word)) {
    form->kind = kUptime;
  }
  *oid = std::string(rest);
}

bool read_number(const Form& form, const std::string& text, double* number) {
  char* end = nullptr;
  const double read = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || !std::isfinite(read) ||
      !std::isfinite(form_number(form, read))) {
    return false;
  }
  *number = read;
  return true;
}

double form_number(const Form& form, double number) {
  if (form.kind == kBits) number *= 8;
  if (form.per_cent) number = number / form.maximum * 100;
  return number;
}

std::string shown(const Form& form, double number) {
  std::string text;
  if (form.per_cent) {
    const double base = form.kind == kBits ? number * 8 : number;
    if (!counters::per_cent_text(base, form.maximum, &text)) return "?";
    // A text shown for a value keeps to a value text's length: the share
    // of a text such as "1e300" goes in exponent form.
    if (text.size() > snmpquery::kMaxValueLength) {
      text = str::format("%.3g%%", base / form.maximum * 100);
    }
    return text;
  }
  switch (form.kind) {
    case kRate:
      return counters::si_text(number, "/s");
    case kBits:
      return counters::si_text(number * 8, "b/s");
    case kUptime:
      return counters::uptime_text(ticks_of(number));
    case kRaw:
      break;
  }
  return str::format("%.15g", number);
}

}  // namespace valueform
