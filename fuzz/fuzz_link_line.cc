// Fuzz target: the link line reader over any text, each line taken as the
// text after "P," of a page line and as a table line.  What the reader
// accepts must be written back to the same link, and a written line must
// read back to itself.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "descriptors.h"
#include "mapfile/link_line.h"

namespace {

// Compares the listed fields one by one, so any field that the writer drops or changes on the way
// back makes the two links differ.
bool same_link(const link_line::Link& a, const link_line::Link& b) {
  return a.name == b.name && a.from.is_point == b.from.is_point &&
         a.from.element == b.from.element && a.from.left == b.from.left &&
         a.from.top == b.from.top && a.to.is_point == b.to.is_point &&
         a.to.element == b.to.element && a.to.left == b.to.left &&
         a.to.top == b.to.top && a.if_index == b.if_index &&
         a.if_name == b.if_name && a.width == b.width &&
         a.label.rate == b.label.rate && a.label.percent == b.label.percent &&
         a.label.middle == b.label.middle && a.bandwidth == b.bandwidth &&
         a.agent == b.agent && a.community == b.community;
}

void check_line(std::string_view line) {
  link_line::Link link;
  // Round trip: an accepted line is written, read again and written again, so the second read must
  // succeed, equal the first link and give the same text.
  if (link_line::parse_link_text(line, &link) == link_line::kOk) {
    const std::string written = link_line::format_link(link);
    link_line::Link again;
    if (link_line::parse_link_text(written, &again) != link_line::kOk) std::abort();
    if (!same_link(link, again)) std::abort();
    if (link_line::format_link(again) != written) std::abort();
    // Any link the reader accepts must give a drawn width from 1 to kMaxWidth.
    const int width = link_line::width_px(link);
    if (width < 1 || width > link_line::kMaxWidth) std::abort();
  }
  // The same line, split as a page element, may be rejected, but the error it gives must lie from
  // kOk up to just below kErrorCount.
  mapfile::Element element = mapfile::split_element(line);
  link_line::Link split;
  const link_line::Error error = link_line::parse_link(element, &split);
  if (error < link_line::kOk || error >= link_line::kErrorCount) std::abort();

  link_line::TableLines table;
  if (link_line::add_table_line(line, &table) == link_line::kOk) {
    const std::string scale = link_line::format_scale(table.scale);
    link_line::Scale again;
    if (link_line::parse_scale(scale, &again) != link_line::kOk) std::abort();
    if (link_line::format_scale(again) != scale) std::abort();
    // Percents below 0, within 0 to 100 and above 100 must each still give a colour from an
    // accepted scale.
    for (const double percent : {-5.0, 0.0, 50.0, 100.0, 250.0}) {
      if (!link_line::is_colour(link_line::colour_for(table.scale, percent))) {
        std::abort();
      }
    }
  }
}

int run_input(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  while (!text.empty()) {
    // Lines are cut at each '\n', so "a\nb" checks "a" and "b", "a\n" checks only "a", and empty
    // input checks nothing.
    const size_t end = text.find('\n');
    check_line(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text = text.substr(end + 1);
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return descriptors::run_checked(run_input, data, size);
}
