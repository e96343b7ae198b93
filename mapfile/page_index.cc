#include "mapfile/page_index.h"

#include <utility>

#include "mapfile/page.h"

namespace page_index {

namespace {

// Takes the next field off |text| as the element splitter does: the text
// up to its first comma, and |text| moves past that comma (to nothing when
// there is none).
std::string_view take_field(std::string_view* text) {
  const size_t comma = text->find(mapfile::kDelimiter);
  const std::string_view field = text->substr(0, comma);
  *text = comma == std::string_view::npos ? std::string_view()
                                          : text->substr(comma + 1);
  return field;
}

// The type code split_element() finds for the element text |text| (after
// "P,"), from its second and third fields alone: most lines of a page are
// of no use to a walk, and splitting them all was most of its reading.
mapfile::ElementType element_type_of(std::string_view text) {
  take_field(&text);  // the element's name
  const std::string_view type = take_field(&text);
  const std::string_view index = take_field(&text);
  return mapfile::element_type_code(type, !index.empty());
}

// Reads page |name| from where |reader| stands, as read_page_from() reads
// it, into its walk elements; summary elements get their page numbers.
void read_walk_elements(PageSet* set, const std::string& name,
                        std::vector<WalkElement>* elements) {
  bool met = false;
  std::string_view line;
  for (;;) {
    const mapfile::PageLine found =
        mapfile::read_page_line(&set->reader, name, met, &line);
    if (found == mapfile::kPageEnded) break;
    if (found == mapfile::kOtherLine) continue;
    if (!met) {  // the first line stands as the page's header
      met = true;
      continue;
    }
    const std::string_view text = line.substr(name.size() + 1);
    const mapfile::ElementType type = element_type_of(text);
    if (type != mapfile::kSnmpTest && type != mapfile::kSnmpSummary) continue;
    mapfile::Element element = mapfile::split_element(text);
    WalkElement walked;
    walked.type_code = element.type_code;
    walked.name = std::move(element.name);
    walked.text = std::move(element.text);
    walked.slot = element.slot;
    if (type == mapfile::kSnmpSummary) {
      walked.page = page_number(set, walked.name);
    }
    elements->push_back(std::move(walked));
  }
}

}  // namespace

void build_index(std::FILE* file, long first_page, PageIndex* index) {
  *index = PageIndex();
  std::fseek(file, first_page, SEEK_SET);
  lines::BlockReader reader;
  lines::start_block_reader(file, &reader);
  // The lines of a page follow each other: a line of the same name as the
  // one before it needs no look-up.
  std::string previous;
  bool after_named_line = false;
  for (;;) {
    const long at = lines::block_position(reader);
    std::string_view line;
    bool at_file_end = false;
    // Where read_page_line() ends every page, the section ends.
    if (lines::read_block_line(&reader, &line, &at_file_end) == 0 ||
        at_file_end) {
      break;
    }
    const size_t comma = line.find(mapfile::kDelimiter);
    if (comma == std::string_view::npos ||
        comma > mapfile::kMaxPageNameLength) {
      after_named_line = false;
      continue;
    }
    const std::string_view name = line.substr(0, comma);
    if (after_named_line && name == previous) continue;
    previous.assign(name);
    after_named_line = true;
    if (index->starts.count(previous) != 0) continue;
    if (index->starts.size() >= kMaxIndexedPages) {
      if (!index->full) {
        index->full = true;
        index->overflow = at;
      }
      continue;
    }
    index->starts.emplace(previous, at);
  }
}

long page_start(const PageIndex& index, std::string_view name) {
  if (name.size() > mapfile::kMaxPageNameLength) return kNoPage;
  const auto found =
      index.starts.find(std::string(mapfile::first_page_name(name)));
  if (found != index.starts.end()) return found->second;
  return index.full ? index.overflow : kNoPage;
}

void start_page_set(std::FILE* file, long first_page, PageSet* set) {
  set->file = file;
  set->first_page = first_page;
  set->indexed = false;
  set->index = PageIndex();
  set->numbers.clear();
  set->pages.clear();
  set->kept_count = 0;
  set->walks = 0;
}

int page_number(PageSet* set, const std::string& name) {
  const auto known = set->numbers.find(name);
  if (known != set->numbers.end()) return known->second;
  const int number = static_cast<int>(set->pages.size());
  set->pages.emplace_back();
  set->pages.back().name = name;
  set->numbers.emplace(name, number);
  return number;
}

const std::vector<WalkElement>& walk_elements(PageSet* set, int page,
                                              std::vector<WalkElement>* scratch) {
  if (set->pages[page].kept) return set->pages[page].elements;
  if (!set->indexed) {
    build_index(set->file, set->first_page, &set->index);
    lines::start_block_reader(set->file, &set->reader);
    set->indexed = true;
  }
  // The deque keeps this page in place while the pages its summaries name
  // are numbered.
  const std::string& name = set->pages[page].name;
  const long start = page_start(set->index, name);
  scratch->clear();
  if (start != kNoPage && lines::seek_block_reader(&set->reader, start)) {
    read_walk_elements(set, name, scratch);
  }
  const size_t count = scratch->size() + 1;
  if (set->kept_count + count > kMaxKeptElements) return *scratch;
  set->kept_count += count;
  SetPage& kept = set->pages[page];
  kept.elements = std::move(*scratch);
  kept.kept = true;
  return kept.elements;
}

unsigned begin_walk(PageSet* set) { return ++set->walks; }

}  // namespace page_index
