// The maps to open: the editor without a map name lists the map files of
// the map directory, each a link that opens it in the editor.
#ifndef KORVADEX_EDITOR_MAP_LIST_H_
#define KORVADEX_EDITOR_MAP_LIST_H_

#include <string>
#include <vector>

namespace map_list {

// The heading above the list.
constexpr const char kMapListHeading[] = "Maps to open";
// At most this many maps are listed: a directory of more is not a list to
// pick from by eye, and the page stays small.
constexpr size_t kMaxListed = 500;

// The names (without the extension) of the map files in |configdir|, in
// byte order: regular files ending in the map extension whose names are
// usable in a request; at most kMaxListed.
std::vector<std::string> map_names(const std::string& configdir);

// Writes the list of map_names(|configdir|), nothing when there is none.
void write_map_list(const std::string& configdir);

}  // namespace map_list

#endif  // KORVADEX_EDITOR_MAP_LIST_H_
