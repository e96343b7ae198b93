#include "mapfile/page.h"

#include "common/lines.h"

namespace mapfile {

PageLine read_page_line(lines::BlockReader* reader, std::string_view page,
                        bool met, std::string_view* line) {
  bool at_file_end = false;
  if (lines::read_block_line(reader, line, &at_file_end) == 0) return kPageEnded;
  if (at_file_end) return kPageEnded;  // a last line without its end
  if (belongs_to_page(*line, page)) return kPageLine;
  return met ? kPageEnded : kOtherLine;
}

bool read_page(std::FILE* file, long first_page, std::string_view name,
               Page* page) {
  std::fseek(file, first_page, SEEK_SET);
  // The pages before this one are read through, so they go by in blocks.
  lines::BlockReader reader;
  lines::start_block_reader(file, &reader);
  return read_page_from(&reader, name, page);
}

bool read_page_from(lines::BlockReader* reader, std::string_view name,
                    Page* page) {
  *page = Page();
  // A name longer than any page name cannot be met.
  if (name.size() > kMaxPageNameLength) return false;
  bool met = false;
  std::string_view line;
  for (;;) {
    PageLine found = read_page_line(reader, name, met, &line);
    if (found == kPageEnded) break;
    if (found == kOtherLine) continue;
    if (!met) {
      page->first_line = std::string(line);
      met = true;
      continue;
    }
    page->elements.push_back(split_element(line.substr(name.size() + 1)));
  }
  return met;
}

}  // namespace mapfile
