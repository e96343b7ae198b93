// Where the pages of a map begin, and the pages a request's summaries walk.
// The index is made in one pass over the page section; each page a summary
// walks is then read once, from its own first line, and kept with the
// elements a walk uses.  So a view costs about one read of the map however
// many summaries its page holds (finding each summarised page by reading
// the map again from its first page cost the map's size per summary).
#ifndef KORVADEX_MAPFILE_PAGE_INDEX_H_
#define KORVADEX_MAPFILE_PAGE_INDEX_H_

#include <cstdio>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/lines.h"
#include "mapfile/map_file.h"

namespace page_index {

// The most page names an index holds.  A name costs at most some 200 bytes
// (98 characters and the table's own), so an index stays within about
// 13 MB whatever the map; a map of more pages than this (far more than
// anyone draws) has its further pages found by reading on from the first
// name the index could not take.
constexpr size_t kMaxIndexedPages = 65536;
// The most walk elements (and pages, one each) a page set keeps.  Past it
// a page is read again each time a walk reaches it, so the memory of a
// request stays bounded (some 100 bytes and the texts per element) while
// its time grows.
constexpr size_t kMaxKeptElements = 65536;
// What page_start() gives for a page that is not in the map.
constexpr long kNoPage = -1;

// The first line of each page name in a page section.
struct PageIndex {
  // Page name (the text before a line's first comma) -> file position of
  // the first line of the section that carries it.
  std::unordered_map<std::string, long> starts;
  bool full = false;  // names were met that the index could not take
  long overflow = 0;  // when full: the first line of the first such name
};

// Builds |index| over the page section of |file|, which starts at file
// position |first_page|, in one pass.  The section ends where read_page()
// stops looking: at an empty line, the end of the file, or a last line
// without its line end.  Names longer than kMaxPageNameLength are left
// out, as no page of such a name can be read.  Moves the file's position.
void build_index(std::FILE* file, long first_page, PageIndex* index);

// Where read_page_from() should start to read page |name|: at its first
// line, or (for a name with a comma, or one the full index could not take)
// at a line before it; kNoPage when no line of the section belongs to the
// page.  The first line of a page of name "a,b" begins "a,b,", so it is one
// of the lines of index name "a".
long page_start(const PageIndex& index, std::string_view name);

// One element of a summarised page as a summary walk uses it: an SNMP Test
// element (agent |name|, community |text|, the test of |slot|) or an SNMP
// Tests Summary element (the page |name|, known in its set as |page|).
struct WalkElement {
  mapfile::ElementType type_code = mapfile::kNoType;
  std::string name;
  std::string text;
  int slot = -1;
  int page = -1;
};

// A page of a page set, known by its number in the set.
struct SetPage {
  std::string name;
  bool kept = false;                  // |elements| were read and kept
  std::vector<WalkElement> elements;  // its walk elements in page order
  unsigned mark = 0;                  // the last walk that visited it
};

// The pages the summaries of one request walk, read through one index.
struct PageSet {
  std::FILE* file = nullptr;
  long first_page = 0;  // file position of the first page line
  bool indexed = false;  // the index is made when the first page is read
  PageIndex index;
  lines::BlockReader reader;  // pages near each other come from one block
  std::unordered_map<std::string, int> numbers;  // name -> page number
  std::deque<SetPage> pages;  // by number; a deque keeps them in place
  size_t kept_count = 0;      // kept elements, and one per kept page
  unsigned walks = 0;         // the walks begun, the last one's mark
};

// Starts a page set over the page section of |file| at |first_page|; it
// reads nothing until a page is read.
void start_page_set(std::FILE* file, long first_page, PageSet* set);

// The number of page |name| in |set|, given on its first ask; reads
// nothing.
int page_number(PageSet* set, const std::string& name);

// The SNMP Test and SNMP Tests Summary elements of page |page| (a number)
// in page order, as read_page() would read the page (none for a page that
// is not in the map).  The first read of a set builds its index; the first
// ask of a page reads it and keeps its elements while the set keeps fewer
// than kMaxKeptElements, otherwise they are read into |scratch| each time.
// The result stays valid while the set lives, or until |scratch| is
// reused.
const std::vector<WalkElement>& walk_elements(PageSet* set, int page,
                                              std::vector<WalkElement>* scratch);

// Begins a walk over the pages of |set|: returns its mark, which no page
// bears yet.
unsigned begin_walk(PageSet* set);

}  // namespace page_index

#endif  // KORVADEX_MAPFILE_PAGE_INDEX_H_
