// Where text meets a page: escaping for page text, attribute values, script
// strings and query words of the programs' own addresses.  The browser
// decodes what it reads there, so a value goes out escaped for its place and
// comes back byte for byte.  Values drawn as page content from the map file
// or the configuration are their authors' own HTML and go out as they
// stand; request words and agents' answers come from anyone and never do.
#ifndef KORVADEX_COMMON_HTML_H_
#define KORVADEX_COMMON_HTML_H_

#include <string>
#include <string_view>

namespace html {

// |text| as page text that no byte of it can turn into markup: "&", "<",
// ">", "\"" and "'" as references, so it is safe in text and in attribute
// values of either quote; a NUL as the replacement character's reference.
std::string escape_text(std::string_view text);

// |text| for a double-quoted attribute value: "&" and "\"" as references.
std::string attribute_value(std::string_view text);

// |text| for a double-quoted script string: backslash and double quote
// escaped, and "</" written "<\/" so no text ends the script element.
std::string script_string(std::string_view text);

// The same for a condition or OID part of an SNMP test, whose double
// quotes the editor's tokenizer has already written with a backslash before
// them.
std::string script_test_part(std::string_view text);

// |text| as a query word of a program's own address: every byte but
// letters, digits and "-._~," percent-encoded, so that a "+" in a map or
// page name does not split it into two words when the page posts back.
std::string query_word(std::string_view text);

// Writes attribute_value(|text|) to the response.
void write_attribute(std::string_view text);

// Writes script_string(|text|) to the response.
void write_script(std::string_view text);

}  // namespace html

#endif  // KORVADEX_COMMON_HTML_H_
