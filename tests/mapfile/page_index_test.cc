// Tests of the page index and the page set: pages are found where reading
// from the first page finds them, each read once, in bounded memory.
#include "mapfile/page_index.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "mapfile/page.h"

namespace {

// A map's page section in memory, opened as a file; the section starts at
// position 0.
struct MemoryMap {
  std::string content;
  std::FILE* file = nullptr;
  explicit MemoryMap(std::string text) : content(std::move(text)) {
    file = fmemopen(&content[0], content.size(), "r");
  }
  ~MemoryMap() {
    if (file != nullptr) std::fclose(file);
  }
};

// The file position where line |text| (the first one that is exactly it)
// begins in |content|.
long line_at(const std::string& content, const std::string& text) {
  size_t at = 0;
  for (;;) {
    const size_t end = content.find('\n', at);
    std::string line = content.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == text) return static_cast<long>(at);
    if (end == std::string::npos) return -2;
    at = end + 1;
  }
}

// "name:type:text:slot>page" for each walk element.
std::vector<std::string> described(const std::vector<page_index::WalkElement>& elements) {
  std::vector<std::string> out;
  for (const page_index::WalkElement& e : elements) {
    out.push_back(e.name + ":" + std::to_string(e.type_code) + ":" + e.text + ":" +
                  std::to_string(e.slot));
  }
  return out;
}

// The same for the elements read_page() reads, the walk's types only.
std::vector<std::string> read_as_before(std::FILE* file, const std::string& name) {
  mapfile::Page page;
  mapfile::read_page(file, 0, name, &page);
  std::vector<std::string> out;
  for (const mapfile::Element& e : page.elements) {
    if (e.type_code != mapfile::kSnmpTest && e.type_code != mapfile::kSnmpSummary) continue;
    out.push_back(e.name + ":" + std::to_string(e.type_code) + ":" + e.text + ":" +
                  std::to_string(e.slot));
  }
  return out;
}

const std::string kLongName(mapfile::kMaxPageNameLength + 1, 'L');

// Pages A and B, A again later (a duplicate), a page with a comma in the
// names it is asked by, a line without a comma, an overlong name, and a
// page after the empty line that ends the section.
const std::string kMap =
    "A,A,Page A,,,\r\n"
    "A,a1,S,1,1,1,,,,,public\r\n"
    "A,B,C,0,1,1,,,,,p.gif,f.gif\r\n"
    "A,t,t,,1,1,,,,,text\r\n"
    "B,B,Page B,,,\r\n"
    "B,b1,S,2,1,1,,,,,private\r\n"
    "x,y,Page x,,,\r\n"
    "x,y,S,3,1,1,,,,,xy\r\n"
    "x,z,C,0,1,1,,,,,p,f\r\n"
    "A,A,Again,,,\r\n"
    "A,late,S,4,1,1,,,,,late\r\n"
    "nocomma\r\n"
    "N,N,Page N,,,\r\n"
    "N,n,S,5,1,1,,,,,n\r\n" +
    kLongName + "," + kLongName + ",Long,,,\r\n"
    "\r\n"
    "After,After,Past the end,,,\r\n";

TEST(PageIndex, FindsTheFirstLineOfEachPage) {
  MemoryMap map(kMap);
  page_index::PageIndex index;
  page_index::build_index(map.file, 0, &index);
  const std::map<std::string, long> expected = {
      {"A", line_at(kMap, "A,A,Page A,,,")},
      {"B", line_at(kMap, "B,B,Page B,,,")},
      {"x", line_at(kMap, "x,y,Page x,,,")},
      {"N", line_at(kMap, "N,N,Page N,,,")},
  };
  const std::map<std::string, long> found(index.starts.begin(), index.starts.end());
  EXPECT_EQ(expected, found);
  EXPECT_FALSE(index.full);

  const struct {
    const char* what;
    std::string name;
    long start;
  } cases[] = {
      {"a page", "B", expected.at("B")},
      {"a duplicate name: its first page", "A", expected.at("A")},
      {"a name with a comma: from its first field on", "x,y", expected.at("x")},
      {"a name with a comma of no page", "q,y", page_index::kNoPage},
      {"a page named but absent", "nosuch", page_index::kNoPage},
      {"a page past the section's end", "After", page_index::kNoPage},
      {"a name longer than any page name", kLongName, page_index::kNoPage},
      {"the empty name", "", page_index::kNoPage},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.start, page_index::page_start(index, c.name)) << c.what;
  }
}

// Every name a request might ask: a set gives the walk elements that
// reading from the first page gives, asked once and again.
TEST(PageSet, ReadsPagesAsReadingFromTheFirstPageDoes) {
  const std::vector<std::string> maps = {
      kMap,
      // Only a last line without its line end: no page.
      "A,A,Page,,,",
      // A line of another page ends a page; a page's first line stands as
      // its header even when it is an element line.
      "P,s,S,1,1,1,,,,,c\nP,s2,S,2,1,1,,,,,c\nQ,Q,,,,\nP,s3,S,3,1,1,,,,,c\n",
      // A page whose line is longer than a piece: its next piece reads as
      // a line of its own, here one of page "P" again.
      "P,P,,,,\nP,a,S,1,1,1,,,,," + std::string(1023 - 16, 'c') + "P,b,C,0,1,1,,,,,x\n",
      // Pages beyond the first block of the reader, asked out of order.
      [] {
        std::string big;
        for (int p = 0; p < 400; ++p) {
          const std::string page = "p" + std::to_string(p);
          big += page + "," + page + ",Page,,,\r\n";
          for (int e = 0; e < 5; ++e) {
            big += page + ",e" + std::to_string(e) + ",S,1,1,1,,,,,c" + std::to_string(p) + "\r\n";
            big += page + ",t" + std::to_string(e) + ",t,,1,1,,,,,filler text\r\n";
          }
          big += page + ",p" + std::to_string((p * 7) % 400) + ",C,0,1,1,,,,,x\r\n";
        }
        return big + "\r\n";
      }(),
  };
  const std::vector<std::string> names = {"A", "B", "x", "x,y", "x,z", "N", "nosuch",
                                          "After", kLongName, "", "P", "Q", "p0",
                                          "p399", "p7", "p200", "p1", "s"};
  for (const std::string& content : maps) {
    MemoryMap map(content);
    page_index::PageSet set;
    page_index::start_page_set(map.file, 0, &set);
    for (int round = 0; round < 2; ++round) {
      for (const std::string& name : names) {
        std::vector<page_index::WalkElement> scratch;
        const std::vector<page_index::WalkElement>& found =
            page_index::walk_elements(&set, page_index::page_number(&set, name), &scratch);
        EXPECT_EQ(read_as_before(map.file, name), described(found))
            << "page '" << name << "' of a map of " << content.size() << " bytes";
        // A summary element knows the number of the page it names.
        for (const page_index::WalkElement& e : found) {
          if (e.type_code != mapfile::kSnmpSummary) continue;
          ASSERT_GE(e.page, 0);
          EXPECT_EQ(e.name, set.pages[e.page].name);
        }
      }
    }
  }
}

TEST(PageSet, ReadsEachPageOnceAndNumbersNamesOnce) {
  MemoryMap map(kMap);
  page_index::PageSet set;
  page_index::start_page_set(map.file, 0, &set);
  const int a = page_index::page_number(&set, "A");
  EXPECT_EQ(a, page_index::page_number(&set, "A"));
  EXPECT_NE(a, page_index::page_number(&set, "B"));
  EXPECT_FALSE(set.indexed) << "numbering reads nothing";
  std::vector<page_index::WalkElement> scratch;
  const std::vector<page_index::WalkElement>* first =
      &page_index::walk_elements(&set, a, &scratch);
  EXPECT_TRUE(set.indexed);
  EXPECT_TRUE(set.pages[a].kept);
  EXPECT_EQ(2u, first->size());  // its SNMP Test and its summary
  // Kept: the second ask gives the same elements without reading.
  EXPECT_EQ(first, &page_index::walk_elements(&set, a, &scratch));
  // Marks of walks: a new walk's mark is on no page yet.
  const unsigned walk = page_index::begin_walk(&set);
  for (const page_index::SetPage& page : set.pages) EXPECT_NE(walk, page.mark);
  EXPECT_NE(walk, page_index::begin_walk(&set));
}

// A map of more pages than the index holds: the index stops taking names
// and the pages past it are still found, by reading on from the first name
// it could not take.  The kept elements are bounded too.
TEST(PageSet, HugeMapsStayBounded) {
  const size_t pages = page_index::kMaxIndexedPages + 50;
  std::string content;
  content.reserve(pages * 60);
  for (size_t p = 0; p < pages; ++p) {
    const std::string page = "p" + std::to_string(p);
    content += page + "," + page + ",,,,\n" + page + ",a,S,1,1,1,,,,,c" + std::to_string(p) + "\n";
  }
  content += "\n";
  MemoryMap map(content);
  page_index::PageIndex index;
  page_index::build_index(map.file, 0, &index);
  EXPECT_EQ(page_index::kMaxIndexedPages, index.starts.size());
  EXPECT_TRUE(index.full);
  const std::string first_left_out = "p" + std::to_string(page_index::kMaxIndexedPages);
  EXPECT_EQ(line_at(content, first_left_out + "," + first_left_out + ",,,,"), index.overflow);
  EXPECT_EQ(index.overflow, page_index::page_start(index, "p" + std::to_string(pages - 1)));
  EXPECT_EQ(index.overflow, page_index::page_start(index, "nosuch"));
  EXPECT_EQ(line_at(content, "p0,p0,,,,"), page_index::page_start(index, "p0"));

  page_index::PageSet set;
  page_index::start_page_set(map.file, 0, &set);
  std::vector<page_index::WalkElement> scratch;
  size_t read = 0;
  for (size_t p = 0; p < pages; p += 97) {
    const std::string name = "p" + std::to_string(p);
    const auto& found = page_index::walk_elements(&set, page_index::page_number(&set, name), &scratch);
    ASSERT_EQ(1u, found.size()) << name;
    EXPECT_EQ("c" + std::to_string(p), found[0].text);
    ++read;
  }
  for (const std::string& name : {"p" + std::to_string(pages - 1), std::string("nosuch")}) {
    EXPECT_EQ(read_as_before(map.file, name),
              described(page_index::walk_elements(&set, page_index::page_number(&set, name),
                                                  &scratch)))
        << name;
  }
  EXPECT_LE(set.kept_count, page_index::kMaxKeptElements);

  // Past the kept bound, a page is read again each time: still right.
  page_index::PageSet small;
  page_index::start_page_set(map.file, 0, &small);
  small.kept_count = page_index::kMaxKeptElements;
  const int p5 = page_index::page_number(&small, "p5");
  const auto& once = page_index::walk_elements(&small, p5, &scratch);
  EXPECT_EQ(&scratch, &once);
  EXPECT_FALSE(small.pages[p5].kept);
  ASSERT_EQ(1u, once.size());
  EXPECT_EQ("c5", once[0].text);
}

}  // namespace
