#include "state/counters.h"

#include <cmath>

#include "common/str.h"

namespace counters {

namespace {

// The range of a Counter32.
constexpr uint64_t kCounter32Range = uint64_t{1} << 32;
// sysUpTime counts hundredths of a second.
constexpr double kTicksPerSecond = 100;
// Half a millisecond, in seconds (see spans_a_rate()).
constexpr double kTimeRounding = 0.0005;

}  // namespace

bool spans_a_rate(const Sample& older, const Sample& newer) {
  const double span = newer.time - older.time;
  const double most = older.kind == kCounter32 || newer.kind == kCounter32
                          ? kMaxCounter32SpanSeconds
                          : kMaxRateSpanSeconds;
  // Sample times are whole milliseconds held in seconds, and two of them
  // on either side of a power of two round differently (a second across
  // 2^31 s comes out 0.9999998): half a millisecond absorbs that rounding
  // at either bound.
  return span + kTimeRounding >= kMinRateSpanSeconds &&
         span - kTimeRounding <= most;  // false for NaN
}

Rate rate(const Sample& older, const Sample& newer) {
  Rate out;
  const double interval = newer.time - older.time;
  if (!(interval > 0)) return out;  // also rejects NaN
  if (older.kind != newer.kind) {
    out.status = kRateKindChanged;
    return out;
  }
  if (older.has_uptime && newer.has_uptime &&
      (newer.uptime_ticks < older.uptime_ticks ||
       newer.uptime_ticks / kTicksPerSecond + kRestartSlackSeconds < interval)) {
    out.status = kRateRestarted;
    return out;
  }
  uint64_t delta = 0;
  if (newer.value >= older.value) {
    delta = newer.value - older.value;
  } else if (newer.kind == kCounter32 && older.value < kCounter32Range &&
             newer.value < kCounter32Range) {
    delta = kCounter32Range - older.value + newer.value;
    if (delta > kMaxCounter32WrapDelta ||
        static_cast<double>(delta) / interval > kMaxCounter32WrapRate) {
      out.status = kRateBackwards;
      return out;
    }
  } else {
    out.status = kRateBackwards;
    return out;
  }
  out.status = kRateOk;
  out.per_second = static_cast<double>(delta) / interval;
  return out;
}

namespace {

// |value| with at most |decimals| decimals, trailing zeros and a trailing
// point dropped.
std::string trimmed(double value, int decimals) {
  std::string text = str::format("%.*f", decimals, value);
  if (text.find('.') != std::string::npos) {
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
  }
  return text;
}

// Decimals that keep three significant digits of |value| in [1, 1000).
int decimals_for(double value) {
  if (value < 10) return 2;
  if (value < 100) return 1;
  return 0;
}

}  // namespace

std::string si_text(double value, const char* unit) {
  if (!std::isfinite(value) || value < 0) return str::format("? %s", unit);
  if (value < 1) return trimmed(value, 2) + " " + unit;
  size_t prefix = 0;
  const size_t last = sizeof kSiPrefixes - 2;
  while (value >= 1000 && prefix < last) {
    value /= 1000;
    ++prefix;
  }
  // Rounding to three digits may reach 1000: 999.7 k is shown as 1 M.
  // (value + 0.5 rounds a positive value as round() would, without libm,
  // which the viewer does not otherwise load.)
  if (value + 0.5 >= 1000 && prefix < last) {
    value /= 1000;
    ++prefix;
  }
  std::string text = trimmed(value, decimals_for(value)) + " ";
  if (prefix > 0) text += kSiPrefixes[prefix];
  return text + unit;
}

bool per_cent_text(double value, double maximum, std::string* text) {
  if (!std::isfinite(value) || !std::isfinite(maximum) || !(maximum > 0)) {
    return false;
  }
  const double share = value / maximum * 100;
  *text = trimmed(share, std::fabs(share) < 10 ? 1 : 0) + "%";
  return true;
}

std::string uptime_text(uint64_t ticks) {
  constexpr uint64_t kTicksPerMinute = 100 * 60;
  const uint64_t minutes_in_all = ticks / kTicksPerMinute;
  if (minutes_in_all == 0) {
    return str::format("%llu s", static_cast<unsigned long long>(ticks / 100));
  }
  const unsigned long long days = minutes_in_all / (60 * 24);
  const unsigned long long hours = minutes_in_all / 60 % 24;
  const unsigned long long minutes = minutes_in_all % 60;
  if (days > 0) return str::format("%llu d %llu h %llu m", days, hours, minutes);
  if (hours > 0) return str::format("%llu h %llu m", hours, minutes);
  return str::format("%llu m", minutes);
}

}  // namespace counters
