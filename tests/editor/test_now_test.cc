#include "editor/test_now.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "snmp_agent.h"
#include "test_files.h"
#include "viewer/snmpquery.h"

namespace {

TEST(TestNow, WantedOnlyForItsOwnQuery) {
  const struct {
    const char* query;
    bool wanted;
  } cases[] = {
      {"testnow=1", true}, {nullptr, false}, {"", false},
      {"testnow=10", false}, {"plan+Home", false}, {"testnow=1&x", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.wanted, test_now::wanted(c.query)) << (c.query ? c.query : "(null)");
  }
}

TEST(TestNow, FieldsByName) {
  const std::vector<std::string> fields = {"agent=a:1", "agentx=no", "community=", "test=l,0 < .1,p,f",
                                           "agent=b"};
  EXPECT_EQ("b", test_now::field(fields, "agent"));  // the last one wins
  EXPECT_EQ("", test_now::field(fields, "community"));
  EXPECT_EQ("l,0 < .1,p,f", test_now::field(fields, "test"));
  EXPECT_EQ("", test_now::field(fields, "kind"));
}

TEST(TestNow, NotAskedSaysWhy) {
  // Offline: no session opens, as for an address that resolves nowhere.
  snmpquery::set_offline(true);
  const struct {
    const char* agent;
    const char* test;
    bool asked;
    const char* reason;
  } cases[] = {
      {"", ",.1.3.6.1.2.1.1.3.0,p,f", false, "not asked: the element names no agent"},
      {"127.0.0.1:1", "", false, "not asked: the object is not a numeric OID"},
      {"nowhere.invalid", ",0 < .1.3.6.1.2.1.1.3.0,p,f", true,
       "not asked: the address resolves nowhere"},
      // Objects no request can carry are named as such, not as an address.
      {"127.0.0.1:1", ",.3.0,p,f", false, "not asked: no SNMP request can carry this object"},
      {"127.0.0.1:1", ",0 < .1.41.1,p,f", false, "not asked: no SNMP request can carry this object"},
      {"127.0.0.1:1", ",.0.50.1.bits,p,f", false, "not asked: no SNMP request can carry this object"},
      {"127.0.0.1:1", ",.1.40.1,p,f", true, "not asked: the address resolves nowhere"},
      {"127.0.0.1:1", ",.2.999.1,p,f", true, "not asked: the address resolves nowhere"},
  };
  for (const auto& c : cases) {
    const test_now::Result r = test_now::run_test(c.agent, "public", c.test, false);
    EXPECT_EQ(c.asked, r.asked) << c.agent;
    EXPECT_FALSE(r.pass);
    EXPECT_EQ(0u, r.reason.find(c.reason)) << r.reason;
  }
  snmpquery::set_offline(false);
}

// Against the private snmpd: a test with display form words is judged on
// the number of its form and shows its value in that form, as the viewer
// has it.  One process asks them one after another, as the editor's tests
// do: each question's ticket is its own, whatever the ones before asked.
TEST(TestNow, FormsAsTheViewerHasThem) {
  const std::string conf = snmp_agent::configure_library("defVersion 2c\nretries 0\ntimeout 1\n");
  snmpquery::prepare_snmp_environment();
  snmp_agent::Agent agent;
  ASSERT_TRUE(snmp_agent::start_agent(&agent));
  const std::string address = "127.0.0.1:" + std::to_string(agent.port);
  const std::string sub = snmp_agent::kTestSubtree;
  const struct {
    std::string test;
    bool value_element;
    bool pass;
    std::string value;
  } cases[] = {
      // A counter that stands still: a rate of 0, from two samples.
      {"," + sub + ".1.4.0.rate,p,f", true, true, "0 /s"},
      {"," + sub + ".1.6.0,p,f", true, true, "Home Page"},
      // 50 is 25% of 200: above 20, not above 30 (the raw 50 is both).
      {",20 < " + sub + ".1.9.0.pct200,p,f", false, true, "25%"},
      {",30 < " + sub + ".1.9.0.pct200,p,f", false, false, "25%"},
      {"," + sub + ".1.5.0.uptime,p,f", true, true, "2 m"},
      {",0 < " + sub + ".1.1.0,p,f", false, true, "42"},
  };
  for (const auto& c : cases) {
    const test_now::Result r = test_now::run_test(address, "public", c.test, c.value_element, "");
    EXPECT_TRUE(r.answered) << c.test << ": " << r.reason;
    EXPECT_EQ(c.pass, r.pass) << c.test;
    EXPECT_EQ(c.value, r.value) << c.test;
  }
  // A form that needs a number says so.
  const test_now::Result none =
      test_now::run_test(address, "public", "," + sub + ".1.6.0.pct100,p,f", true, "");
  EXPECT_FALSE(none.pass);
  EXPECT_EQ("the answer is no number, and the display form needs one", none.reason);
  // A silent agent: the wait the library's configuration gives, one try
  // of one second here.
  int silent_port = 0;
  const int silent_fd = snmp_agent::open_silent_socket(&silent_port);
  const test_now::Result silent = test_now::run_test(
      "127.0.0.1:" + std::to_string(silent_port), "public", "," + sub + ".1.1.0,p,f", false, "");
  close(silent_fd);
  EXPECT_FALSE(silent.answered);
  EXPECT_EQ("no answer within 1 s: agent down, wrong address or wrong community", silent.reason);
  snmp_agent::stop_agent(&agent);
  test_files::remove_tree(conf);
}

TEST(TestNow, AnswerAsJson) {
  test_now::Result r;
  r.asked = r.answered = true;
  r.value = "say \"hi\"</script>";
  r.reason = "";
  r.pass = true;
  EXPECT_EQ("{\"asked\":true,\"answered\":true,\"pass\":true,\"value\":\"say \\\"hi\\\"\\u003c/script\\u003e\","
            "\"reason\":\"\"}\n",
            test_now::result_json(r));
}

}  // namespace
