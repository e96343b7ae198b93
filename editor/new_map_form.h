// The new map file form: the page the editor writes when its request names
// no map file.  It asks for the name of a map file to create.
#ifndef KORVADEX_EDITOR_NEW_MAP_FORM_H_
#define KORVADEX_EDITOR_NEW_MAP_FORM_H_

#include <string>

#include "editor/history.h"

namespace new_map_form {

// The refused name's message stands above the form in this piece.
constexpr const char kRefusalFormat[] = "<p><b>%s</b></p>\n";

// The heading of the list of deleted maps that can be restored.
constexpr const char kDeletedMapsHeading[] = "Deleted maps in the history";

// Writes the form from the title on (the title is open) to its closing
// tags, with |refusal| (escaped) above it when not empty, and after it the
// maps of map directory |configdir| that were deleted but have versions in
// the history, each with a form that restores one.  The page loads no
// script, so it has no menu of the editor page.
void write_new_map_form(const std::string& refusal, const std::string& configdir);

}  // namespace new_map_form

#endif  // KORVADEX_EDITOR_NEW_MAP_FORM_H_
