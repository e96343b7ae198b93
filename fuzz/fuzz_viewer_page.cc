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
// unchanged.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/cgi_frame.h"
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
// The configuration lines of the two requests of each input, after the
// map directory's.
constexpr const char kClassicConfig[] = "company_html <b>NOC</b>\n";
constexpr const char kWallConfig[] = "company_html <b>NOC</b>\nwall on\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzzinst::Installation& inst =
      fuzzinst::installation(kClassicConfig);
  static std::FILE* sink = std::fopen("/dev/null", "w");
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
    frame::set_output(sink);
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
  return 0;
}
