// Fuzz target: the map file readers over any file: the version line, the
// table section with its SNMP tests (reporting, as the editor reads it),
// and every page line split as a header and as an element.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/cgi_frame.h"
#include "descriptors.h"
#include "mapfile/map_file.h"

namespace {

int run_input(const uint8_t* data, size_t size) {
  std::string content(reinterpret_cast<const char*>(data), size);
  std::FILE* file = fmemopen(content.empty() ? nullptr : content.data(),
                             content.size() ? content.size() : 1, "r");
  if (!file) return 0;
  std::string line;
  mapfile::read_version_line(file, mapfile::kLenient, &line);
  static mapfile::SlotTable table;
  for (mapfile::Slot& slot : table.slots) slot = mapfile::Slot();
  std::string warnings;
  while (lines::read_line(file, &line) != 0) {
    const size_t before = warnings.size();
    const int slot = mapfile::add_table_line(line, mapfile::kReport, &table, &warnings);
    // A line is either taken or reported (or, without a comma, neither).
    if (slot >= 0 && warnings.size() != before) std::abort();
  }
  for (const mapfile::Slot& slot : table.slots) {
    if (slot.state == mapfile::kSlotEmpty) continue;
    if (slot.text.size() > lines::kMaxLineLength) std::abort();
  }
  std::string page;
  while (lines::read_line(file, &line) != 0) {
    if (page.empty()) page = std::string(mapfile::first_page_name(line));
    if (mapfile::is_page_header(line, page)) {
      mapfile::split_page_header(
          std::string_view(line).substr(2 * (page.size() + 1)));
    } else if (mapfile::belongs_to_page(line, page)) {
      mapfile::Element e =
          mapfile::split_element(std::string_view(line).substr(page.size() + 1));
      if (e.type_code < mapfile::kNoType || e.type_code > mapfile::kSnmpValue)
        std::abort();
    }
  }
  std::fclose(file);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return descriptors::run_checked(run_input, data, size);
}
