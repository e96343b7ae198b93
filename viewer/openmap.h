// Opening a map for the viewer and for its monitoring check: the map file,
// its version line and table section, and the name of its first page.
#ifndef KORVADEX_VIEWER_OPENMAP_H_
#define KORVADEX_VIEWER_OPENMAP_H_

#include <cstdio>
#include <string>

#include "common/cgi_frame.h"
#include "mapfile/map_file.h"

namespace openmap {

// A map file opened for reading its pages, its table section read.
struct OpenMap {
  std::FILE* file = nullptr;
  mapfile::SlotTable table;
  long first_page = 0;  // file position of the first page line
  ~OpenMap() {
    if (file != nullptr) std::fclose(file);
  }
};

// Opens map |name| of the map directory |configdir| and reads its version
// line and table section.  Returns kOk, kCouldNotOpenFile (|path| names the
// file that could not be opened; it stays empty when the name was refused
// before any file was touched, as one that could reach outside the map
// directory) or the version line's error.
frame::Error open_map(const std::string& configdir, const std::string& name,
                      OpenMap* map, std::string* path);

// Finds the name of the map's first page from its first page line.  Returns
// kOk, kFileIsEmpty (no usable line) or kDelimiterNotFound (no comma).
frame::Error first_page_of(const OpenMap& map, std::string* page);

}  // namespace openmap

#endif  // KORVADEX_VIEWER_OPENMAP_H_
