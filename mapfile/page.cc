#include "mapfile/page.h"

#include "common/line_reader.h"

namespace mapfile {

PageLine read_page_line(std::FILE* file, std::string_view page, bool met,
                        std::string* line) {
  if (lines::read_line(file, line) == 0) return kPageEnded;
  if (std::feof(file)) return kPageEnded;  // a last line without its end
  if (belongs_to_page(*line, page)) return kPageLine;
  return met ? kPageEnded : kOtherLine;
}

bool read_page(std::FILE* file, long first_page, std::string_view name,
               Page* page) {
  *page = Page();
  std::fseek(file, first_page, SEEK_SET);
  bool met = false;
  std::string line;
  for (;;) {
    PageLine found = read_page_line(file, name, met, &line);
    if (found == kPageEnded) break;
    if (found == kOtherLine) continue;
    if (!met) {
      page->first_line = std::move(line);
      met = true;
      continue;
    }
    page->elements.push_back(
        split_element(std::string_view(line).substr(name.size() + 1)));
  }
  return met;
}

}  // namespace mapfile
