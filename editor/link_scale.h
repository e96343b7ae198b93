// The links' colour scale as the editor page carries it: the text of the
// map's scale line travels in a posted field of its own beside the HREFs
// and SNMP tests, and the working image takes it in place of the file's
// scale line.  A page that posts no such field (a map without a scale
// line, or a page written before the field existed) keeps the file's scale
// line as it stands; agent lines are never posted and always kept.
#ifndef KORVADEX_EDITOR_LINK_SCALE_H_
#define KORVADEX_EDITOR_LINK_SCALE_H_

#include <string>
#include <string_view>
#include <vector>

#include "common/lines.h"
#include "mapfile/link_line.h"

namespace link_scale {

// The posted field of Results that holds the text after "scale," of the
// map's scale line; empty asks for no scale line (the default scale).  Its
// first letter is none of the table and element fields' (h, s, v), so the
// table commands never take it for an HREF or SNMP test.
constexpr std::string_view kFieldName = "linkscale";
constexpr std::string_view kField = "linkscale=";
// A scale line begins so.
constexpr std::string_view kLinePrefix = "scale,";
// The viewer reads table lines in pieces of this many characters: a longer
// scale line would reach it cut in two, so the editor writes none.
constexpr size_t kMaxLine = lines::kMaxLineLength;
// Why a posted scale that long is refused.
constexpr const char kTooLongMessage[] = "the scale line is longer than 1023 characters";
// The note on a posted scale the viewer could not read: the file's stays.
constexpr const char kBadScaleNoteFormat[] = "Link colour scale not changed: %s";

// What became of the scale lines.
enum Result {
  kKept,      // as the file holds them (none posted, or the same)
  kChanged,   // the posted scale in place of the file's
  kRemoved,   // the file's scale lines dropped
  kBadScale,  // the posted scale is malformed or too long: the file's kept
};

// The text after "scale," of the last scale line among |lines| (the one
// the viewer uses); false when there is none.
bool last_scale(const std::vector<std::string>& lines, std::string* text);

// The value of the last posted scale field among |fields|; false when
// none was posted.
bool posted_scale(const std::vector<std::string>& fields, std::string* text);

// Appends the scale and agent lines among |table| (the file's table lines)
// to |out|, in file order, with the scale posted among |fields| in place of
// the file's: the new line where the first scale line stood (at the end
// when there was none), the other scale lines dropped.  A posted scale
// equal to the file's changes nothing; a malformed or too long one changes
// nothing and gives kBadScale with the reason in |why| (words for the page
// message; empty otherwise).
Result merge(const std::vector<std::string>& table,
             const std::vector<std::string>& fields,
             std::vector<std::string>* out, std::string* why);

// Writes the hidden field of Results for the table's |link_lines| when they
// hold a scale line, and nothing otherwise (a map without one keeps its
// editor page as it was).
void write_field(const std::vector<std::string>& link_lines);

}  // namespace link_scale

#endif  // KORVADEX_EDITOR_LINK_SCALE_H_
