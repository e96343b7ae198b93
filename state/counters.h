// Counter arithmetic and display forms of values: pure functions, no I/O.
//
// A rate per second comes from two samples of one value.  A sample is what
// the viewer read: the value, the SNMP type it had, the agent's sysUpTime
// when it was read in the same request (0 ticks and has_uptime false when
// not), and the wall-clock time of the reading in seconds.
//
//   counters::Sample older{1000, counters::kCounter32, true, 500, 100.0};
//   counters::Sample newer{6000, counters::kCounter32, true, 1500, 110.0};
//   counters::Rate r = counters::rate(older, newer);  // r.status kRateOk,
//                                                     // r.per_second 500
//   counters::si_text(r.per_second * 8, "b/s");       // "4 kb/s"
//
// The interface is stable: other modules (the link elements) use it as it
// stands.  New forms are added beside these, never by changing them.
#ifndef KORVADEX_STATE_COUNTERS_H_
#define KORVADEX_STATE_COUNTERS_H_

#include <cstdint>
#include <string>

namespace counters {

// The SNMP type of a sample's value, as far as rates care.
enum Kind {
  kCounter32 = 0,  // Counter32: wraps at 2^32
  kCounter64 = 1,  // Counter64: never wraps in a device's life
  kOther = 2,      // Gauge32, INTEGER, TimeTicks...: no wrap
};

// One reading of a value.
struct Sample {
  uint64_t value = 0;
  Kind kind = kOther;
  bool has_uptime = false;     // the agent's sysUpTime was read with it
  uint32_t uptime_ticks = 0;   // sysUpTime in hundredths of a second
  double time = 0;             // when it was read, seconds since the epoch
};

// Why a rate is or is not given.
enum RateStatus {
  kRateOk = 0,
  kRateNoInterval,    // the newer sample is not later than the older one
  kRateKindChanged,   // the two samples have different SNMP types
  kRateRestarted,     // the agent's sysUpTime went back or is shorter than
                      // the interval: it restarted
  kRateBackwards,     // the value fell and no wrap explains it
};

struct Rate {
  RateStatus status = kRateNoInterval;
  double per_second = 0;  // meaningful only with kRateOk
};

// A Counter32 that fell is taken to have wrapped once only when the
// difference across the wrap is at most half of its range: a counter that
// lost less than half its range was reset, it did not count 2^31 and more.
constexpr uint64_t kMaxCounter32WrapDelta = uint64_t{1} << 31;
// ... and only when the rate so implied is at most this many per second:
// the octets of a 40 Gb/s interface.  Faster interfaces count in Counter64
// (a Counter32 wraps there in under a second, so a rate from it is noise).
constexpr double kMaxCounter32WrapRate = 5e9;

// A sample's time is when its answer came, later than the agent read the
// value by the request's own time there; an agent whose sysUpTime is
// shorter than the interval by more than this restarted in between.
constexpr double kRestartSlackSeconds = 2;

// The rate per second of the value from |older| to |newer|.  Counter32
// wraps once when plausible (see the constants above); Counter64 and other
// types never wrap.  No rate (a status other than kRateOk) when the interval
// is not positive, the types differ, both samples carry sysUpTime and it
// went back or the newer one is shorter than the interval (checked first:
// a restart resets counters, and one soon after the older sample leaves
// sysUpTime larger than it was, with a counter that may have risen past
// its old value; sysUpTime itself wraps after 497 days, which costs one
// sample's rate), or the value fell without a plausible wrap.
Rate rate(const Sample& older, const Sample& newer);

// A rate spans this long at least: counters of many agents change only
// every second or so, so over a shorter span a rate shows zero or, when
// the agent's figure moved in between, a spike many times the true rate.
constexpr double kMinRateSpanSeconds = 1;
// ... and this long at most: a rate over a quarter of an hour is no live
// value any more.
constexpr double kMaxRateSpanSeconds = 15 * 60;
// ... and a Counter32's this long at most.  Over a span one wrap can hide
// another: a counter that counted past its range (2^32) within the span
// gives a rate too low, with nothing to tell.  Within 90 s the rate is
// right up to 47 million a second (382 Mb/s of octets); faster interfaces
// count in Counter64.
constexpr double kMaxCounter32SpanSeconds = 90;

// True when a rate from |older| to |newer| spans a time it can be trusted
// over: kMinRateSpanSeconds at least, kMaxRateSpanSeconds at most, and
// kMaxCounter32SpanSeconds at most when either sample is a Counter32.
// Whether the values give a rate at all is rate()'s to say.
bool spans_a_rate(const Sample& older, const Sample& newer);

// SI prefixes used by si_text, powers of 1000 from 1 up.
constexpr const char kSiPrefixes[] = " kMGTPE";

// |value| with an SI prefix before |unit| and three significant digits,
// trailing zeros dropped: si_text(412e6, "b/s") is "412 Mb/s",
// si_text(1.5e9, "b/s") "1.5 Gb/s", si_text(999, "b/s") "999 b/s".
// Values below 1 are shown to two decimals ("0.25 b/s"); negative and
// non-finite values give "?" before the unit's space ("? b/s").
std::string si_text(double value, const char* unit);

// |value| as a per cent of |maximum|: "41%", below 10 one decimal
// ("2.5%").  Returns false and leaves |text| alone when |maximum| is not
// positive or either value is not finite.
bool per_cent_text(double value, double maximum, std::string* text);

// sysUpTime |ticks| (hundredths of a second) as days, hours and minutes
// from the largest part present: "3 d 4 h 12 m", "4 h 12 m", "12 m";
// under a minute "45 s".
std::string uptime_text(uint64_t ticks);

}  // namespace counters

#endif  // KORVADEX_STATE_COUNTERS_H_
