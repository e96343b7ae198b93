#include "editor/test_now.h"

#include <gtest/gtest.h>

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
