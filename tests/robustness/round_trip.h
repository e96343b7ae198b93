// The round-trip property of the editor: any valid editing state that the
// Results form posts with "Sa" is saved exactly as posted (CR LF lines),
// and the editor page of the saved map carries the same state back, so that
// posting that page's Results form again saves the same bytes.  States are
// random: pages, element lines with commas in their text, HREFs, SNMP tests
// with quoted values holding commas, doubled quotes and backslashes.
#ifndef KORVADEX_TESTS_ROBUSTNESS_ROUND_TRIP_H_
#define KORVADEX_TESTS_ROBUSTNESS_ROUND_TRIP_H_

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "robust_harness.h"

namespace round_trip {

// A form field: name and decoded value.
using Field = std::pair<std::string, std::string>;

// The editing state of one page, as the Results form carries it.
struct EditState {
  std::string page_header;                         // pt
  std::vector<std::pair<int, std::string>> hrefs;  // href N, ascending N
  std::vector<std::pair<int, std::string>> snmps;  // snmp N, map file grammar
  std::vector<std::string> elements;               // v1, v2, ...
};

// One trial: a map on disk, the page edited and the state posted.
struct Trial {
  std::string initial_map;   // the map file before the save
  std::string page;          // the page the requests name
  EditState state;           // the state posted with "Sa"
  std::string expected_map;  // the map file the save must leave
};

// A random trial drawn from |random|.
Trial make_trial(std::mt19937_64* random);

// The Results fields of |state| in the page's order, "cmd" first.
std::vector<Field> state_fields(const EditState& state, const std::string& command);

// What an editor page's Results form holds, with each "snmp" field turned
// into the map file's grammar as the page script does it.
struct PageState {
  std::string error;                 // empty when the page could be read
  std::vector<std::string> words;    // the query words of the form's action
  std::vector<Field> fields;         // the hidden fields in page order
};

// Reads the Results form and the "snmps" script array of an editor page;
// the "snmp" fields are what the page's script posts (browser_posts()).
PageState read_results(const std::string& page);

// Runs the page script's own grammar (editor/js/map_grammar.js) under
// node: |posts| gets what the script posts for each test of |script| (the
// page's "var snmps" statement), as ("snmpN", value) in array order, and
// |covered| whether the script's grammar covers each of |values|.  Returns
// false with |error| when node fails or the array cannot be read.
bool browser_posts(const std::string& script, const std::vector<std::string>& values,
                   std::vector<Field>* posts, std::vector<bool>* covered,
                   std::string* error);

// The distinct values of the SNMP test lines ("snmpN," with N from 0 to
// 98) in the files of the fuzz corpus folders under |corpus|, that a
// browser can carry in a form as they stand: valid UTF-8 without NUL (the
// editor reads a NUL as a blank) and without CR or LF.
std::vector<std::string> corpus_test_values(const std::string& corpus);

// Figures of a series of trials.
struct Figures {
  int trials = 0;
  int saved_exactly = 0;       // the first save wrote exactly what was posted
  int page_state_equal = 0;    // the page's Results form held the posted state
  int resaved_exactly = 0;     // posting the page's form back gave the same bytes
  int posted_bytes = 0;        // total size of the posted bodies
};

// Runs |count| trials from |seed| in |installation|; every deviation is
// described in |failures|.
Figures run_trials(const test_files::Installation& installation, uint64_t seed, int count,
                   std::vector<std::string>* failures);

}  // namespace round_trip

#endif  // KORVADEX_TESTS_ROBUSTNESS_ROUND_TRIP_H_
