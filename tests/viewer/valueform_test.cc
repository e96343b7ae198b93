// Tests of the display forms after an OID: the split and the texts.
#include "viewer/valueform.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ValueForm, SplitTakesKnownWordsOffTheEnd) {
  const struct {
    const char* text;
    const char* oid;
    valueform::Kind kind;
    bool per_cent;
    double maximum;
  } cases[] = {
      {"1.3.6.1.2.1.1.3.0", "1.3.6.1.2.1.1.3.0", valueform::kRaw, false, 0},
      {"1.3.6.1.2.1.2.2.1.10.2.rate", "1.3.6.1.2.1.2.2.1.10.2", valueform::kRate, false, 0},
      {"1.3.6.1.2.1.2.2.1.10.2.bits", "1.3.6.1.2.1.2.2.1.10.2", valueform::kBits, false, 0},
      {"1.3.6.1.2.1.1.3.0.uptime", "1.3.6.1.2.1.1.3.0", valueform::kUptime, false, 0},
      {"1.3.6.1.4.1.9.1.pct200", "1.3.6.1.4.1.9.1", valueform::kRaw, true, 200},
      {"1.3.6.1.2.1.2.2.1.10.2.bits.pct1G", "1.3.6.1.2.1.2.2.1.10.2", valueform::kBits, true, 1e9},
      {"1.3.6.rate.pct10k", "1.3.6", valueform::kRate, true, 1e4},
      // Anything else stays in the OID, which the viewer then refuses or
      // asks as it always did.
      {"1.3.6.uptime.pct5", "1.3.6.uptime", valueform::kRaw, true, 5},
      {"1.3.6.bits.rate", "1.3.6.bits", valueform::kRate, false, 0},
      {"1.3.6.pct0", "1.3.6.pct0", valueform::kRaw, false, 0},
      {"1.3.6.pct", "1.3.6.pct", valueform::kRaw, false, 0},
      {"1.3.6.pct1x", "1.3.6.pct1x", valueform::kRaw, false, 0},
      {"1.3.6.RATE", "1.3.6.RATE", valueform::kRaw, false, 0},
      {"rate", "rate", valueform::kRaw, false, 0},
      {".rate", ".rate", valueform::kRaw, false, 0},
      {"sysUpTime.0", "sysUpTime.0", valueform::kRaw, false, 0},
      {"", "", valueform::kRaw, false, 0},
  };
  for (const auto& c : cases) {
    std::string oid;
    valueform::Form form;
    valueform::split(c.text, &oid, &form);
    EXPECT_EQ(oid, c.oid) << c.text;
    EXPECT_EQ(form.kind, c.kind) << c.text;
    EXPECT_EQ(form.per_cent, c.per_cent) << c.text;
    EXPECT_DOUBLE_EQ(form.maximum, c.maximum) << c.text;
  }
}

TEST(ValueForm, ShownTextsAndComparedNumbers) {
  const struct {
    valueform::Form form;
    double number;
    std::string shown;
    double compared;
  } cases[] = {
      {{valueform::kRate, false, 0}, 1234, "1.23 k/s", 1234},
      {{valueform::kBits, false, 0}, 51.5e6, "412 Mb/s", 412e6},
      {{valueform::kUptime, false, 0}, 100 * (3 * 86400 + 4 * 3600 + 12 * 60), "3 d 4 h 12 m",
       100 * (3 * 86400 + 4 * 3600 + 12 * 60)},
      {{valueform::kRaw, true, 200}, 50, "25%", 25},
      {{valueform::kBits, true, 1e9}, 51.5e6, "41%", 41.2},
      {{valueform::kRate, true, 1000}, 25, "2.5%", 2.5},
      // Ticks past what a uint64_t holds (a Counter64 of 2^64-1 reads as
      // 2^64) show the most it holds, not what a conversion made of them.
      {{valueform::kUptime, false, 0}, 18446744073709551615.0, "2135039823346 d 0 h 18 m",
       18446744073709551615.0},
      {{valueform::kUptime, false, 0}, 1e300, "2135039823346 d 0 h 18 m", 1e300},
      {{valueform::kUptime, false, 0}, -5, "0 s", -5},
      // A share of hundreds of digits keeps to a value text's length.
      {{valueform::kRaw, true, 1}, 1e298, "1e+300%", 1e300},
      {{valueform::kRaw, true, 1}, 1e97, "1e+99%", 1e99},
      {{valueform::kRaw, true, 1}, 1180591620717411303424.0, "118059162071741130342400%",
       118059162071741130342400.0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(valueform::shown(c.form, c.number), c.shown) << c.shown;
    EXPECT_DOUBLE_EQ(valueform::form_number(c.form, c.number), c.compared) << c.shown;
  }
}

TEST(ValueForm, ReadNumberTakesFiniteNumbersOnly) {
  const valueform::Form plain{valueform::kRaw, false, 0};
  const valueform::Form of_one{valueform::kRaw, true, 1};
  const struct {
    valueform::Form form;
    const char* text;
    bool read;
    double number;
  } cases[] = {
      {plain, "42", true, 42},
      {plain, " -3", true, -3},
      {plain, "2.5e3", true, 2500},
      {plain, "12abc", true, 12},
      {plain, "1e307", true, 1e307},
      {plain, "", false, 0},
      {plain, "Home Page", false, 0},
      {plain, "\"00 FF 41 \"", false, 0},
      // Words strtod() takes for numbers, and numbers past a double: a
      // test would read their formed text ("inf", "nan") as 0.
      {plain, "nan", false, 0},
      {plain, "inf", false, 0},
      {plain, "-Infinity", false, 0},
      {plain, "1e400", false, 0},
      // The per cent of a number a double holds may be none.
      {of_one, "1e307", false, 0},
      {of_one, "1e305", true, 1e305},
  };
  for (const auto& c : cases) {
    double number = -1;
    EXPECT_EQ(valueform::read_number(c.form, c.text, &number), c.read) << c.text;
    if (c.read) {
      EXPECT_DOUBLE_EQ(number, c.number) << c.text;
    }
  }
}

}  // namespace
