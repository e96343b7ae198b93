// Tests of the bytes of 8-bit text in UTF-8 pages: which bytes are taken
// as characters of their own, and that they come back as they were.
#include "common/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
  std::string text;
  std::string page;  // as the page carries it
};

TEST(Utf8Bytes, BytesThatAreNoCharacterGoOutAsTheirCharacters) {
  const Case cases[] = {
      {"", ""},
      {"plain, \"ASCII\" <b>&amp;</b>\t~", "plain, \"ASCII\" <b>&amp;</b>\t~"},
      // Well-formed characters of every length stay.
      {"\xC3\xBC \xE2\x82\xAC \xE6\x97\xA5 \xF0\x9F\x98\x80", "\xC3\xBC \xE2\x82\xAC \xE6\x97\xA5 \xF0\x9F\x98\x80"},
      // Latin-1 "M\xFCnchen": the byte stands as U+F7FC.
      {"M\xFCnchen", "M\xEF\x9F\xBCnchen"},
      {"\x80", "\xEF\x9E\x80"},
      {"\xFF", "\xEF\x9F\xBF"},
      // A lead byte whose continuation is missing or wrong.
      {"\xC3", "\xEF\x9F\x83"},
      {"\xC3(", "\xEF\x9F\x83("},
      {"\xE2\x82", "\xEF\x9F\xA2\xEF\x9E\x82"},
      // Overlong forms, surrogates and beyond U+10FFFF are no characters.
      {"\xC0\xAF", "\xEF\x9F\x80\xEF\x9E\xAF"},
      {"\xE0\x80\xAF", "\xEF\x9F\xA0\xEF\x9E\x80\xEF\x9E\xAF"},
      {"\xED\xA0\x80", "\xEF\x9F\xAD\xEF\x9E\xA0\xEF\x9E\x80"},
      {"\xF4\x90\x80\x80", "\xEF\x9F\xB4\xEF\x9E\x90\xEF\x9E\x80\xEF\x9E\x80"},
      {"\xF5", "\xEF\x9F\xB5"},
      // The map's own characters of the range (U+F780, U+F7FF) go out as
      // their three bytes, so they come back as themselves; U+F77F stays.
      {"\xEF\x9E\x80", "\xEF\x9F\xAF\xEF\x9E\x9E\xEF\x9E\x80"},
      {"a\xEF\x9F\xBF" "b", "a\xEF\x9F\xAF\xEF\x9E\x9F\xEF\x9E\xBF" "b"},
      {"\xEF\x9D\xBF", "\xEF\x9D\xBF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8::bytes_as_characters(c.text), c.page) << c.text;
    EXPECT_EQ(utf8::restore_bytes(c.page), c.text) << c.text;
  }
}

TEST(Utf8Bytes, OnlyTheCharactersOfBytesAreRestored) {
  const Case cases[] = {
      // U+F77F and U+F800 lie beside the range and stay.
      {"\xEF\x9D\xBF", "\xEF\x9D\xBF"},
      {"\xEF\xA0\x80", "\xEF\xA0\x80"},
      // Cut off at the end: stays.
      {"a\xEF\x9F", "a\xEF\x9F"},
      {"\xEF\x9F\xBCx\xEF\x9E\x80", "\xFCx\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(utf8::restore_bytes(c.text), c.page) << c.text;
}

TEST(Utf8Bytes, ACharacterSplitBetweenPiecesIsKeptWhole) {
  std::string pending;
  EXPECT_EQ(utf8::bytes_as_characters("a\xE2\x82", &pending), "a");
  EXPECT_EQ(pending, "\xE2\x82");
  EXPECT_EQ(utf8::bytes_as_characters("\xAC" "b", &pending), "\xE2\x82\xAC" "b");
  EXPECT_EQ(pending, "");
  // A piece that does not go on as the character would is bytes.
  EXPECT_EQ(utf8::bytes_as_characters("\xC3", &pending), "");
  EXPECT_EQ(utf8::bytes_as_characters("x", &pending), "\xEF\x9F\x83x");
  EXPECT_EQ(pending, "");
  // Bytes before the cut go out at once.
  EXPECT_EQ(utf8::bytes_as_characters("\xFC\xF0\x9F", &pending), "\xEF\x9F\xBC");
  EXPECT_EQ(pending, "\xF0\x9F");
}

// A cut leaves out a whole UTF-8 character that it would split, and cuts
// bytes that are no part of one anywhere.
TEST(Utf8Bytes, ACutSplitsNoCharacter) {
  struct CutCase {
    std::string text;
    size_t most;
    size_t cut;
  };
  const CutCase cases[] = {
      {"abc", 5, 3},                            // shorter: whole
      {"abcdef", 3, 3},                         // plain bytes
      {"ab\xC3\xA9", 3, 2},                    // two-byte character split
      {"ab\xC3\xA9", 4, 4},                    // ends on its last byte
      {"a\xE2\x82\xAC", 2, 1},                 // three-byte, one in
      {"a\xE2\x82\xAC", 3, 1},                 // three-byte, two in
      {"a\xF0\x9F\x98\x80", 4, 1},             // four-byte, three in
      {"ab\xC3x", 3, 3},                        // a Latin-1 byte, not a lead
      {"ab\xE9\xE9\xE9", 3, 3},                // Latin-1 bytes
      {"a\xE2\x82\x41", 2, 2},                 // broken sequence: bytes
      {"\xC3\xA9", 1, 0},                       // the first character split
  };
  for (const CutCase& c : cases) {
    EXPECT_EQ(utf8::cut_length(c.text, c.most), c.cut) << c.text << " at " << c.most;
  }
}

}  // namespace
