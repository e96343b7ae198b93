// Experiments on the editor's saves ("Sa") of a large map: killed at many
// points, stopped by a file size limit, raced by a second editor and read
// by viewers meanwhile.  Each returns figures; a map on disk that is neither
// the old nor a new one whole is counted as corrupt and described.
#ifndef KORVADEX_TESTS_ROBUSTNESS_SAVE_SAFETY_H_
#define KORVADEX_TESTS_ROBUSTNESS_SAVE_SAFETY_H_

#include <cstdint>
#include <string>
#include <vector>

#include "robust_harness.h"

namespace save_safety {

// Elements on each page of a generated map.
constexpr int kElementsPerPage = 40;
// Variants of the posted state: two editors post different ones.
constexpr int kVariants = 2;

// A large map and, for each variant, the posted state of one of its pages
// with "Sa" and the map the save must leave.
struct Fixture {
  std::string old_bytes;             // the map before any save
  std::string page;                  // the page the requests name
  std::string body[kVariants];       // the posted form of each variant
  std::string expected[kVariants];   // the map after that variant's save
};

// Builds a map of about |bytes| bytes in pages of kElementsPerPage elements.
Fixture make_fixture(size_t bytes);

// Writes the fixture's old map and the request bodies into |installation|.
bool install_fixture(const test_files::Installation& installation, const Fixture& fixture);

// The editor run that saves variant |variant|.
cgi_run::Launch save_launch(const test_files::Installation& installation, const Fixture& fixture,
                           int variant);

// What the map file holds after a run: the old map, a variant's new map, or
// neither.
enum MapState { kOld, kNewA, kNewB, kCorrupt };
MapState classify(const Fixture& fixture, const std::string& bytes);

// Describes how |bytes| differs from the old and the first new map.
std::string describe_corruption(const Fixture& fixture, const std::string& bytes);

// Figures of the kill experiment.
struct KillFigures {
  int kills = 0;            // runs ended by the SIGKILL
  int completed = 0;        // runs that exited before the SIGKILL came
  int old_whole = 0;        // map found old and whole afterwards
  int new_whole = 0;        // map found new and whole afterwards
  int corrupt = 0;          // anything else
  int temp_left = 0;        // temporary files found after the runs
  int unreported = 0;       // completed runs not ending with the saved page
  double save_seconds = 0;  // median time of an uninterrupted save
  double max_delay_us = 0;  // the kill delays spread over 0 to this
};

// Saves variant 0 |iterations| times, each run killed with SIGKILL after a
// delay spread evenly (with jitter from |seed|) over 0 to 1.25 times the
// time of an uninterrupted save, and checks the map after each run; the
// old map is put back after each.  Failures are described in |failures|.
KillFigures kill_saves(const test_files::Installation& installation, const Fixture& fixture,
                       int iterations, uint64_t seed, std::vector<std::string>* failures);

// One save under a file size limit.
struct LimitResult {
  long limit = 0;          // RLIMIT_FSIZE of the run
  int status = -1;         // exit status
  int signal = 0;          // terminating signal, if any
  MapState state = kCorrupt;
  bool reported = false;   // the page told of the failed write (code 1)
  bool saved_page = false; // the page said "'plan' saved"
  int temp_left = 0;       // temporary files left behind
};

// Saves variant 0 under each of |limits| (bytes), the old map put back
// before each.
std::vector<LimitResult> limited_saves(const test_files::Installation& installation,
                                       const Fixture& fixture, const std::vector<long>& limits);

// Figures of two editors saving the same map at the same moment.
struct RaceFigures {
  int races = 0;
  int a_whole = 0;     // the map is variant A's, whole
  int b_whole = 0;     // the map is variant B's, whole
  int mixed = 0;       // anything else
  int not_saved = 0;   // runs that did not end with the saved page
  int temp_left = 0;
};

// Runs |races| pairs of editors released together by one gate, each pair
// on the old map, A posting variant 0 and B variant 1.
RaceFigures race_saves(const test_files::Installation& installation, const Fixture& fixture,
                       int races, std::vector<std::string>* failures);

// Figures of viewers reading the map while editors save it.
struct ReaderFigures {
  int saves = 0;
  int reads = 0;
  int old_pages = 0;   // answers equal to the page of the old map
  int new_pages = 0;   // answers equal to the page of a new map
  int other = 0;       // any other answer
};

// Alternates saves of the two variants while |readers| viewers at a time
// render the saved page, |rounds| times; every answer must be the page of
// one of the three whole maps.
ReaderFigures read_during_saves(const test_files::Installation& installation,
                                const Fixture& fixture, int rounds, int readers,
                                std::vector<std::string>* failures);

}  // namespace save_safety

#endif  // KORVADEX_TESTS_ROBUSTNESS_SAVE_SAFETY_H_
