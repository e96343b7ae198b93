/*
 * Builds a large generated map with two posted states of one page, then drives the editor through
 * four experiments: saves killed at spread delays, saves under a file size limit, two editors
 * racing, and viewers reading during saves. The same small builders produce both the map lines and
 * the posted form fields, so a variant's expected map is the old map with its tables and the
 * current page carrying that variant's mark. Every experiment puts the old map back before its
 * runs and at the end, classifies the map file's bytes against the fixture, and counts and removes
 * leftover temporary files. Editors read their request bodies from the files that install_fixture
 * writes, so it must run before any launch from save_launch.
 */
#include "save_safety.h"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <random>

namespace save_safety {

namespace {

using test_files::Installation;
using cgi_run::Launch;
using cgi_run::Outcome;

// HREFs and SNMP tests of a generated map.
constexpr int kHrefs = 20;
constexpr int kSnmpTests = 10;
// The part of the kill delay range beyond an uninterrupted save's time.
constexpr double kDelayStretch = 1.25;
// Uninterrupted saves timed for the delay range.
constexpr int kTimedSaves = 5;
// The page message after a save.
constexpr const char kSavedMessage[] = "var msg=\"'plan' saved\";";
// The failed write's report: the editor's message and the error line.
constexpr const char kCouldNotOpen[] = "Could not open ";
constexpr const char kErrorLine[] = "Could not open file";
// Files in the installation's root holding the request bodies.
constexpr const char* kBodyFiles[kVariants] = {"/body-a", "/body-b"};
// Marks of the two variants in their posted texts.
constexpr const char* kVariantMarks[kVariants] = {"A", "B"};

// Zero-pads the number to four digits, so 7 gives "Page0007" and every page number below 10000
// gives a name of the same length.
std::string page_name(int number) {
  char name[32];
  std::snprintf(name, sizeof name, "Page%04d", number);
  return name;
}

std::string href_value(int n, const char* mark) {
  return "http://example.net/" + std::string(mark) + std::to_string(n) +
         "/index.html?page=%s&x=1";
}

// For example, snmp_value(2, "B") gives "linkB2.html,0 <= 20 >
// 1.3.6.1.2.1.2.2.1.10.2,ok.gif,bad.gif"; only the link carries the mark.
std::string snmp_value(int n, const char* mark) {
  return "link" + std::string(mark) + std::to_string(n) + ".html,0 <= " +
         std::to_string(n * 10) + " > 1.3.6.1.2.1.2.2.1.10." + std::to_string(n) +
         ",ok.gif,bad.gif";
}

// With an empty mark the title keeps its trailing space, as in "Title of Page0001 ", so old and
// new headers differ only by the mark.
std::string header_line(const std::string& page, const char* mark) {
  return page + "," + page + ",Title of " + page + " " + mark +
         ",<b>Header</b>,30,back.gif";
}

// Positions grow with k (k = 1 gives 22 and 21), and the text holds commas, so a save must keep a
// field's commas inside one element line.
std::string element_line(const std::string& page, int k, const char* mark) {
  return page + ",Element" + std::to_string(k) + ",t,," + std::to_string(10 + k * 12) +
         "," + std::to_string(20 + k) + ",200,20,red,white,Text " + mark + " " +
         std::to_string(k) + " of " + page +
         ", with commas, and some padding to give the line its length";
}

// The map's lines with |current| holding the state of variant |mark|
// (null: every page as generated).
std::vector<std::string> map_lines(int pages, int current, const char* mark) {
  // With a null mark every table entry gets the empty mark; with a variant's mark the whole HREF
  // and SNMP tables change, because the posted body carries every entry.
  const char* table_mark = mark ? mark : "";
  std::vector<std::string> lines = {robust::kVersionLine};
  for (int n = 0; n < kHrefs; ++n) {
    lines.push_back("href" + std::to_string(n) + "," + href_value(n, table_mark));
  }
  for (int n = 0; n < kSnmpTests; ++n) {
    lines.push_back("snmp" + std::to_string(n) + "," + snmp_value(n, table_mark));
  }
  // The blank line after the tables and the one at the end belong to the old and to every expected
  // map alike.
  lines.push_back("");
  for (int p = 0; p < pages; ++p) {
    const std::string page = page_name(p);
    // Only the current page takes the mark; every other page stays as generated, so a save that
    // touches another page shows up as corrupt.
    const char* page_mark = (p == current && mark) ? mark : "";
    lines.push_back(header_line(page, page_mark));
    for (int k = 1; k <= kElementsPerPage; ++k) {
      lines.push_back(element_line(page, k, page_mark));
    }
  }
  lines.push_back("");
  return lines;
}

// The fields come in the order cmd, pt, href0 to href19, snmp0 to snmp9, v1 to v40, each built by
// the same function that map_lines uses for the expected map.
std::string posted_body(const std::string& page, const char* mark) {
  std::vector<std::pair<std::string, std::string>> fields = {{"cmd", "Sa"},
                                                             {"pt", header_line(page, mark)}};
  for (int n = 0; n < kHrefs; ++n) {
    fields.push_back({"href" + std::to_string(n), href_value(n, mark)});
  }
  for (int n = 0; n < kSnmpTests; ++n) {
    fields.push_back({"snmp" + std::to_string(n), snmp_value(n, mark)});
  }
  for (int k = 1; k <= kElementsPerPage; ++k) {
    fields.push_back({"v" + std::to_string(k), element_line(page, k, mark)});
  }
  return robust::form_body(fields);
}

// Returns how many temporary names robust::temporary_files listed, counting each one whether or
// not its unlink succeeds.
int remove_temporary_files(const Installation& installation) {
  const std::vector<std::string> temps = robust::temporary_files(installation.maps);
  for (const std::string& name : temps) unlink((installation.maps + "/" + name).c_str());
  return static_cast<int>(temps.size());
}

bool put_back(const Installation& installation, const Fixture& fixture) {
  return robust::write_file(robust::map_path(installation), fixture.old_bytes);
}

}  // namespace

Fixture make_fixture(size_t bytes) {
  // The size difference between a two-page and a one-page map is the bytes of one page.
  const size_t page_bytes = robust::crlf_lines(map_lines(2, -1, nullptr)).size() -
                            robust::crlf_lines(map_lines(1, -1, nullptr)).size();
  // At least three pages, so the current page has pages on both sides; with 4000-byte pages, a
  // request for 100000 bytes gives 25 pages and page Page0012.
  const int pages = std::max<int>(3, static_cast<int>(bytes / page_bytes));
  const int current = pages / 2;
  Fixture fixture;
  fixture.page = page_name(current);
  fixture.old_bytes = robust::crlf_lines(map_lines(pages, current, nullptr));
  for (int v = 0; v < kVariants; ++v) {
    fixture.body[v] = posted_body(fixture.page, kVariantMarks[v]);
    fixture.expected[v] = robust::crlf_lines(map_lines(pages, current, kVariantMarks[v]));
  }
  return fixture;
}

// Each write runs even after an earlier one failed, because the write comes before "&& ok"; the
// result is false if any failed.
bool install_fixture(const Installation& installation, const Fixture& fixture) {
  bool ok = put_back(installation, fixture);
  for (int v = 0; v < kVariants; ++v) {
    ok = robust::write_file(installation.root + kBodyFiles[v], fixture.body[v]) && ok;
  }
  return ok;
}

// The body comes from the file install_fixture wrote, and CONTENT_LENGTH is its size in bytes.
Launch save_launch(const Installation& installation, const Fixture& fixture, int variant) {
  Launch launch;
  launch.program = robust::editor_path();
  launch.args = {robust::kMapName, fixture.page};
  launch.env = robust::base_environment(installation);
  launch.env.push_back("CONTENT_LENGTH=" + std::to_string(fixture.body[variant].size()));
  launch.stdin_path = installation.root + kBodyFiles[variant];
  return launch;
}

// Compares whole files; a map equal to none of the three is corrupt.
MapState classify(const Fixture& fixture, const std::string& bytes) {
  if (bytes == fixture.old_bytes) return kOld;
  if (bytes == fixture.expected[0]) return kNewA;
  if (bytes == fixture.expected[1]) return kNewB;
  return kCorrupt;
}

// Reports the lengths of the common prefixes with the old map and with variant A's map, which tell
// where the written bytes stopped matching.
std::string describe_corruption(const Fixture& fixture, const std::string& bytes) {
  auto common = [&](const std::string& other) {
    size_t i = 0;
    while (i < bytes.size() && i < other.size() && bytes[i] == other[i]) ++i;
    return i;
  };
  return "map of " + std::to_string(bytes.size()) + " bytes (old " +
         std::to_string(fixture.old_bytes.size()) + ", new " +
         std::to_string(fixture.expected[0].size()) + "); equal to the old map for " +
         std::to_string(common(fixture.old_bytes)) + " bytes, to the new one for " +
         std::to_string(common(fixture.expected[0])) + " bytes";
}

KillFigures kill_saves(const Installation& installation, const Fixture& fixture,
                       int iterations, uint64_t seed, std::vector<std::string>* failures) {
  KillFigures figures;
  // The time of an uninterrupted save sets the range of the kill delays.
  std::vector<double> times;
  // Any failed uninterrupted save ends the experiment at once, returning the figures with no kill
  // runs counted.
  for (int i = 0; i < kTimedSaves; ++i) {
    put_back(installation, fixture);
    const Outcome outcome = cgi_run::run(save_launch(installation, fixture, 0));
    times.push_back(outcome.seconds);
    if (outcome.status != 0 || classify(fixture, robust::read_file(robust::map_path(installation))) != kNewA) {
      failures->push_back("an uninterrupted save did not write the new map (status " +
                          std::to_string(outcome.status) + ")");
      return figures;
    }
  }
  std::sort(times.begin(), times.end());
  // With five timed saves this is the third fastest, the median.
  figures.save_seconds = times[times.size() / 2];
  // A median of 0.08 seconds gives 100000 microseconds; the last quarter of that range lets some
  // runs finish before the kill arrives.
  figures.max_delay_us = figures.save_seconds * kDelayStretch * 1e6;

  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> jitter(0.0, 1.0);
  for (int i = 0; i < iterations; ++i) {
    put_back(installation, fixture);
    Launch launch = save_launch(installation, fixture, 0);
    // Run i gets slot i of |iterations| equal slots, with the jitter placing it within the slot;
    // with 100 runs, i = 40 and jitter 0.5 give 40.5% of the range.
    const double delay = (i + jitter(random)) / iterations * figures.max_delay_us;
    launch.kill_after_us = static_cast<long>(delay);
    const Outcome outcome = cgi_run::run(launch);
    const std::string bytes = robust::read_file(robust::map_path(installation));
    const MapState state = classify(fixture, bytes);
    // A run that ended by any other means counts as completed, and it must then both show the
    // saved page and leave variant A's map.
    if (outcome.signal == SIGKILL) {
      ++figures.kills;
    } else {
      ++figures.completed;
      if (outcome.status != 0 || outcome.out.find(kSavedMessage) == std::string::npos) {
        ++figures.unreported;
        failures->push_back("run " + std::to_string(i) + " exited with status " +
                            std::to_string(outcome.status) + " without the saved page");
      }
      if (state != kNewA) {
        failures->push_back("run " + std::to_string(i) +
                            " completed but the map is not the new one");
      }
    }
    // The map is judged whether the run was killed or not; only old or new and whole is
    // acceptable.
    if (state == kOld) {
      ++figures.old_whole;
    } else if (state == kNewA) {
      ++figures.new_whole;
    } else {
      ++figures.corrupt;
      failures->push_back("run " + std::to_string(i) + " killed after " +
                          std::to_string(launch.kill_after_us) + " us left a corrupt " +
                          describe_corruption(fixture, bytes));
    }
    // Removing the leftovers after each run keeps one run's temporary files from being counted
    // again in the next.
    figures.temp_left += remove_temporary_files(installation);
  }
  put_back(installation, fixture);
  return figures;
}

std::vector<LimitResult> limited_saves(const Installation& installation, const Fixture& fixture,
                                       const std::vector<long>& limits) {
  std::vector<LimitResult> results;
  for (const long limit : limits) {
    put_back(installation, fixture);
    Launch launch = save_launch(installation, fixture, 0);
    launch.fsize_limit = limit;
    const Outcome outcome = cgi_run::run(launch);
    LimitResult result;
    result.limit = limit;
    result.status = outcome.status;
    result.signal = outcome.signal;
    result.state = classify(fixture, robust::read_file(robust::map_path(installation)));
    // A report needs both the editor's message naming this map's path and the error line.
    result.reported = outcome.out.find(kCouldNotOpen + robust::map_path(installation)) != std::string::npos &&
                      outcome.out.find(kErrorLine) != std::string::npos;
    result.saved_page = outcome.out.find(kSavedMessage) != std::string::npos;
    result.temp_left = remove_temporary_files(installation);
    results.push_back(result);
  }
  put_back(installation, fixture);
  return results;
}

RaceFigures race_saves(const Installation& installation, const Fixture& fixture, int races,
                       std::vector<std::string>* failures) {
  RaceFigures figures;
  for (int i = 0; i < races; ++i) {
    put_back(installation, fixture);
    // Both editors get the read and write ends of one pipe, so neither proceeds until the parent
    // has started both and closed its own ends.
    int gate[2];
    // Without a pipe the series stops; the figures hold the races run so far.
    if (pipe(gate) != 0) {
      failures->push_back("no pipe for the start gate");
      break;
    }
    std::vector<cgi_run::Child> children;
    for (int v = 0; v < kVariants; ++v) {
      Launch launch = save_launch(installation, fixture, v);
      launch.gate_fd = gate[0];
      launch.gate_write_fd = gate[1];
      children.push_back(cgi_run::start(launch));
    }
    close(gate[0]);
    close(gate[1]);  // both editors start now
    const std::vector<Outcome> outcomes = cgi_run::finish(&children);
    ++figures.races;
    for (const Outcome& outcome : outcomes) {
      if (outcome.status != 0 || outcome.out.find(kSavedMessage) == std::string::npos) {
        ++figures.not_saved;
        failures->push_back("race " + std::to_string(i) + ": an editor ended with status " +
                            std::to_string(outcome.status) + " without the saved page");
      }
    }
    const std::string bytes = robust::read_file(robust::map_path(installation));
    // A map left old is also counted as mixed, since two completed saves must leave one of the new
    // maps.
    switch (classify(fixture, bytes)) {
      case kNewA: ++figures.a_whole; break;
      case kNewB: ++figures.b_whole; break;
      default:
        ++figures.mixed;
        failures->push_back("race " + std::to_string(i) + " left a " +
                            describe_corruption(fixture, bytes));
    }
    figures.temp_left += remove_temporary_files(installation);
  }
  put_back(installation, fixture);
  return figures;
}

ReaderFigures read_during_saves(const Installation& installation, const Fixture& fixture,
                                int rounds, int readers, std::vector<std::string>* failures) {
  ReaderFigures figures;
  Launch view;
  view.program = robust::viewer_path();
  view.args = {robust::kMapName, fixture.page};
  view.env = robust::base_environment(installation);
  // The page as each whole map renders it.
  std::vector<std::string> old_pages;
  std::vector<std::string> new_pages;
  put_back(installation, fixture);
  old_pages.push_back(cgi_run::run(view).out);
  for (int v = 0; v < kVariants; ++v) {
    robust::write_file(robust::map_path(installation), fixture.expected[v]);
    new_pages.push_back(cgi_run::run(view).out);
  }
  put_back(installation, fixture);
  for (int round = 0; round < rounds; ++round) {
    std::vector<cgi_run::Child> children = {
        cgi_run::start(save_launch(installation, fixture, round % kVariants))};
    for (int r = 0; r < readers; ++r) children.push_back(cgi_run::start(view));
    const std::vector<Outcome> outcomes = cgi_run::finish(&children);
    ++figures.saves;
    // Outcome 0 is the editor's, so only the viewers' answers from index 1 on are judged.
    for (size_t k = 1; k < outcomes.size(); ++k) {
      ++figures.reads;
      const std::string& page = outcomes[k].out;
      if (std::find(old_pages.begin(), old_pages.end(), page) != old_pages.end()) {
        ++figures.old_pages;
      } else if (std::find(new_pages.begin(), new_pages.end(), page) != new_pages.end()) {
        ++figures.new_pages;
      } else {
        ++figures.other;
        failures->push_back("round " + std::to_string(round) + ": a viewer answered " +
                            std::to_string(page.size()) + " bytes matching no whole map");
      }
    }
    // The old map is put back after each B round, so an A save always starts from the old map and
    // a B save from A's map.
    if (round % kVariants == kVariants - 1) put_back(installation, fixture);
  }
  put_back(installation, fixture);
  return figures;
}

}  // namespace save_safety
