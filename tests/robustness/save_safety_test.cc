// The editor's saves cannot lose a map: killed at any point, stopped by a
// full disk, raced by a second editor or read meanwhile, the map on disk is
// always one whole map.
#include "save_safety.h"

#include <gtest/gtest.h>

namespace {

using save_safety::Fixture;

// A map of several MB, many pages; smaller under the sanitizers, which
// slow every run down.
size_t map_bytes() { return robust::sanitized_build() ? 2u << 20 : 4u << 20; }

// Built once: generating the map costs more than a test.
const Fixture& fixture() {
  // A function-local static, so every test in this binary shares one map and its two saves, built
  // on the first call.
  static const Fixture made = save_safety::make_fixture(map_bytes());
  return made;
}

// Joins at most the first three failures, each ending in a newline, so a failed expectation shows
// a few examples rather than all of them; an empty list gives an empty string.
std::string first_failures(const std::vector<std::string>& failures) {
  std::string text;
  for (size_t i = 0; i < failures.size() && i < 3; ++i) text += failures[i] + "\n";
  return text;
}

// The old map must be at least half the requested size, for example 2 MB of 4 MB. It must also
// differ from both saves, and the two saves from each other, so each whole map on disk can be told
// apart.
TEST(SaveSafety, TheFixtureIsALargeMapWithDifferentSaves) {
  const Fixture& f = fixture();
  EXPECT_GE(f.old_bytes.size(), map_bytes() / 2);
  EXPECT_NE(f.expected[0], f.old_bytes);
  EXPECT_NE(f.expected[1], f.old_bytes);
  EXPECT_NE(f.expected[0], f.expected[1]);
}

TEST(SaveSafety, AKilledSaveLeavesTheOldOrTheNewMapWhole) {
  test_files::Installation installation;
  ASSERT_TRUE(save_safety::install_fixture(installation, fixture()));
  std::vector<std::string> failures;
  // The 40 here is the count that old_whole plus new_whole must reach below.
  const save_safety::KillFigures figures =
      save_safety::kill_saves(installation, fixture(), 40, 7, &failures);
  // Prints the figures for the test log; save_seconds is multiplied by 1e3 to show milliseconds.
  std::printf("kills %d completed %d old-whole %d new-whole %d corrupt %d temp-left %d "
              "save %.1f ms\n",
              figures.kills, figures.completed, figures.old_whole, figures.new_whole,
              figures.corrupt, figures.temp_left, figures.save_seconds * 1e3);
  EXPECT_TRUE(failures.empty()) << first_failures(failures);
  EXPECT_EQ(figures.corrupt, 0);
  // With corrupt at zero, each of the 40 runs has to end as either the old or the new map, whole.
  EXPECT_EQ(figures.old_whole + figures.new_whole, 40);
  // The delays reach from before the write to after the rename.
  EXPECT_GT(figures.kills, 0);
  // Both counts above zero show that the runs ended on both sides of the switch to the new map.
  EXPECT_GT(figures.old_whole, 0);
  EXPECT_GT(figures.new_whole, 0);
}

TEST(SaveSafety, AFullDiskLeavesTheOldMapAndIsReported) {
  test_files::Installation installation;
  ASSERT_TRUE(save_safety::install_fixture(installation, fixture()));
  // The size of expected[0], the save that the limited editor makes, which is why success ends in
  // kNewA.
  const long size = static_cast<long>(fixture().expected[0].size());
  const std::vector<save_safety::LimitResult> results = save_safety::limited_saves(
      installation, fixture(), {0, 1, 4096, size / 2, size - 1, size});
  for (const save_safety::LimitResult& r : results) {
    SCOPED_TRACE("file size limit " + std::to_string(r.limit));
    // Whatever the limit, the save has to end by its own status, not by a signal, and leave no
    // temporary file behind.
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.temp_left, 0);
    if (r.limit < size) {
      EXPECT_EQ(r.status, 1);
      EXPECT_TRUE(r.reported);
      EXPECT_FALSE(r.saved_page);
      EXPECT_EQ(r.state, save_safety::kOld);
    } else {
      EXPECT_EQ(r.status, 0);
      EXPECT_TRUE(r.saved_page);
      EXPECT_EQ(r.state, save_safety::kNewA);
    }
  }
}

// Ten races, each of which must leave exactly one editor's map whole, so a_whole plus b_whole is
// 10.
TEST(SaveSafety, TwoEditorsSavingAtOnceLeaveOneWholeMap) {
  test_files::Installation installation;
  ASSERT_TRUE(save_safety::install_fixture(installation, fixture()));
  std::vector<std::string> failures;
  const save_safety::RaceFigures figures =
      save_safety::race_saves(installation, fixture(), 10, &failures);
  std::printf("races %d a-whole %d b-whole %d mixed %d temp-left %d\n", figures.races,
              figures.a_whole, figures.b_whole, figures.mixed, figures.temp_left);
  EXPECT_TRUE(failures.empty()) << first_failures(failures);
  EXPECT_EQ(figures.mixed, 0);
  EXPECT_EQ(figures.not_saved, 0);
  EXPECT_EQ(figures.temp_left, 0);
  EXPECT_EQ(figures.a_whole + figures.b_whole, 10);
}

TEST(SaveSafety, ViewersReadingDuringSavesSeeOneWholeMap) {
  test_files::Installation installation;
  ASSERT_TRUE(save_safety::install_fixture(installation, fixture()));
  std::vector<std::string> failures;
  const save_safety::ReaderFigures figures =
      save_safety::read_during_saves(installation, fixture(), 8, 3, &failures);
  std::printf("saves %d reads %d old %d new %d other %d\n", figures.saves, figures.reads,
              figures.old_pages, figures.new_pages, figures.other);
  EXPECT_TRUE(failures.empty()) << first_failures(failures);
  // other counts reads that matched neither the old nor the new map.
  EXPECT_EQ(figures.other, 0);
  // 24 is the 8 passed above times the 3.
  EXPECT_EQ(figures.reads, 24);
}

}  // namespace
