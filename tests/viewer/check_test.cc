// The monitoring check's parts: its options and threshold ranges, the
// labels of failing tests, and the status and output a verdict gives.  The
// whole check runs in the golden cases and under Nagios (tests/nagios),
// and here where it meets a map its account cannot read.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cgi_run.h"
#include "test_files.h"
#include "viewer/check.h"

namespace {

// Parses |words| as the check's arguments (argv[0] added).
std::string parse(std::vector<std::string> words, check::Options* options) {
  words.insert(words.begin(), "korvadex");
  std::vector<char*> argv;
  // &word[0] hands parse_options a writable, NUL-terminated pointer into each string of the local
  // copy |words|, so these pointers stay valid for the whole call; nothing resizes |words| after
  // this loop.
  for (std::string& word : words) argv.push_back(&word[0]);
  return check::parse_options(static_cast<int>(argv.size()), argv.data(),
                              options);
}

// A case gives the expected field values only when ok is true. A timeout of 10 is what the options
// hold when no -t is given, and "10%" is kept as the text "10". Rejected cases include a missing
// map, a second positional after the page, an unknown option, a timeout of 0 or a non-integer, -t
// with no value, an inverted range "5:1" and a value attached to --help.
TEST(CheckOptions, Words) {
  struct Case {
    std::vector<std::string> words;
    bool ok;
    int timeout;
    std::string map, page, warning, critical;
  };
  const std::vector<Case> cases = {
      {{"--check", "m"}, true, 10, "m", "", "", ""},
      {{"--check", "m", "p"}, true, 10, "m", "p", "", ""},
      {{"--check", "-t", "30", "m"}, true, 30, "m", "", "", ""},
      {{"--check", "-t30", "m"}, true, 30, "m", "", "", ""},
      {{"--check", "--timeout=5", "-w", "1", "-c", "3", "m"},
       true, 5, "m", "", "1", "3"},
      {{"-w", "10%", "--critical", "@2:5", "--check", "m", "p"},
       true, 10, "m", "p", "10", "@2:5"},
      {{"--check", "--", "-odd-map"}, true, 10, "-odd-map", "", "", ""},
      {{"--check"}, false, 10, "", "", "", ""},
      {{"--check", "m", "p", "more"}, false, 10, "", "", "", ""},
      {{"--check", "-x", "m"}, false, 10, "", "", "", ""},
      {{"--check", "-t", "0", "m"}, false, 10, "", "", "", ""},
      {{"--check", "-t", "ten", "m"}, false, 10, "", "", "", ""},
      {{"--check", "-t", "1.5", "m"}, false, 10, "", "", "", ""},
      {{"--check", "m", "-t"}, false, 10, "", "", "", ""},
      {{"--check", "-w", "5:1", "m"}, false, 10, "", "", "", ""},
      {{"--check", "--help=yes"}, false, 10, "", "", "", ""},
  };
  for (const Case& c : cases) {
    check::Options options;
    const std::string wrong = parse(c.words, &options);
    const std::string what = ::testing::PrintToString(c.words);
    EXPECT_EQ(c.ok, wrong.empty()) << what << ": " << wrong;
    // The fields are checked only when parsing succeeded as expected, so a case already reported
    // as wrong is not reported again for every field.
    if (!c.ok || !wrong.empty()) continue;
    EXPECT_EQ(c.timeout, options.timeout) << what;
    EXPECT_EQ(c.map, options.map) << what;
    EXPECT_EQ(c.page, options.page) << what;
    EXPECT_EQ(c.warning, options.warning.text) << what;
    EXPECT_EQ(c.critical, options.critical.text) << what;
  }
  // -h and --version succeed on their own, without --check or a map, and set only their flags.
  check::Options help;
  EXPECT_EQ("", parse({"-h"}, &help));
  EXPECT_TRUE(help.help);
  check::Options version;
  EXPECT_EQ("", parse({"--version"}, &version));
  EXPECT_TRUE(version.version);
  EXPECT_NE(std::string::npos, check::version_line().find("korvadex "));
}

// Each alert value must make range_alerts true, and each quiet value must make it false. For
// example, "10" is quiet on 0..10 and alerts at -0.5 and 11. "10:" alerts below 10, "~:10" has no
// lower bound, and a leading "@" turns the test around so that 10, 15 and 20 alert for "@10:20".
TEST(CheckOptions, Ranges) {
  struct Case {
    std::string text;
    bool valid;
    std::vector<double> alert;
    std::vector<double> quiet;
  };
  const std::vector<Case> cases = {
      {"0", true, {1, -1}, {0}},
      {"10", true, {11, -0.5}, {0, 10}},
      {"10:", true, {9.9}, {10, 1e9}},
      {"~:10", true, {10.5}, {-1e9, 10}},
      {"10:20", true, {9, 21}, {10, 15, 20}},
      {"@10:20", true, {10, 15, 20}, {9, 21}},
      {"2.5", true, {3}, {2.5}},
      {"", false, {}, {}},
      {"a", false, {}, {}},
      {"20:10", false, {}, {}},
      {"1:2:3", false, {}, {}},
      {"@", false, {}, {}},
  };
  for (const Case& c : cases) {
    check::Range range;
    EXPECT_EQ(c.valid, check::parse_range(c.text, &range)) << c.text;
    // A text that does not parse must leave range.set false, and a good one sets it.
    EXPECT_EQ(c.valid, range.set) << c.text;
    for (double v : c.alert) EXPECT_TRUE(check::range_alerts(range, v)) << c.text << " " << v;
    for (double v : c.quiet) EXPECT_FALSE(check::range_alerts(range, v)) << c.text << " " << v;
  }
  // A trailing "%" sets the percent flag and is dropped from the stored text.
  check::Range percent;
  ASSERT_TRUE(check::parse_range("25%", &percent));
  EXPECT_TRUE(percent.percent);
  EXPECT_EQ("25", percent.text);
}

// With an OID, the label is the element name and the OID's last three sub-identifiers:
// ".1.3.6.1.2.1.2.2.1.8.3" gives "1.8.3", and the index is not used. Without a test, or with a
// test that has no OID, the index is used instead, as "snmp" plus the index. An empty name becomes
// "x" and the element number, and "|" becomes "_".
TEST(CheckLabels, ElementsAndTests) {
  mapfile::SnmpTest with_oid;
  with_oid.oid = ".1.3.6.1.2.1.2.2.1.8.3";
  with_oid.has_oid = true;
  mapfile::SnmpTest no_oid;
  struct Case {
    std::string name;
    int number;
    const mapfile::SnmpTest* test;
    std::string index;
    std::string label;
  };
  const std::vector<Case> cases = {
      {"10.0.0.1:161", 3, &with_oid, "1", "10.0.0.1:161 1.8.3"},
      {"", 7, &with_oid, "1", "x7 1.8.3"},
      {"a|b", 1, nullptr, "50", "a_b snmp50"},
      {"h", 1, &no_oid, "4", "h snmp4"},
  };
  for (const Case& c : cases) {
    mapfile::Element element;
    element.name = c.name;
    element.index = c.index;
    EXPECT_EQ(c.label, check::test_label(element, c.number, c.test)) << c.label;
  }
  mapfile::Element summary;
  // The explicit length 10 keeps the embedded NUL in the name, so both the tab and the NUL are
  // shown to become "_".
  summary.name = std::string("tab\there\0x", 10);
  EXPECT_EQ("tab_here_x", check::element_label(summary, 2));
  summary.name = "";
  EXPECT_EQ("x2", check::element_label(summary, 2));
}

// Two failing out of ten is 2, or 20%. With no thresholds any failure is critical. "-w 1" alerts
// because 2 lies outside 0..1. "-c 2" is quiet, so "-w 0" decides the status. "-w 10%" alerts at
// 20% while "-c 50%" stays quiet, giving WARNING. "-c @0" alerts only at 0, so it is OK.
TEST(CheckOutput, StatusFollowsThresholds) {
  check::Verdict verdict;
  verdict.tests = 10;
  verdict.failing = 2;
  struct Case {
    std::vector<std::string> words;
    int status;
  };
  const std::vector<Case> cases = {
      {{}, check::kPluginCritical},
      {{"-w", "1"}, check::kPluginWarning},
      {{"-w", "0", "-c", "2"}, check::kPluginWarning},
      {{"-w", "0", "-c", "1"}, check::kPluginCritical},
      {{"-c", "5"}, check::kPluginOk},
      {{"-w", "10%", "-c", "50%"}, check::kPluginWarning},
      {{"-c", "19%"}, check::kPluginCritical},
      {{"-c", "@0"}, check::kPluginOk},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words = c.words;
    words.insert(words.begin(), "--check");
    words.push_back("m");
    check::Options options;
    ASSERT_EQ("", parse(words, &options));
    EXPECT_EQ(c.status, check::verdict_status(verdict, options))
        << ::testing::PrintToString(c.words);
  }
  // With no tests and no failures, the default thresholds give OK.
  check::Verdict none;
  check::Options plain;
  EXPECT_EQ(check::kPluginOk, check::verdict_status(none, plain));
}

TEST(CheckOutput, LinesAndPerfdata) {
  check::Options plain;
  check::Verdict none;
  // Perfdata fields follow label=value;warn;crit;min;max. With no -c, the critical field of
  // 'failing' is 0, which matches the default that any failure is critical.
  EXPECT_EQ("KORVADEX OK - 0 of 0 tests pass | 'failing'=0;;0;0;0"
            " 'failing_percent'=0%;;;0;100 'tests'=0;;;0;\n",
            check::verdict_text(none, check::kPluginOk, plain));
  check::Verdict two;
  two.tests = 14;
  two.failing = 2;
  two.names = {"core-cpu", "10.0.0.1:161 1.8.3"};
  two.details = {"core-cpu: summary of page core-cpu, 1 of 3 tests failing",
                 "10.0.0.1:161 1.8.3: agent 10.0.0.1:161, OID .1.8.3, "
                 "expected 1 = value, got '2'"};
  // 2 of 14 is 14.285…%, which is printed to one decimal as 14.3%. Each detail line follows the
  // summary line in order, one per line.
  EXPECT_EQ("KORVADEX CRITICAL - 2 of 14 tests failing: core-cpu, "
            "10.0.0.1:161 1.8.3 | 'failing'=2;;0;0;14"
            " 'failing_percent'=14.3%;;;0;100 'tests'=14;;;0;\n" +
                two.details[0] + "\n" + two.details[1] + "\n",
            check::verdict_text(two, check::kPluginCritical, plain));
  check::Options thresholds;
  ASSERT_EQ("", parse({"--check", "-w", "1", "-c", "20%", "m"}, &thresholds));
  const std::string text =
      check::verdict_text(two, check::kPluginWarning, thresholds);
  EXPECT_EQ(0u, text.find("KORVADEX WARNING - 2 of 14")) << text;
  // "-w 1" goes into the warning field of 'failing', while "-c 20%" goes into the critical field
  // of 'failing_percent' and leaves the critical field of 'failing' empty. The status word comes
  // from the status that is passed in.
  EXPECT_NE(std::string::npos, text.find("'failing'=2;1;;0;14 "
                                         "'failing_percent'=14.3%;;20;0;100"))
      << text;
}

TEST(CheckOutput, UnknownReasonsAreOnePlainLine) {
  // Each "<br>", line break and the blank after it collapse into one space, and the trailing
  // newline is dropped. A "|" becomes "_" because in plugin output it would begin the perfdata.
  EXPECT_EQ("KORVADEX UNKNOWN - Neither a nor b were found in /x/. Exiting",
            check::unknown_line("Neither a<br>\nnor b<br>\n were found in "
                                "/x/. Exiting\n"));
  EXPECT_EQ("KORVADEX UNKNOWN - page 'a_b' not found",
            check::unknown_line("page 'a|b' not found\r\n"));
}

// since is read in step with names, and 0 means the change is not known, so "North" gets no line.
// 86400 seconds after the epoch prints as 1970-01-02 00:00. The seconds are dropped, so 14:02:59
// prints as 14:02.
TEST(CheckLine, SinceLinesForFailingTestsWithAKnownChange) {
  check::Verdict verdict;
  verdict.tests = 3;
  verdict.failing = 3;
  verdict.names = {"core-cpu", "North", "x3"};
  // 2026-12-08 14:02:59 UTC; a summary's change is not known.
  verdict.since = {1796738579, 0, 86400};
  EXPECT_EQ("core-cpu: failing since 2026-12-08 14:02 UTC\n"
            "x3: failing since 1970-01-02 00:00 UTC\n",
            check::since_lines(verdict));
  verdict.since = {0, 0, 0};
  // When no change is known for any test, there are no lines at all.
  EXPECT_EQ("", check::since_lines(verdict));
}

// The account a monitoring system runs its checks under, when the test
// runs as root (who reads through any rights).
constexpr const char kCheckUser[] = "65534";
constexpr const char kSetpriv[] = "/usr/bin/setpriv";

// A map that is there but that the check's account cannot read is UNKNOWN
// with the reason, not called missing.
TEST(CheckProgram, AMapThatCannotBeReadIsNotCalledMissing) {
  // Root reads any file, so the test drops to kCheckUser through setpriv. It is skipped when root
  // cannot run setpriv.
  const bool root = geteuid() == 0;
  if (root && access(kSetpriv, X_OK) != 0) GTEST_SKIP() << "needs setpriv to run as another account";
  test_files::Installation inst;
  const std::string map = inst.maps + "/m.csv";
  // The version line, an empty table section and one page row make the map well formed, so being
  // unable to read it is the only failure.
  ASSERT_TRUE(test_files::write_file(map, "korvadex v1.1,\r\n\r\nP,P,P,,0,\r\n"));
  // The installation root must be searchable by the other account; otherwise the map could not be
  // reached at all, rather than reached and refused.
  ASSERT_EQ(0, chmod(inst.root.c_str(), 0755));
  ASSERT_EQ(0, chmod(map.c_str(), 0));
  cgi_run::Launch launch;
  launch.program = KORVADEX_PROGRAM;
  launch.args = {"--check", "m"};
  launch.env = cgi_run::sanitizer_environment();
  launch.env.push_back("KORVADEX_REGISTRY=" + inst.registry);
  if (root) {
    launch.prefix = {kSetpriv, std::string("--reuid=") + kCheckUser,
                     std::string("--regid=") + kCheckUser, "--clear-groups"};
  }
  const cgi_run::Outcome run = cgi_run::run(launch);
  // The mode is restored before any expectation, so a failed check still leaves a readable file
  // behind.
  chmod(map.c_str(), 0644);
  // 3 is the plugin convention's UNKNOWN exit status.
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.out, "KORVADEX UNKNOWN - map 'm' cannot be read: could not open " + map +
                         ": Permission denied\n");
}

}  // namespace
