// Whole-program tests of korvadex: each golden case builds an installation,
// runs the built program and checks what the case is about (see
// golden_case.h); nothing reaches the error stream and the library's
// persistent state is never written.  The cases under golden/ need no
// network; those under golden_snmp/ run against a private snmpd and a UDP
// socket that never answers.
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cgi_run.h"
#include "golden_case.h"
#include "snmp_agent.h"
#include "test_files.h"

namespace {

// Regular files below |dir| (the library's persistent state, if any).
std::vector<std::string> files_below(const std::string& dir) {
  std::vector<std::string> found;
  for (const std::string& name : test_files::directory_names(dir)) {
    const std::string path = dir + "/" + name;
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      const std::vector<std::string> inner = files_below(path);
      found.insert(found.end(), inner.begin(), inner.end());
    } else {
      found.push_back(path);
    }
  }
  return found;
}

// The SNMP library configuration every run gets, unless a case names
// another: no retries, so an agent that never answers costs one second.
constexpr const char kQuickConfig[] = "retries 0\ntimeout 1\n";
// The case without an installation key, whose run writes the error log's
// line naming the file to create.
constexpr const char kMissingKeyCase[] = "error_registry_missing";

// Runs one case file of |dir| and checks it, the error stream and the
// library's persistent directory.
void check_case(const std::string& dir, const std::string& name,
                const golden::Substitutions& subs) {
  test_files::Installation inst;
  ASSERT_FALSE(inst.root.empty());
  const std::string conf_dir = inst.root + "/snmpconf";
  const std::string persistent = inst.root + "/persist";
  mkdir(conf_dir.c_str(), 0755);
  // An installed system has the library's persistent directory; its
  // certificate module would otherwise create it (and say so on stderr).
  mkdir(persistent.c_str(), 0700);
  mkdir((persistent + "/cert_indexes").c_str(), 0700);
  ASSERT_TRUE(test_files::write_file(conf_dir + "/snmp.conf", kQuickConfig));

  golden::Program program;
  program.path = KORVADEX_PROGRAM;
  program.subs = subs;
  program.capture_err = true;
  program.env = {"PATH=/usr/bin:/bin", "SNMPCONFPATH=" + conf_dir,
                 "SNMP_PERSISTENT_DIR=" + persistent,
                 // Values the viewer must replace before the library starts;
                 // were they kept, the library would complain about the
                 // missing module.
                 "MIBS=NO-SUCH-MIB", "MIBDIRS=/nonexistent"};
  const cgi_run::Outcome outcome =
      golden::check_case_file(dir + "/" + name + ".case", program, inst);
  // Nothing reaches the error stream: no MIB is read, no message printed;
  // but a missing installation key is told to the error log with the file
  // to create (the page keeps the classic message).
  if (name == kMissingKeyCase) {
    EXPECT_EQ("korvadex: create " + inst.root +
                  "/no-such-key/path2exe holding the installation directory"
                  " on its first line\n",
              outcome.err);
  } else {
    EXPECT_EQ("", outcome.err);
  }
  // The library's persistent state is never written.
  EXPECT_EQ(std::vector<std::string>(), files_below(persistent));
}

std::string case_name(const testing::TestParamInfo<std::string>& info) {
  return golden::test_name(info.param);
}

class GoldenTest : public testing::TestWithParam<std::string> {};

TEST_P(GoldenTest, OutputAndStatus) { check_case(KORVADEX_GOLDEN_DIR, GetParam(), {}); }

INSTANTIATE_TEST_SUITE_P(Viewer, GoldenTest,
                         testing::ValuesIn(golden::list_cases(KORVADEX_GOLDEN_DIR)),
                         case_name);

// The SNMP cases share one agent and one silent socket per test process.
class SnmpGoldenTest : public testing::TestWithParam<std::string> {
 protected:
  static void SetUpTestSuite() {
    agent_ok_ = snmp_agent::start_agent(&agent_);
    silent_fd_ = snmp_agent::open_silent_socket(&silent_port_);
  }
  static void TearDownTestSuite() {
    snmp_agent::stop_agent(&agent_);
    if (silent_fd_ >= 0) close(silent_fd_);
  }
  static snmp_agent::Agent agent_;
  static bool agent_ok_;
  static int silent_fd_;
  static int silent_port_;
};

snmp_agent::Agent SnmpGoldenTest::agent_;
bool SnmpGoldenTest::agent_ok_ = false;
int SnmpGoldenTest::silent_fd_ = -1;
int SnmpGoldenTest::silent_port_ = 0;

TEST_P(SnmpGoldenTest, OutputAndStatus) {
  ASSERT_TRUE(agent_ok_) << "snmpd did not start";
  ASSERT_GE(silent_fd_, 0);
  check_case(KORVADEX_GOLDEN_SNMP_DIR, GetParam(),
             {{"@PORT@", std::to_string(agent_.port)},
              {"@DEADPORT@", std::to_string(silent_port_)},
              {"@SUBTREE@", snmp_agent::kTestSubtree}});
}

INSTANTIATE_TEST_SUITE_P(Viewer, SnmpGoldenTest,
                         testing::ValuesIn(golden::list_cases(KORVADEX_GOLDEN_SNMP_DIR)),
                         case_name);

// A map whose pages chain 100000 deep through their summary elements is a
// broken map, not a crash: the viewer reads the chain as deep as it goes
// for summaries, shows the first page's summary with its fail image, and
// writes the rest of the page.
TEST(SummaryChain, HundredThousandPagesDeep) {
  constexpr int kPages = 100000;
  std::string map = "korvadex v1.1,\r\n\r\n";
  for (int i = 0; i < kPages; ++i) {
    const std::string page = "p" + std::to_string(i);
    map += page + "," + page + ",Page " + std::to_string(i) + ",,,\r\n";
    map += page + ",p" + std::to_string(i + 1) +
           ",C,0,1,1,,,,,pass.gif,fail.gif\r\n";
    if (i == 0) map += "p0,after,t,,2,2,,,,,still here\r\n";
  }
  map += "\r\n";
  test_files::Installation inst;
  ASSERT_TRUE(test_files::write_file(inst.maps + "/m.csv", map));
  cgi_run::Launch launch;
  launch.program = KORVADEX_PROGRAM;
  launch.args = {"m"};
  launch.env = cgi_run::sanitizer_environment();
  launch.env.push_back("KORVADEX_REGISTRY=" + inst.registry);
  launch.capture_err = true;
  const cgi_run::Outcome result = cgi_run::run(launch);
  EXPECT_EQ(0, result.status) << result.err;
  EXPECT_NE(std::string::npos, result.out.find("<title>Page 0</title>"));
  EXPECT_NE(std::string::npos, result.out.find("src=\"fail.gif\""));
  EXPECT_EQ(std::string::npos, result.out.find("src=\"pass.gif\""));
  EXPECT_NE(std::string::npos, result.out.find("still here"));
  EXPECT_NE(std::string::npos, result.out.find("</html>"));
}

// The SNMP tests 1..|count| of a map, test N asking .2.N.0 and passing on
// any answer above 0.
std::string test_table(int count) {
  std::string lines;
  for (int n = 1; n <= count; ++n) {
    lines += "snmp" + std::to_string(n) + ",t.html,0 < " +
             snmp_agent::kTestSubtree + ".2." + std::to_string(n) +
             ".0,pass.gif,fail.gif\r\n";
  }
  return lines;
}

// An SNMP Test element of test |n| on |page|, asking |agent|.
std::string test_element(const std::string& page, const std::string& agent,
                         int n) {
  return page + "," + agent + ",S," + std::to_string(n) + ",1,1,,,,,public\r\n";
}

// A page of |summaries| summaries of one page of |tests| tests, which the
// main page also shows itself.
std::string summaries_of_one_page(const std::string& agent, int summaries,
                                  int tests) {
  std::string map = "korvadex v1.1,\r\n" + test_table(tests) + "\r\n";
  map += "main,main,Summaries,,,\r\n";
  for (int i = 0; i < summaries; ++i) {
    map += "main,tests,C,0,1,1,,,,,pass.gif,sum-fail.gif\r\n";
  }
  for (int n = 1; n <= tests; ++n) map += test_element("main", agent, n);
  map += "tests,tests,Tests,,,\r\n";
  for (int n = 1; n <= tests; ++n) map += test_element("tests", agent, n);
  return map + "\r\n";
}

// A page of |summaries| summaries of the first pages of a chain of |pages|
// pages, each with |per_page| tests of its own and a summary of the next.
std::string summaries_of_a_chain(const std::string& agent, int summaries,
                                 int pages, int per_page) {
  std::string map =
      "korvadex v1.1,\r\n" + test_table(pages * per_page) + "\r\n";
  map += "main,main,Chain,,,\r\n";
  for (int i = 0; i < summaries; ++i) {
    map += "main,c" + std::to_string(i) + ",C,0,1,1,,,,,pass.gif,sum-fail.gif\r\n";
  }
  for (int p = 0; p < pages; ++p) {
    const std::string page = "c" + std::to_string(p);
    map += page + "," + page + ",Page,,,\r\n";
    for (int t = 1; t <= per_page; ++t) {
      map += test_element(page, agent, p * per_page + t);
    }
    map += page + ",c" + std::to_string(p + 1) + ",C,0,1,1,,,,,pass.gif,fail.gif\r\n";
  }
  return map + "\r\n";
}

// How many times |text| stands in |page|.
int count_of(const std::string& page, const std::string& text) {
  int count = 0;
  for (size_t at = page.find(text); at != std::string::npos;
       at = page.find(text, at + 1)) {
    ++count;
  }
  return count;
}

// Within one request each distinct question is sent once, however many
// elements and summaries name it.  Sent to a socket that never answers,
// with no retries, each distinct question is one variable binding of what
// is sent (the one probe asks sysUpTime.0, outside the test subtree), and
// every summary shows its fail image.
TEST(QuestionsPerRequest, EachDistinctQuestionIsSentOnce) {
  int port = 0;
  const int silent = snmp_agent::open_silent_socket(&port);
  ASSERT_GE(silent, 0);
  const std::string agent = "127.0.0.1:" + std::to_string(port);
  const struct {
    const char* what;
    std::string map;
    int distinct;
    int summaries;
  } cases[] = {
      {"20 summaries of one page of 10 tests", summaries_of_one_page(agent, 20, 10),
       10, 20},
      {"5 summaries of a chain of 10 pages of 5 tests",
       summaries_of_a_chain(agent, 5, 10, 5), 50, 5},
  };
  for (const auto& c : cases) {
    test_files::Installation inst;
    ASSERT_TRUE(test_files::write_file(inst.maps + "/m.csv", c.map));
    const std::string conf_dir = inst.root + "/snmpconf";
    mkdir(conf_dir.c_str(), 0755);
    ASSERT_TRUE(test_files::write_file(conf_dir + "/snmp.conf", kQuickConfig));
    cgi_run::Launch launch;
    launch.program = KORVADEX_PROGRAM;
    launch.args = {"m"};
    launch.env = cgi_run::sanitizer_environment();
    launch.env.push_back("KORVADEX_REGISTRY=" + inst.registry);
    launch.env.push_back("SNMPCONFPATH=" + conf_dir);
    launch.env.push_back("SNMP_PERSISTENT_DIR=" + inst.root + "/persist");
    const cgi_run::Outcome result = cgi_run::run(launch);
    EXPECT_EQ(0, result.status) << c.what;
    EXPECT_EQ(c.summaries, count_of(result.out, "src=\"sum-fail.gif\"")) << c.what;
    // Questions share requests: count the OIDs of the test subtree
    // (1.3.6.1.4.1.99999, as BER) in what was sent.
    const std::string subtree_ber("\x2b\x06\x01\x04\x01\x86\x8d\x1f", 8);
    int bindings = 0;
    char buffer[65536];
    ssize_t got;
    while ((got = recv(silent, buffer, sizeof buffer, MSG_DONTWAIT)) >= 0) {
      bindings += count_of(std::string(buffer, got), subtree_ber);
    }
    EXPECT_EQ(c.distinct, bindings) << c.what;
  }
  close(silent);
}

}  // namespace
