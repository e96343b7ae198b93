// Whole-program tests of korvadex: each golden case builds an installation,
// runs the built program and compares its complete output and exit status.
// The cases under golden/ need no network; those under golden_snmp/ run
// against a private snmpd and a UDP socket that never answers.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"

namespace {

// The case files of |dir| without their ".case" extension, sorted.
std::vector<std::string> list_cases(const std::string& dir) {
  std::vector<std::string> names;
  DIR* handle = opendir(dir.c_str());
  if (handle == nullptr) return names;
  while (struct dirent* entry = readdir(handle)) {
    std::string name = entry->d_name;
    const std::string extension = ".case";
    if (name.size() > extension.size() &&
        name.compare(name.size() - extension.size(), extension.size(),
                     extension) == 0) {
      names.push_back(name.substr(0, name.size() - extension.size()));
    }
  }
  closedir(handle);
  std::sort(names.begin(), names.end());
  return names;
}

// Regular files below |dir| (the library's persistent state, if any).
std::vector<std::string> files_below(const std::string& dir) {
  std::vector<std::string> found;
  DIR* handle = opendir(dir.c_str());
  if (handle == nullptr) return found;
  while (struct dirent* entry = readdir(handle)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string path = dir + "/" + name;
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      std::vector<std::string> inner = files_below(path);
      found.insert(found.end(), inner.begin(), inner.end());
    } else {
      found.push_back(path);
    }
  }
  closedir(handle);
  return found;
}

// The SNMP library configuration every run gets, unless a case names
// another: no retries, so an agent that never answers costs one second.
constexpr const char kQuickConfig[] = "retries 0\ntimeout 1\n";

// Runs one case file of |dir| and checks output, status, the error stream
// and the library's persistent directory.
void check_case(const std::string& dir, const std::string& name,
                const harness::Substitutions& subs,
                std::vector<std::string> extra_env) {
  std::string text = harness::read_file(dir + "/" + name + ".case");
  harness::GoldenCase golden;
  std::string error;
  ASSERT_TRUE(harness::parse_golden_case(text, &golden, &error)) << error;

  harness::Installation inst;
  ASSERT_TRUE(harness::make_installation("configdir @MAPDIR@\n", &inst));
  std::string conf_dir = inst.root + "/snmpconf";
  std::string persistent = inst.root + "/persist";
  mkdir(conf_dir.c_str(), 0755);
  // An installed system has the library's persistent directory; its
  // certificate module would otherwise create it (and say so on stderr).
  mkdir(persistent.c_str(), 0700);
  mkdir((persistent + "/cert_indexes").c_str(), 0700);
  ASSERT_TRUE(harness::write_file(conf_dir + "/snmp.conf", kQuickConfig));

  std::vector<std::string> env = harness::passed_through_environment();
  env.push_back("KORVADEX_REGISTRY=" + inst.registry);
  env.push_back("PATH=/usr/bin:/bin");
  env.push_back("SNMPCONFPATH=" + conf_dir);
  env.push_back("SNMP_PERSISTENT_DIR=" + persistent);
  // Values the viewer must replace before the library starts; were they
  // kept, the library would complain about the missing module.
  env.push_back("MIBS=NO-SUCH-MIB");
  env.push_back("MIBDIRS=/nonexistent");
  env.insert(env.end(), extra_env.begin(), extra_env.end());

  std::string expected;
  harness::RunResult result =
      harness::run_golden_case(KORVADEX_PROGRAM, golden, inst, env, subs,
                               &expected);
  EXPECT_EQ(expected, result.out);
  EXPECT_EQ(golden.status, result.status);
  // Nothing reaches the error stream: no MIB is read, no message printed.
  EXPECT_EQ("", result.err);
  // The library's persistent state is never written.
  EXPECT_EQ(std::vector<std::string>(), files_below(persistent));
  harness::remove_tree(inst.root);
}

std::string case_name(const testing::TestParamInfo<std::string>& info) {
  std::string name = info.param;
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

class GoldenTest : public testing::TestWithParam<std::string> {};

TEST_P(GoldenTest, OutputAndStatus) {
  check_case(KORVADEX_GOLDEN_DIR, GetParam(), {}, {});
}

INSTANTIATE_TEST_SUITE_P(Viewer, GoldenTest,
                         testing::ValuesIn(list_cases(KORVADEX_GOLDEN_DIR)),
                         case_name);

// The SNMP cases share one agent and one silent socket per test process.
class SnmpGoldenTest : public testing::TestWithParam<std::string> {
 protected:
  static void SetUpTestSuite() {
    agent_ok_ = harness::start_agent(&agent_);
    silent_fd_ = harness::open_silent_socket(&silent_port_);
  }
  static void TearDownTestSuite() {
    harness::stop_agent(&agent_);
    if (silent_fd_ >= 0) close(silent_fd_);
  }
  static harness::Agent agent_;
  static bool agent_ok_;
  static int silent_fd_;
  static int silent_port_;
};

harness::Agent SnmpGoldenTest::agent_;
bool SnmpGoldenTest::agent_ok_ = false;
int SnmpGoldenTest::silent_fd_ = -1;
int SnmpGoldenTest::silent_port_ = 0;

TEST_P(SnmpGoldenTest, OutputAndStatus) {
  ASSERT_TRUE(agent_ok_) << "snmpd did not start";
  ASSERT_GE(silent_fd_, 0);
  harness::Substitutions subs = {
      {"@PORT@", std::to_string(agent_.port)},
      {"@DEADPORT@", std::to_string(silent_port_)},
      {"@SUBTREE@", harness::kTestSubtree},
  };
  check_case(KORVADEX_GOLDEN_SNMP_DIR, GetParam(), subs, {});
}

INSTANTIATE_TEST_SUITE_P(
    Viewer, SnmpGoldenTest,
    testing::ValuesIn(list_cases(KORVADEX_GOLDEN_SNMP_DIR)), case_name);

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
  harness::Installation inst;
  ASSERT_TRUE(harness::make_installation("configdir @MAPDIR@\n", &inst));
  ASSERT_TRUE(harness::write_file(inst.maps + "/m.csv", map));
  std::vector<std::string> env = harness::passed_through_environment();
  env.push_back("KORVADEX_REGISTRY=" + inst.registry);
  harness::RunResult result = harness::run_program(KORVADEX_PROGRAM, {"m"}, env);
  EXPECT_EQ(0, result.status) << result.err;
  EXPECT_NE(std::string::npos, result.out.find("<title>Page 0</title>"));
  EXPECT_NE(std::string::npos, result.out.find("src=\"fail.gif\""));
  EXPECT_EQ(std::string::npos, result.out.find("src=\"pass.gif\""));
  EXPECT_NE(std::string::npos, result.out.find("still here"));
  EXPECT_NE(std::string::npos, result.out.find("</html>"));
  harness::remove_tree(inst.root);
}

}  // namespace
