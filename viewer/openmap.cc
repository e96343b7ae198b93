/*
 * Opens a named map under the map directory, reads its version line and table section, and records
 * where the pages start; first_page_of later seeks to that position to take the first page's name.
 */
#include "viewer/openmap.h"

namespace openmap {

namespace {

// A first page line shorter than this is taken for a missing one.
constexpr int kMinFirstPageLine = 3;

}  // namespace

frame::Error open_map(const std::string& configdir, const std::string& name,
                      OpenMap* map, std::string* path) {
  if (!mapfile::map_path(configdir, name, path)) {
    return frame::kCouldNotOpenFile;
  }
  // The opened file is kept in map, whose destructor closes it, so the early returns below leave
  // nothing open.
  if (!mapfile::is_safe_map_name(name) || !mapfile::file_exists(*path) ||
      (map->file = std::fopen(path->c_str(), "r")) == nullptr) {
    return frame::kCouldNotOpenFile;
  }
  std::string line;
  frame::Error code =
      mapfile::read_version_line(map->file, mapfile::kLenient, &line);
  if (code != frame::kOk) return code;
  mapfile::read_table_section(map->file, &map->table, &map->first_page);
  return frame::kOk;
}

frame::Error first_page_of(const OpenMap& map, std::string* page) {
  std::string line;
  // Seeking makes the result independent of where earlier reads left the file.
  std::fseek(map.file, map.first_page, SEEK_SET);
  if (lines::read_line(map.file, &line) < kMinFirstPageLine) {
    return frame::kFileIsEmpty;
  }
  if (line.find(mapfile::kDelimiter) == std::string::npos) {
    return frame::kDelimiterNotFound;
  }
  *page = std::string(mapfile::first_page_name(line));
  return frame::kOk;
}

}  // namespace openmap
