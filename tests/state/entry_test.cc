// Tests of the stored entries' codec: round trips, and strict refusals of
// whatever else a store may hand back.
#include "state/entry.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Entry, AnswersRoundTrip) {
  // The value is prefixed by its length, so quotes, backslashes, colons, spaces and a value of
  // kMaxValueLength all come back unchanged.
  const entry::Answer answers[] = {
      {0, 0x41, 1796738579000, "144455094"},
      {2, 0, 0, ""},
      {0, 4, 5, "say \"hi\" \\ ok, a:b 1 2"},
      {0, 4, 5, std::string(entry::kMaxValueLength, 'x')},
  };
  for (const entry::Answer& a : answers) {
    const std::string text = entry::encode_answer(a);
    entry::Answer back;
    ASSERT_TRUE(entry::decode_answer(text, &back)) << text;
    EXPECT_EQ(back.status, a.status);
    EXPECT_EQ(back.type, a.type);
    EXPECT_EQ(back.time_ms, a.time_ms);
    EXPECT_EQ(back.value, a.value);
  }
  // The form is tag a1, then status, type, time in ms, and length:value, all separated by single
  // spaces.
  EXPECT_EQ(entry::encode_answer({0, 65, 7, "12"}), "a1 0 65 7 2:12");
}

TEST(Entry, AnswersRefused) {
  // Refused: an empty or cut-short text, a wrong tag or case, a length that disagrees with the
  // value either way, status 10, type 256, a negative or 19-digit time, a doubled space, leading
  // zeros, trailing text, and a samples entry.
  const char* texts[] = {
      "", "a1", "a1 ", "a2 0 65 7 2:12", "A1 0 65 7 2:12", "a1 0 65 7 2:123",
      "a1 0 65 7 3:12", "a1 0 65 7 2", "a1 10 65 7 2:12", "a1 0 256 7 2:12",
      "a1 0 65 -7 2:12", "a1 0 65 7 100:", "a1  0 65 7 2:12", "a1 0 65 7 02:12x",
      "a1 0 65 1234567890123456789 2:12", "r1 1 5 0 0 0 1", "a1 0 65 07 2:12",
      "a1 0 065 7 2:12", "a1 0 65 7 02:12",
  };
  for (const char* text : texts) {
    // Filled with sentinels so a refusal can be shown to leave the output untouched.
    entry::Answer a{9, 9, 9, "kept"};
    EXPECT_FALSE(entry::decode_answer(text, &a)) << text;
    EXPECT_EQ(a.value, "kept") << text;
  }
}

TEST(Entry, SamplesRoundTripAndRefusals) {
  entry::Samples s;
  s.has_older = true;
  s.older = {4294967000u, counters::kCounter32, true, 500, 100.25};
  s.newer = {18446744073709551615u, counters::kCounter64, false, 0, 110.5};
  const std::string text = entry::encode_samples(s);
  // The count comes first, then each sample as value, kind, uptime flag, ticks and time in whole
  // ms. Here Counter32 is 0 and Counter64 is 1, and 100.25 s becomes 100250.
  EXPECT_EQ(text, "r1 2 4294967000 0 1 500 100250 18446744073709551615 1 0 0 110500");
  entry::Samples back;
  ASSERT_TRUE(entry::decode_samples(text, &back));
  EXPECT_TRUE(back.has_older);
  EXPECT_EQ(back.older.value, s.older.value);
  EXPECT_EQ(back.older.kind, s.older.kind);
  EXPECT_TRUE(back.older.has_uptime);
  EXPECT_EQ(back.older.uptime_ticks, 500u);
  EXPECT_DOUBLE_EQ(back.older.time, 100.25);
  EXPECT_EQ(back.newer.value, s.newer.value);
  EXPECT_DOUBLE_EQ(back.newer.time, 110.5);
  // The latest time a sample may carry reads back to the same entry.
  const std::string latest = "r1 1 5 2 1 7 9999999999999";
  ASSERT_TRUE(entry::decode_samples(latest, &back));
  EXPECT_EQ(entry::encode_samples(back), latest);
  // Refused: a count of 0 or 3, kind 3, uptime flag 2, a value of 2^64, ticks of 2^32, a trailing
  // space, a count of 2 with one sample, a letter or leading zeros in a number, a time above
  // 9999999999999 ms, and an answer entry.
  const char* refused[] = {
      "r1 0", "r1 3 1 0 0 0 1", "r1 1 1 3 0 0 1", "r1 1 1 0 2 0 1",
      "r1 1 18446744073709551616 0 0 0 1", "r1 1 1 0 0 4294967296 1",
      "r1 1 1 0 0 0 1 ", "r1 2 1 0 0 0 1", "r1 1 x 0 0 0 1", "a1 0 65 7 2:12",
      "r1 1 01 0 0 0 1", "r1 1 1 0 0 00 1", "r1 1 1 0 0 0 01",
      "r1 1 1 0 0 0 10000000000000",
  };
  for (const char* bad : refused) {
    entry::Samples kept;
    // The 77 sentinel shows that a refused decode leaves the samples as they were.
    kept.newer.value = 77;
    EXPECT_FALSE(entry::decode_samples(bad, &kept)) << bad;
    EXPECT_EQ(kept.newer.value, 77u) << bad;
  }
}

}  // namespace
