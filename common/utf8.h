// Bytes of an 8-bit text in a UTF-8 page.  Map files are 8-bit text and
// may hold bytes that are no part of a UTF-8 character (a map written in
// Latin-1); a browser reads each such byte of a UTF-8 page as U+FFFD, so a
// page that posts what it shows would write U+FFFD in its place.  Such a
// byte therefore goes out as a private-use character that names it, and
// comes back as the byte when it is posted.
#ifndef KORVADEX_COMMON_UTF8_H_
#define KORVADEX_COMMON_UTF8_H_

#include <string>
#include <string_view>

namespace utf8 {

// Byte B (0x80 to 0xFF) that is no part of a UTF-8 character stands in a
// page as the character kByteBase + B: U+F780 to U+F7FF, in the private
// use area, which no map or browser gives a meaning.
constexpr unsigned kByteBase = 0xF700;

// |text| with every byte that is no part of a well-formed UTF-8 character
// written as its private-use character, and so is each byte of a character
// of that range the text holds itself, so restore_bytes() gives back
// every text as it was.  With |pending|, the text is
// *pending followed by |text|, and a character cut off at its end is kept
// in *pending (for the next piece) instead of being taken as bytes.
std::string bytes_as_characters(std::string_view text,
                                std::string* pending = nullptr);

// |text| with every private-use character of bytes_as_characters() turned
// back into its byte; everything else as it stands.
std::string restore_bytes(std::string_view text);

// The length of the longest start of |text| of at most |most| bytes that
// cuts no well-formed UTF-8 character in two (a character straddling
// |most| is left out whole); bytes that are no part of a character are cut
// anywhere, each being one character of the page.
size_t cut_length(std::string_view text, size_t most);

}  // namespace utf8

#endif  // KORVADEX_COMMON_UTF8_H_
