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
// Checked after each request: the document is complete, the exit status
// is one the viewer gives, and the map directory holds the map file alone,
// unchanged.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/cgi_frame.h"
#include "descriptors.h"
#include "installation.h"
#include "viewer/snmp_query.h"

// The viewer's entry point, renamed so the fuzzer can call it per input.
#include "mapfile/map_file.h"
#include "mapfile/page.h"
#include "viewer/evaluate.h"
#include "viewer/render.h"
#define main korvadex_main
#include "viewer/main.cc"
#undef main

namespace {

constexpr std::string_view kPageMarker = "\n--page--\n";
// The map the request names.
constexpr const char kMapName[] = "m";
// The configuration lines the installation starts with.
constexpr const char kConfigExtra[] = "company_html <b>NOC</b>\n";

int run_input(const uint8_t* data, size_t size) {
  const fuzzinst::Installation& inst = fuzzinst::installation(kConfigExtra);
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

  frame::set_output(fuzzinst::output_sink());
  frame::reset_for_test();
  const int status = korvadex_main(static_cast<int>(argv.size() - 1), argv.data());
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
  std::string content;
  if (fuzzinst::directory_names(inst.maps).size() != 1 ||
      !fuzzinst::read_file(map_path, &content) || content != map) {
    std::abort();
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Kept for the whole process: made before the descriptors are counted.
  fuzzinst::installation(kConfigExtra);
  fuzzinst::output_sink();
  return descriptors::run_checked(run_input, data, size);
}
