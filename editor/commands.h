// The editor's edits on the working image: the HREF and SNMP test commands
// on the posted table section, and the element commands on the posted page.
// They change lines in memory only; file_actions.h writes to disk.
#ifndef KORVADEX_EDITOR_COMMANDS_H_
#define KORVADEX_EDITOR_COMMANDS_H_

#include <string>
#include <string_view>
#include <vector>

#include "editor/intake.h"

namespace commands {

// An element number in a command argument holds at most this many
// characters (its key was built in a 20-byte buffer); a longer one matches
// no element.
constexpr size_t kMaxElementKey = 18;
// The line the add-element command appends, with the page name.
constexpr const char kNewElementFormat[] =
    "%s,NewElement,t,,410,370,,,,,New Element";
// What an element number is followed by in its field name ("v3=").
constexpr char kElementKeyEnd = '=';
// Posted field names: HREF, SNMP test and element fields by first letter.
constexpr char kHrefFieldLetter = 'h';
constexpr char kSnmpFieldLetter = 's';
constexpr char kElementFieldLetter = 'v';

// Appends the posted "href" and "snmp" fields to |out| as the table
// section, with the request's HREF or SNMP test command applied: "Hm"/"Sm"
// replace the line the argument numbers, "Hd"/"Sd" drop it, "Hc"/"Sc" add
// the argument's line at the end.
void apply_table_command(const intake::Request& request,
                         std::vector<std::string>* out);

// True when every non-empty posted element line begins with |page_name| and
// a comma, so that none of them can end the page or land in another one.
bool posted_elements_belong(const std::vector<std::string>& fields,
                            const std::string& page_name);

// Appends the page's element lines from the posted "v" fields to |out|:
// "De" drops element N, "Mo" replaces it, "Co" puts a new element after it,
// all others are kept in posted order.  Empty values are never written.
void apply_element_command(const std::vector<std::string>& fields,
                           const std::string& argument,
                           intake::Command command,
                           const std::string& page_name,
                           std::vector<std::string>* out);

// The longest position a new element may ask for, in digits.
constexpr size_t kMaxPositionDigits = 6;
// The line of a new element at a position of its own ("%s" the page name,
// then top and left).
constexpr const char kPlacedElementFormat[] =
    "%s,NewElement,t,,%s,%s,,,,,New Element";

// The element line "Ad" appends to page |page_name|: at the position
// |argument| names as "top,left" (digits each), else at the usual place.
std::string new_element_line(const std::string& page_name,
                             const std::string& argument = "");

}  // namespace commands

#endif  // KORVADEX_EDITOR_COMMANDS_H_
