// The request's words (map name, page name) and the one URL decoder of the
// system.
#ifndef KORVADEX_COMMON_WORDS_H_
#define KORVADEX_COMMON_WORDS_H_

#include <string>
#include <string_view>
#include <vector>

namespace words {

// The CGI variable that holds the query, and whose presence says that a web
// server started the program.
constexpr const char kQueryStringVariable[] = "QUERY_STRING";

// How a "%" that is not followed by two hexadecimal digits is read.  A "%"
// with fewer than two bytes after it stays as it stands under both rules.
enum BadPercent {
  // Query words: a web server that passes them as arguments (CGI's command
  // line rule) leaves such a "%" as it stands, and reading QUERY_STRING
  // ourselves must give the same words.
  kKeepBadPercent,
  // Posted form bodies: the two bytes after any "%" are consumed, each
  // upper-cased and read as a hexadecimal digit, a byte that is not one
  // counting as 0 ("%7z" is "p").  Browsers never send a bad "%"; this is
  // how the editor has always read hand-made posts.
  kBadDigitIsZero,
};

// Decodes |raw| in one pass: "%" and the next two bytes give one byte (by
// |rule|), "+" gives a blank, and every raw |separator| byte ends a piece,
// so an encoded separator ("%26" for "&") stays inside its piece.  Returns
// the pieces: one more than there are separators.
std::vector<std::string> url_decode_split(std::string_view raw, char separator,
                                          BadPercent rule);

// Decodes |raw| as one piece (no separator).
std::string url_decode(std::string_view raw, BadPercent rule);

// True when the QUERY_STRING variable is defined, even empty.
bool under_web_server();

// The request's words.  Under a web server (QUERY_STRING defined) they come
// from QUERY_STRING when it holds no "=": split at "+", each URL-decoded; the
// arguments are ignored.  From a shell the arguments (without the program
// name) are the words.
std::vector<std::string> request_words(int argc, char** argv);

}  // namespace words

#endif  // KORVADEX_COMMON_WORDS_H_
