// Tests of counter rates and display forms, on tables of literal samples.
#include "state/counters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using counters::kCounter32;
using counters::kCounter64;
using counters::kOther;
using counters::Sample;

TEST(Counters, RatesFromTwoSamples) {
  constexpr uint64_t k32 = uint64_t{1} << 32;
  // Each Sample is {value, kind, has_uptime, uptime_ticks, time}. Uptime is in hundredths of a
  // second and time is in seconds, so a rise of 1000 ticks fits a 10 s interval.
  const struct {
    const char* what;
    Sample older, newer;
    counters::RateStatus status;
    double per_second;
  } cases[] = {
      {"plain rise", {1000, kCounter32, false, 0, 100}, {6000, kCounter32, false, 0, 110},
       counters::kRateOk, 500},
      {"no change", {7, kCounter64, false, 0, 100}, {7, kCounter64, false, 0, 101},
       counters::kRateOk, 0},
      {"Counter32 wraps once", {k32 - 1000, kCounter32, true, 100, 100},
       {3000, kCounter32, true, 1100, 110}, counters::kRateOk, 400},
      {"Counter32 that lost a little was reset, not wrapped",
       {1000, kCounter32, false, 0, 100}, {999, kCounter32, false, 0, 110},
       counters::kRateBackwards, 0},
      {"wrap past half the range is no wrap", {k32 / 2 - 10, kCounter32, false, 0, 100},
       {k32 / 2 - 20, kCounter32, false, 0, 1000},
       counters::kRateBackwards, 0},
      {"wrap at an implausible rate", {k32 - 1, kCounter32, false, 0, 100},
       {(uint64_t{1} << 30), kCounter32, false, 0, 100.1},
       counters::kRateBackwards, 0},
      {"wrap just plausible", {k32 - 1, kCounter32, false, 0, 100},
       {(uint64_t{1} << 30), kCounter32, false, 0, 101},
       counters::kRateOk, static_cast<double>((uint64_t{1} << 30) + 1)},
      {"Counter64 never wraps", {100, kCounter64, false, 0, 100},
       {50, kCounter64, false, 0, 110}, counters::kRateBackwards, 0},
      {"Counter64 large values", {uint64_t{1} << 40, kCounter64, false, 0, 100},
       {(uint64_t{1} << 40) + 2000, kCounter64, false, 0, 102}, counters::kRateOk, 1000},
      {"gauge that fell gives no rate", {10, kOther, false, 0, 100},
       {5, kOther, false, 0, 101}, counters::kRateBackwards, 0},
      {"agent restarted though the counter rose", {10, kCounter32, true, 50000, 100},
       {20, kCounter32, true, 300, 110}, counters::kRateRestarted, 0},
      {"agent restarted soon after the older sample: up less than the interval",
       {10, kCounter32, true, 500, 100}, {5000, kCounter32, true, 6000, 220},
       counters::kRateRestarted, 0},
      {"up as long as the interval, within the answers' slack",
       {10, kCounter32, true, 100, 100}, {1210, kCounter32, true, 11850, 220},
       counters::kRateOk, 10},
      {"restart wins over a wrap", {k32 - 10, kCounter32, true, 50000, 100},
       {20, kCounter32, true, 300, 110}, counters::kRateRestarted, 0},
      {"uptime of one sample only is ignored", {10, kCounter32, true, 50000, 100},
       {20, kCounter32, false, 0, 110}, counters::kRateOk, 1},
      {"same time", {10, kCounter32, false, 0, 100}, {20, kCounter32, false, 0, 100},
       counters::kRateNoInterval, 0},
      {"time went back", {10, kCounter32, false, 0, 100}, {20, kCounter32, false, 0, 90},
       counters::kRateNoInterval, 0},
      {"NaN time", {10, kCounter32, false, 0, 100},
       {20, kCounter32, false, 0, std::numeric_limits<double>::quiet_NaN()},
       counters::kRateNoInterval, 0},
      {"type changed", {10, kCounter32, false, 0, 100}, {20, kCounter64, false, 0, 110},
       counters::kRateKindChanged, 0},
      {"Counter32 with an out-of-range older value", {k32 + 5, kCounter32, false, 0, 100},
       {3, kCounter32, false, 0, 110}, counters::kRateBackwards, 0},
  };
  // per_second is compared only for kRateOk, so the 0 given in the other cases is never checked.
  for (const auto& c : cases) {
    const counters::Rate r = counters::rate(c.older, c.newer);
    EXPECT_EQ(r.status, c.status) << c.what;
    if (c.status == counters::kRateOk) {
      EXPECT_DOUBLE_EQ(r.per_second, c.per_second) << c.what;
    }
  }
}

TEST(Counters, SpansARate) {
  const double t = 1765000000.123;  // a sample time as the store holds it
  const struct {
    const char* what;
    counters::Kind kind;
    double older, newer;
    bool spans;
  } cases[] = {
      {"a moment", kCounter64, t, t + 0.010, false},
      {"just under a second", kCounter64, t, t + 0.998, false},
      {"a second", kCounter64, t, t + 1, true},
      // Whole milliseconds in seconds across 2^31 s (2038): the later
      // time rounds coarser, and the difference comes out just under 1.
      {"a second across a power of two", kCounter64, 2147483647002 / 1000.0,
       2147483648002 / 1000.0, true},
      {"a quarter of an hour", kCounter64, t, t + 900, true},
      {"past a quarter of an hour", kCounter64, t, t + 901, false},
      {"Counter32 within its span", kCounter32, t, t + 90, true},
      {"Counter32 past its span: a wrap may hide another", kCounter32, t, t + 91, false},
      {"a gauge over ten minutes", kOther, t, t + 600, true},
      {"backwards", kCounter64, t, t - 5, false},
      {"NaN", kCounter64, t, std::numeric_limits<double>::quiet_NaN(), false},
  };
  // The values 1 and 2 and the absent uptime are fixed, so only the kind and the two times decide
  // each case.
  for (const auto& c : cases) {
    const Sample older{1, c.kind, false, 0, c.older};
    const Sample newer{2, c.kind, false, 0, c.newer};
    EXPECT_EQ(counters::spans_a_rate(older, newer), c.spans) << c.what;
  }
  // One Counter32 sample is enough for its shorter span.
  EXPECT_FALSE(counters::spans_a_rate({1, kCounter32, false, 0, t},
                                      {2, kCounter64, false, 0, t + 100}));
}

TEST(Counters, SiTexts) {
  const struct {
    double value;
    // The number keeps about three significant figures, as 12345 gives 12.3 k. A value that rounds
    // to 1000 of one prefix moves up: 999.7e3 gives 1 M, while 999.4e3 stays at 999 k. 0.004
    // rounds to 0. Past E the number itself grows, so 3e21 gives 3000 E. A negative, infinite or
    // NaN value gives "?".
    const char* text;
  } cases[] = {
      {0, "0 b/s"},
      {0.25, "0.25 b/s"},
      {0.004, "0 b/s"},
      {1, "1 b/s"},
      {999, "999 b/s"},
      {1000, "1 kb/s"},
      {1500, "1.5 kb/s"},
      {12345, "12.3 kb/s"},
      {412e6, "412 Mb/s"},
      {412.4e6, "412 Mb/s"},
      {999.7e3, "1 Mb/s"},
      {999.4e3, "999 kb/s"},
      {1.5e9, "1.5 Gb/s"},
      {2e12, "2 Tb/s"},
      {3e21, "3000 Eb/s"},
      {-1, "? b/s"},
      {std::numeric_limits<double>::infinity(), "? b/s"},
      {std::numeric_limits<double>::quiet_NaN(), "? b/s"},
  };
  for (const auto& c : cases) EXPECT_EQ(counters::si_text(c.value, "b/s"), c.text) << c.value;
  // The unit follows the prefix directly, so "/s" makes "2.5 k/s".
  EXPECT_EQ(counters::si_text(2500, "/s"), "2.5 k/s");
}

TEST(Counters, PerCentTexts) {
  const struct {
    double value, maximum;
    bool ok;
    const char* text;
  } cases[] = {
      {41, 100, true, "41%"},
      {412e6, 1e9, true, "41%"},
      {2.5, 100, true, "2.5%"},
      {0, 100, true, "0%"},
      {150, 100, true, "150%"},
      {99.6, 100, true, "100%"},
      {1, 0, false, ""},
      {1, -5, false, ""},
      {std::numeric_limits<double>::infinity(), 100, false, ""},
  };
  for (const auto& c : cases) {
    // The "unchanged" sentinel checks that a refusal leaves the output text alone.
    std::string text = "unchanged";
    EXPECT_EQ(counters::per_cent_text(c.value, c.maximum, &text), c.ok) << c.value;
    EXPECT_EQ(text, c.ok ? c.text : "unchanged") << c.value;
  }
}

TEST(Counters, UptimeTexts) {
  const struct {
    uint64_t ticks;
    const char* text;
  } cases[] = {
      {0, "0 s"},
      {4599, "45 s"},
      {6000, "1 m"},
      {100 * 60 * 12, "12 m"},
      {100 * (4 * 3600 + 12 * 60 + 59), "4 h 12 m"},
      {100 * (3 * 86400 + 4 * 3600 + 12 * 60), "3 d 4 h 12 m"},
      {100 * 86400, "1 d 0 h 0 m"},
      {4294967295u, "497 d 2 h 27 m"},
  };
  for (const auto& c : cases) EXPECT_EQ(counters::uptime_text(c.ticks), c.text) << c.ticks;
}

}  // namespace
