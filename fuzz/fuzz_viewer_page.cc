// Fuzz target: one whole viewer request over any map file.  The input holds
// the map file and, optionally, a page word:
//
//   MAP [ "\n--page--\n" PAGE ]
//
// The request runs the viewer's own entry point: the version line, the
// table section, the page search, every element block, the SNMP Tests
// Summary walk and the footer, written to /dev/null.  The SNMP query is
// switched offline first: every query fails as if its session could not be
// opened, so no datagram is sent and no name is resolved.
//
// Each input is requested twice: as the classic page, and as the wall
// screen ("wall on" in the configuration, which the viewer reads per
// request).
//
// Checked after each request: the document is complete, the exit status
// is one the viewer gives, and the map directory holds the map file alone,
// unchanged.  Then every page the map names (and the page word) is found
// through the page index exactly as reading from the first page finds it:
// the same SNMP Test and SNMP Tests Summary elements, in the same order.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/cgi_frame.h"
#include "descriptors.h"
#include "installation.h"
#include "viewer/snmpquery.h"

// The viewer's entry point, renamed so the fuzzer can call it per input.
#include "mapfile/map_file.h"
#include "mapfile/page.h"
#include "mapfile/page_index.h"
#include "viewer/evaluation.h"
#include "viewer/render.h"
#define main korvadex_main
#include "viewer/main.cc"
#undef main

namespace {

constexpr std::string_view kPageMarker = "\n--page--\n";
// The map the request names.
constexpr const char kMapName[] = "m";
// The configuration lines of the two requests of each input, after the
// map directory's.
constexpr const char kClassicConfig[] = "company_html <b>NOC</b>\n";
constexpr const char kWallConfig[] = "company_html <b>NOC</b>\nwall on\n";
// The most page names of one map compared, so that an input of many short
// lines stays quick.
constexpr size_t kMaxComparedNames = 64;

// True when |element| is what a summary walk reads of |read|.
bool same_walk_element(const page_index::WalkElement& element,
                       const mapfile::Element& read) {
  return element.type_code == read.type_code && element.name == read.name &&
         element.text == read.text && element.slot == read.slot;
}

// Compares, for page |name|, the walk elements of |set| with the page as
// read_page() reads it from the first page; aborts when they differ.
void compare_page(std::FILE* file, long first_page, const std::string& name,
                  page_index::PageSet* set) {
  mapfile::Page page;
  mapfile::read_page(file, first_page, name, &page);
  std::vector<const mapfile::Element*> walked;
  for (const mapfile::Element& element : page.elements) {
    if (element.type_code == mapfile::kSnmpTest ||
        element.type_code == mapfile::kSnmpSummary) {
      walked.push_back(&element);
    }
  }
  std::vector<page_index::WalkElement> scratch;
  const std::vector<page_index::WalkElement>& found = page_index::walk_elements(
      set, page_index::page_number(set, name), &scratch);
  if (found.size() != walked.size()) std::abort();
  for (size_t i = 0; i < found.size(); ++i) {
    if (!same_walk_element(found[i], *walked[i])) std::abort();
  }
}

// Finds the pages of the map at |path| through a page set and by reading
// from the first page, and aborts when the two differ: each name before a
// line's first comma, each text before its second, and |word|.
void compare_page_reads(const std::string& path, const std::string& word) {
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) std::abort();
  std::string line;
  if (mapfile::read_version_line(file, mapfile::kLenient, &line) == frame::kOk) {
    auto table = std::make_unique<mapfile::SlotTable>();
    long first_page = 0;
    mapfile::read_table_section(file, table.get(), &first_page);
    std::vector<std::string> names = {word};
    while (names.size() < kMaxComparedNames && lines::read_line(file, &line) != 0) {
      const size_t comma = line.find(mapfile::kDelimiter);
      if (comma == std::string::npos) continue;
      names.push_back(line.substr(0, comma));
      const size_t second = line.find(mapfile::kDelimiter, comma + 1);
      if (second != std::string::npos) names.push_back(line.substr(0, second));
    }
    page_index::PageSet set;
    page_index::start_page_set(file, first_page, &set);
    // Each name twice: the second ask is answered from what the set kept.
    for (int round = 0; round < 2; ++round) {
      for (const std::string& name : names) compare_page(file, first_page, name, &set);
    }
  }
  std::fclose(file);
}

int run_input(const uint8_t* data, size_t size) {
  const fuzzinst::Installation& inst = fuzzinst::installation(kClassicConfig);
  snmpquery::set_offline(true);

  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view map, page;
  const bool has_page = fuzzinst::split_at(input, kPageMarker, &map, &page);
  const std::string map_path = inst.maps + kMapName + mapfile::kMapExtension;
  fuzzinst::write_file(map_path, map);

  std::string program = "korvadex";
  std::string map_word = kMapName;
  std::string page_word(page);
  std::vector<char*> argv = {&program[0], &map_word[0]};
  if (has_page) argv.push_back(&page_word[0]);
  argv.push_back(nullptr);

  for (const char* config : {kClassicConfig, kWallConfig}) {
    fuzzinst::write_file(inst.config,
                         "configdir " + inst.maps + "\n" + config);
    frame::set_output(fuzzinst::output_sink());
    frame::reset_for_test();
    const int status =
        korvadex_main(static_cast<int>(argv.size() - 1), argv.data());
    snmpquery::forget_queries();
    if (frame::document_state() != frame::kStateComplete) std::abort();
    switch (status) {
      case frame::kOk:
      case frame::kCouldNotOpenFile:
      case frame::kFileIsEmpty:
      case frame::kInvalidMapFile:
      case frame::kDelimiterNotFound:
        break;
      default:
        std::abort();
    }
  }
  std::string content;
  if (fuzzinst::directory_names(inst.maps).size() != 1 ||
      !fuzzinst::read_file(map_path, &content) || content != map) {
    std::abort();
  }
  compare_page_reads(map_path, page_word);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Kept for the whole process: made before the descriptors are counted.
  fuzzinst::installation(kClassicConfig);
  fuzzinst::output_sink();
  return descriptors::run_checked(run_input, data, size);
}
