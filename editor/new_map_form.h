// The new map file form: the page the editor writes when its request names
// no map file.  It asks for the name of a map file to create.
#ifndef KORVADEX_EDITOR_NEW_MAP_FORM_H_
#define KORVADEX_EDITOR_NEW_MAP_FORM_H_

#include <string>

namespace new_map_form {

// The refused name's message stands above the form in this piece.
constexpr const char kRefusalFormat[] = "<p><b>%s</b></p>\n";

// Writes the form from the title on (the title is open) to its closing
// tags, with |refusal| above it when not empty.
void write_new_map_form(const std::string& refusal);

}  // namespace new_map_form

#endif  // KORVADEX_EDITOR_NEW_MAP_FORM_H_
