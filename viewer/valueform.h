// Display forms of SNMP values, asked for by words after the OID of an
// SNMP test, each joined to the OID by a full stop:
//
//   OID.rate          the counter's rate per second:       "1.23 k/s"
//   OID.bits          an octet counter's rate in bits/s:    "412 Mb/s"
//   OID.uptime        TimeTicks as days, hours, minutes:   "3 d 4 h 12 m"
//   OID.pctN          the value as a per cent of N:        "41%"
//   OID.rate.pctN, OID.bits.pctN   the rate as a per cent of N per second
//
// N is a whole number, optionally with an SI prefix letter k, M, G or T
// ("OID.bits.pct1G": the share of a 1 Gb/s link).  The words are part of
// the OID item of the tests field, so maps and the editor keep them as
// they stand, and an OID without them asks and shows as it always has.
// The test items of such a test compare the number the form shows (the
// rate per second, bits per second or per cent; the ticks for uptime).
// Pure functions.
#ifndef KORVADEX_VIEWER_VALUEFORM_H_
#define KORVADEX_VIEWER_VALUEFORM_H_

#include <string>
#include <string_view>

namespace valueform {

enum Kind {
  kRaw = 0,   // the value as the agent gave it
  kRate,      // per second, from two samples
  kBits,      // eight times the rate per second, in b/s
  kUptime,    // TimeTicks as "3 d 4 h 12 m"
};

constexpr std::string_view kRateWord = "rate";
constexpr std::string_view kBitsWord = "bits";
constexpr std::string_view kUptimeWord = "uptime";
constexpr std::string_view kPerCentWord = "pct";
// A per-cent maximum has at most this many digits (before its prefix):
// enough for any link speed in bits per second.
constexpr size_t kMaxMaximumDigits = 15;

struct Form {
  Kind kind = kRaw;
  bool per_cent = false;
  double maximum = 0;  // with per_cent: the value of 100%
};

// True when |form| needs two samples of a counter.
inline bool needs_rate(const Form& form) {
  return form.kind == kRate || form.kind == kBits;
}

// Splits the OID item |text| into its OID and its form: known form words at
// its end are taken off (a per-cent word last), whatever else stays in the
// OID.  "1.3.6.1.2.1.2.2.1.10.2.bits.pct1G" gives "1.3.6.1.2.1.2.2.1.10.2",
// kBits, per cent of 1e9.
void split(std::string_view text, std::string* oid, Form* form);

// Reads the number of an answer's value text |text| for |form| into
// |number|: its leading number as strtod() reads it.  False when the text
// has none, or when that number or the number the form makes of it is not
// finite ("nan", "inf", "1e400"; "1e307" as a per cent of 1): such a value
// shows as failed and fails its test items, where "inf" would read as 0.
bool read_number(const Form& form, const std::string& text, double* number);

// The number a form shows for |number| (a rate per second with the rate
// forms, the value itself otherwise): eight times it for bits, its per cent
// of the maximum with per_cent.
double form_number(const Form& form, double number);

// The text an SNMP Value element shows for |number| in |form| (kRaw
// without per cent is not formed here: the value text stands).  Uptime
// shows no less than 0 ticks and no more than a uint64_t holds; a per
// cent too long for a value text (snmpquery::kMaxValueLength) goes in
// exponent form.
std::string shown(const Form& form, double number);

}  // namespace valueform

#endif  // KORVADEX_VIEWER_VALUEFORM_H_
