// Reading one page of a map file into a list of elements, as the viewer
// does for the page it shows and for the pages its summaries judge.  Only
// the lines of that page are kept, so a request's memory is bounded by the
// page, not by the map.
#ifndef KORVADEX_MAPFILE_PAGE_H_
#define KORVADEX_MAPFILE_PAGE_H_

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "common/lines.h"
#include "mapfile/map_file.h"

namespace mapfile {

// What read_page_line() found.
enum PageLine {
  kPageEnded,  // no line, an empty line, a last line without its end, or a
               // line of another page after the page began
  kOtherLine,  // a line before the page began
  kPageLine,   // a line of the page
};

// One page as the viewer reads it.
struct Page {
  std::string first_line;         // the page's first line: its header, or
                                  // an element line standing in its place
  std::vector<Element> elements;  // the lines after it, in page order
};

// Reads the next line piece from |reader| while scanning for page |page|
// (|met|: the page has begun); |line| views it until the next read.
PageLine read_page_line(lines::BlockReader* reader, std::string_view page,
                        bool met, std::string_view* line);

// Reads page |name| from the page section of |file|, which starts at file
// position |first_page|, into |page|.  A last line without its line end is
// not part of the page.  Returns true when the page was met (never for a
// name longer than kMaxPageNameLength).
bool read_page(std::FILE* file, long first_page, std::string_view name,
               Page* page);

// Reads page |name| as read_page() does, from where |reader| stands: the
// lines before the page's first one are passed over, so any position at or
// before it in the page section will do.
bool read_page_from(lines::BlockReader* reader, std::string_view name,
                    Page* page);

}  // namespace mapfile

#endif  // KORVADEX_MAPFILE_PAGE_H_
