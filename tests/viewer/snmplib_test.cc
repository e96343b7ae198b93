// When the viewer loads the SNMP library: a page without SNMP elements
// never loads it (nor the crypto libraries it needs), a page with one
// does, and when it cannot be loaded every SNMP element fails as one
// whose agent is unreachable.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "cgi_run.h"
#include "mapfile/map_file.h"
#include "snmp_agent.h"
#include "test_files.h"
#include "viewer/check.h"
#include "viewer/evaluation.h"
#include "viewer/snmplib.h"
#include "viewer/snmpquery.h"

namespace {

// A map with a static page and a page with one SNMP Value element asking
// |agent|.
std::string two_page_map(const std::string& agent) {
  return "korvadex v1.1,\r\n"
         "snmp0,v.html,.1.3.6.1.2.1.1.3.0,up.gif,down.gif\r\n\r\n"
         "static,static,Static,,,\r\n"
         "static,a,t,,1,1,,,,,plain text\r\n"
         "value,value,Value,,,\r\n"
         "value," + agent + ",V,0,1,1,,,,,public\r\n\r\n";
}

// Runs the built viewer on |page| with the dynamic loader telling, on the
// error stream, every library it loads.
cgi_run::Outcome run_traced(const test_files::Installation& inst,
                            const std::string& page) {
  const std::string conf_dir = inst.root + "/snmpconf";
  mkdir(conf_dir.c_str(), 0755);
  test_files::write_file(conf_dir + "/snmp.conf", "retries 0\ntimeout 1\n");
  cgi_run::Launch launch;
  launch.program = KORVADEX_PROGRAM;
  launch.args = {"m", page};
  launch.env = cgi_run::sanitizer_environment();
  launch.env.push_back("KORVADEX_REGISTRY=" + inst.registry);
  launch.env.push_back("SNMPCONFPATH=" + conf_dir);
  launch.env.push_back("SNMP_PERSISTENT_DIR=" + inst.root + "/persist");
  launch.env.push_back("LD_DEBUG=libs");
  launch.capture_err = true;
  return cgi_run::run(launch);
}

TEST(LibraryLoad, OnlyPagesThatAskAnAgentLoadTheLibrary) {
  int port = 0;
  const int silent = snmp_agent::open_silent_socket(&port);
  ASSERT_GE(silent, 0);
  test_files::Installation inst;
  ASSERT_TRUE(test_files::write_file(
      inst.maps + "/m.csv", two_page_map("127.0.0.1:" + std::to_string(port))));

  const cgi_run::Outcome plain = run_traced(inst, "static");
  EXPECT_EQ(0, plain.status);
  EXPECT_NE(std::string::npos, plain.out.find("plain text"));
  // The trace is there, and names neither library.
  EXPECT_NE(std::string::npos, plain.err.find("libc.so"));
  EXPECT_EQ(std::string::npos, plain.err.find("libnetsnmp"));
  EXPECT_EQ(std::string::npos, plain.err.find("libcrypto"));

  const cgi_run::Outcome asking = run_traced(inst, "value");
  EXPECT_EQ(0, asking.status);
  EXPECT_NE(std::string::npos, asking.out.find(">N/A<"));
  EXPECT_NE(std::string::npos, asking.err.find("libnetsnmp"));
  close(silent);
}

// In this process the library is loaded under a name no library has.
TEST(LibraryLoad, MissingLibraryFailsEveryQuestion) {
  snmplib::use_library_name("libkorvadex-no-such-library.so.0");
  oid_text::Oid oid;
  ASSERT_EQ(oid_text::kOidOk,
            oid_text::parse_oid_text("1.3.6.1.2.1.1.3.0", &oid));
  // Starting questions loads nothing yet.
  const snmpquery::Ticket first =
      snmpquery::start_query("127.0.0.1:1", "public", oid);
  const snmpquery::Ticket second =
      snmpquery::start_query("127.0.0.1:2", "public", oid);
  EXPECT_FALSE(snmplib::load_attempted());
  for (snmpquery::Ticket ticket : {first, second, first}) {
    std::string value = "stale";
    EXPECT_EQ(snmpquery::kQueryFailed,
              snmpquery::wait_for_query(ticket, &value));
    EXPECT_EQ("", value);
  }
  EXPECT_TRUE(snmplib::load_attempted());
  EXPECT_EQ(nullptr, snmplib::functions());

  // The elements show what they show for an unreachable agent.
  mapfile::SnmpTest test;
  test.has_oid = true;
  test.oid = "1.3.6.1.2.1.1.3.0";
  test.pass = "up.gif";
  test.fail = "down.gif";
  const evaluation::Question question =
      evaluation::start_question("127.0.0.1:3", "public", &test);
  EXPECT_EQ(evaluation::kNotAvailable,
            evaluation::finish_question(question, mapfile::kSnmpValue).text);
  const evaluation::Display image =
      evaluation::finish_question(question, mapfile::kSnmpTest);
  EXPECT_EQ("down.gif", image.text);
  EXPECT_FALSE(image.pass);
}

// The check without the library cannot judge: UNKNOWN naming the library,
// not CRITICAL blaming the agents.
TEST(LibraryLoad, CheckWithoutTheLibraryIsUnknown) {
  int port = 0;
  const int silent = snmp_agent::open_silent_socket(&port);
  ASSERT_GE(silent, 0);
  test_files::Installation inst;
  ASSERT_TRUE(test_files::write_file(
      inst.maps + "/m.csv",
      "korvadex v1.1,\r\n"
      "snmp0,v.html,.1.3.6.1.2.1.1.3.0,up.gif,down.gif\r\n\r\n"
      "home,home,Home,,,\r\n"
      "home,127.0.0.1:" + std::to_string(port) +
          ",S,0,1,1,,,,,public\r\n\r\n"));
  setenv("KORVADEX_REGISTRY", inst.registry.c_str(), 1);
  snmplib::use_library_name("libkorvadex-no-such-library.so.0");
  check::Options options;
  options.map = "m";
  const check::Outcome outcome = check::run_options(options);
  EXPECT_EQ(check::kPluginUnknown, outcome.status);
  EXPECT_EQ("KORVADEX UNKNOWN - SNMP library libkorvadex-no-such-library.so.0"
            " cannot be loaded (is its package installed?)\n",
            outcome.text);
  close(silent);
}

}  // namespace
