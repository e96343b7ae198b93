// robust_tool: the robustness experiments at any size, printing figures.
// Used by scripts/crash_saves and scripts/roundtrip.
//
//   robust_tool saves [--mb N] [--kills N] [--races N] [--rounds N] [--seed S]
//   robust_tool roundtrip [--seed S] [--count N]
//   robust_tool results-body < PAGE
//     Prints the form body that posting PAGE's Results form with "Sa" sends,
//     as the page script composes it (for load tests that save).
//
// Exits 0 when no map was lost or changed against the rules, 1 otherwise.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "round_trip.h"
#include "save_safety.h"

namespace {

// Failures printed in full; the rest are counted.
constexpr size_t kShownFailures = 5;

// Looks for |name| from argv[2] on, after the subcommand, and converts the argument that follows
// it; the first match wins. A name given as the last argument, with no value after it, is ignored
// and gives |fallback|. A value that is not a number gives 0 through strtol.
long option(int argc, char** argv, const char* name, long fallback) {
  for (int i = 2; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], name) == 0) return std::strtol(argv[i + 1], nullptr, 10);
  }
  return fallback;
}

// Prints at most kShownFailures failures in full, then the total when there are more, so a run
// with 40 failures prints 5 of them and "... 40 failures in all".
void show_failures(const std::vector<std::string>& failures) {
  for (size_t i = 0; i < failures.size() && i < kShownFailures; ++i) {
    std::printf("FAILURE %s\n", failures[i].c_str());
  }
  if (failures.size() > kShownFailures) {
    std::printf("... %zu failures in all\n", failures.size());
  }
}

// Runs four experiments in order on one installation and one fixture: killed saves, saves under
// file size limits, two editors racing, and viewers reading during saves. The verdict is the AND
// of every experiment's rule, and failures are gathered from the kill, race and reader runs.
int saves(int argc, char** argv) {
  const size_t megabytes = static_cast<size_t>(option(argc, argv, "--mb", 8));
  const int kills = static_cast<int>(option(argc, argv, "--kills", 500));
  const int races = static_cast<int>(option(argc, argv, "--races", 100));
  const int rounds = static_cast<int>(option(argc, argv, "--rounds", 50));
  const uint64_t seed = static_cast<uint64_t>(option(argc, argv, "--seed", 1));
  test_files::Installation installation;
  // Megabytes become bytes by the shift, so the default --mb 8 asks for a fixture of 8 << 20 =
  // 8388608 bytes.
  const save_safety::Fixture fixture = save_safety::make_fixture(megabytes << 20);
  if (!save_safety::install_fixture(installation, fixture)) {
    std::printf("cannot write the map into %s\n", installation.maps.c_str());
    return 1;
  }
  std::printf("map: %zu bytes old, %zu bytes new, page %s of %d elements\n",
              fixture.old_bytes.size(), fixture.expected[0].size(), fixture.page.c_str(),
              save_safety::kElementsPerPage);
  std::vector<std::string> failures;
  bool sound = true;

  const save_safety::KillFigures k =
      save_safety::kill_saves(installation, fixture, kills, seed, &failures);
  std::printf("killed saves: uninterrupted save %.2f ms, delays 0 to %.0f us\n",
              k.save_seconds * 1e3, k.max_delay_us);
  std::printf("  kills %d  completed-before-kill %d  old-whole %d  new-whole %d  corrupt %d"
              "  temp-files-left %d\n",
              k.kills, k.completed, k.old_whole, k.new_whole, k.corrupt, k.temp_left);
  // A kill may leave the old or the new map, but never a corrupt one, and every unreported failure
  // counts against the run, even though that count is not printed.
  sound = sound && k.corrupt == 0 && k.unreported == 0;

  // The limits bracket the size of the new map: nothing, one byte, a page, half, one byte short,
  // and exact. For a 10000-byte map they are 0, 1, 4096, 5000, 9999 and 10000.
  const long size = static_cast<long>(fixture.expected[0].size());
  const std::vector<save_safety::LimitResult> limits = save_safety::limited_saves(
      installation, fixture, {0, 1, 4096, size / 2, size - 1, size});
  std::printf("file size limit (RLIMIT_FSIZE, SIGXFSZ ignored):\n");
  for (const save_safety::LimitResult& r : limits) {
    // The names are looked up by r.state, so their order has to follow the values of the
    // save_safety states.
    static const char* kStates[] = {"old-whole", "new-whole", "new-b", "corrupt"};
    std::printf("  limit %9ld: status %d signal %d map %s failure-reported %s saved-page %s"
                " temp-files-left %d\n",
                r.limit, r.status, r.signal, kStates[r.state], r.reported ? "yes" : "no",
                r.saved_page ? "yes" : "no", r.temp_left);
    // A limit of at least the map size must give a clean save of the new map with status 0. A
    // smaller limit must keep the old map whole, exit with status 1 and report the failure. No run
    // may die of a signal or leave a temporary file.
    const bool fits = r.limit >= size;
    sound = sound && r.signal == 0 && r.temp_left == 0 &&
            (fits ? r.state == save_safety::kNewA && r.status == 0
                  : r.state == save_safety::kOld && r.status == 1 && r.reported);
  }

  const save_safety::RaceFigures r = save_safety::race_saves(installation, fixture, races, &failures);
  std::printf("two editors at once: races %d  a-whole %d  b-whole %d  mixed %d  not-saved %d"
              "  temp-files-left %d\n",
              r.races, r.a_whole, r.b_whole, r.mixed, r.not_saved, r.temp_left);
  // A race is sound only when one editor's map survives whole; a mixed or missing map fails the
  // run.
  sound = sound && r.mixed == 0 && r.not_saved == 0 && r.temp_left == 0;

  const save_safety::ReaderFigures v =
      save_safety::read_during_saves(installation, fixture, rounds, 3, &failures);
  std::printf("viewers during saves: saves %d  reads %d  old-page %d  new-page %d  other %d\n",
              v.saves, v.reads, v.old_pages, v.new_pages, v.other);
  // Viewers may see the old page or the new one, never anything else.
  sound = sound && v.other == 0;
  show_failures(failures);
  std::printf("%s\n", sound ? "no map lost" : "MAP LOST OR SAVE MISREPORTED");
  return sound ? 0 : 1;
}

// Runs count random save, show and resave trials from one seed; the same seed repeats the same
// trials.
int roundtrip(int argc, char** argv) {
  const uint64_t seed = static_cast<uint64_t>(option(argc, argv, "--seed", 1));
  const int count = static_cast<int>(option(argc, argv, "--count", 500));
  test_files::Installation installation;
  std::vector<std::string> failures;
  const round_trip::Figures f = round_trip::run_trials(installation, seed, count, &failures);
  std::printf("seed %llu: trials %d  saved-exactly %d  page-state-equal %d  resaved-exactly %d"
              "  posted %d bytes\n",
              static_cast<unsigned long long>(seed), f.trials, f.saved_exactly,
              f.page_state_equal, f.resaved_exactly, f.posted_bytes);
  show_failures(failures);
  // The exit status rests on the failures alone; the printed figures are for reading.
  return failures.empty() ? 0 : 1;
}

// Reads the whole page from stdin, parses it with read_results, sets the first field, which is the
// command, to "Sa" and prints the encoded form body, the same step run_trials takes before it
// resaves.
int results_body() {
  std::string page;
  char buffer[1 << 16];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) page.append(buffer, n);
  round_trip::PageState state = round_trip::read_results(page);
  // An unreadable page or a form without fields gives exit status 1 and a message on stderr, and
  // prints no body.
  if (!state.error.empty() || state.fields.empty()) {
    std::fprintf(stderr, "results-body: %s\n", state.error.empty() ? "no fields" : state.error.c_str());
    return 1;
  }
  state.fields[0].second = "Sa";
  std::fputs(robust::form_body(state.fields).c_str(), stdout);
  return 0;
}

}  // namespace

// Dispatches on the first argument. An unknown or missing subcommand prints the usage text and
// exits with 2, apart from the 0 and 1 verdicts of the experiments.
int main(int argc, char** argv) {
  // Figures appear as they are measured, also when written to a file.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc >= 2 && std::strcmp(argv[1], "saves") == 0) return saves(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "roundtrip") == 0) return roundtrip(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "results-body") == 0) return results_body();
  std::fprintf(stderr,
               "usage: robust_tool saves [--mb N] [--kills N] [--races N] [--rounds N] "
               "[--seed S]\n       robust_tool roundtrip [--seed S] [--count N]\n"
               "       robust_tool results-body < PAGE\n");
  return 2;
}
