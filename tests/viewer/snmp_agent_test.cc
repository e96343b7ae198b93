// The SNMP value query against a private snmpd on 127.0.0.1: every value
// form, the exceptions, and the failures.  The library here is configured
// for SNMPv2c with the default community "public" and no retries.
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "snmp_agent.h"
#include "test_files.h"
#include "viewer/snmpquery.h"

namespace {

snmp_agent::Agent g_agent;
bool g_agent_ok = false;
int g_silent_fd = -1;
int g_silent_port = 0;
std::string g_conf_dir;

// Starts the agent once for the whole test process, before the library
// reads its configuration.
class AgentEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    g_conf_dir = snmp_agent::configure_library(
        "defVersion 2c\ndefCommunity public\nretries 0\ntimeout 1\n");
    snmpquery::prepare_snmp_environment();
    g_agent_ok = snmp_agent::start_agent(&g_agent);
    g_silent_fd = snmp_agent::open_silent_socket(&g_silent_port);
  }
  void TearDown() override {
    snmp_agent::stop_agent(&g_agent);
    if (g_silent_fd >= 0) close(g_silent_fd);
    test_files::remove_tree(g_conf_dir);
  }
};

testing::Environment* const g_environment =
    testing::AddGlobalTestEnvironment(new AgentEnvironment);

std::string agent_address() {
  return "127.0.0.1:" + std::to_string(g_agent.port);
}

// Queries |oid_text| from |agent| with |community|; |status| gets the
// query status.
std::string query(const std::string& agent, const std::string& community,
                  const std::string& oid_text, int* status) {
  oid_text::Oid oid;
  EXPECT_EQ(oid_text::kOidOk, oid_text::parse_oid_text(oid_text, &oid));
  std::string value = "stale";
  *status = snmpquery::wait_for_query(
      snmpquery::start_query(agent, community, oid), &value);
  return value;
}

struct ValueCase {
  const char* what;
  std::string oid;  // below the agent's test subtree
  std::string value;
};

TEST(QueryAgent, ValueForms) {
  ASSERT_TRUE(g_agent_ok);
  const std::string hex_line =
      "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \n";
  const std::vector<ValueCase> cases = {
      {"INTEGER", ".1.1.0", "42"},
      {"negative INTEGER", ".1.2.0", "-3"},
      {"Gauge32", ".1.3.0", "7"},
      {"large Gauge32", ".1.14.0", "4000000000"},
      {"Counter32", ".1.4.0", "123"},
      {"TimeTicks", ".1.5.0", "12345"},
      {"printable OCTET STRING", ".1.6.0", "Home Page"},
      {"OBJECT IDENTIFIER", ".1.7.0", ".1.3.6.1.4.1.8072.3"},
      {"empty OCTET STRING", ".1.8.0", "\"\""},
      {"IpAddress", ".2.1.0", "192.168.1.20"},
      {"binary OCTET STRING", ".2.2.0", "\"00 FF 41 \""},
      {"tab in a string", ".2.3.0", "a.b c"},
      {"quotes and backslash", ".2.4.0", "say \"hi\" \\ ok"},
      {"long binary string cut", ".2.5.0", "\"" + hex_line + hex_line},
      {"long string cut", ".2.6.0", std::string(99, 'x')},
      {"CR LF in a string", ".2.7.0", "A..B"},
      {"noSuchObject", ".5.0", "U"},
      {"noSuchInstance", ".1.1.1", "U"},
  };
  for (const ValueCase& c : cases) {
    int status = -1;
    std::string value = query(agent_address(), "public",
                              snmp_agent::kTestSubtree + c.oid, &status);
    EXPECT_EQ(snmpquery::kQueryAnswered, status) << c.what;
    EXPECT_EQ(c.value, value) << c.what;
    EXPECT_LE(value.size(), snmpquery::kMaxValueLength) << c.what;
  }
}

TEST(QueryAgent, OidTextWithFullStopsAtEitherEnd) {
  ASSERT_TRUE(g_agent_ok);
  std::string oid = std::string(snmp_agent::kTestSubtree) + ".1.1.0";
  for (const std::string& text : {oid, "." + oid, oid + ".", "." + oid + "."}) {
    int status = -1;
    EXPECT_EQ("42", query(agent_address(), "public", text, &status)) << text;
    EXPECT_EQ(snmpquery::kQueryAnswered, status);
  }
}

TEST(QueryAgent, HostNameWithPort) {
  ASSERT_TRUE(g_agent_ok);
  int status = -1;
  EXPECT_EQ("42", query("localhost:" + std::to_string(g_agent.port), "public",
                        std::string(snmp_agent::kTestSubtree) + ".1.1.0",
                        &status));
  EXPECT_EQ(snmpquery::kQueryAnswered, status);
}

TEST(QueryAgent, EmptyCommunityTakesTheConfiguredDefault) {
  ASSERT_TRUE(g_agent_ok);
  int status = -1;
  EXPECT_EQ("42", query(agent_address(), "",
                        std::string(snmp_agent::kTestSubtree) + ".1.1.0",
                        &status));
  EXPECT_EQ(snmpquery::kQueryAnswered, status);
}

TEST(QueryAgent, UnknownHostFailsAtOnce) {
  auto start = std::chrono::steady_clock::now();
  int status = -1;
  EXPECT_EQ("", query("no-such-host.invalid", "public", "1.3.6.1.2.1.1.3.0",
                      &status));
  EXPECT_EQ(snmpquery::kQueryFailed, status);
  // No request went out, so no time-out was waited for.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST(QueryAgent, SilentAgentGivesNoAnswer) {
  ASSERT_GE(g_silent_fd, 0);
  int status = -1;
  EXPECT_EQ("", query("127.0.0.1:" + std::to_string(g_silent_port), "public",
                      "1.3.6.1.2.1.1.3.0", &status));
  EXPECT_EQ(snmpquery::kQueryNoAnswer, status);
}

TEST(QueryAgent, WrongCommunityIsNotAnswered) {
  ASSERT_TRUE(g_agent_ok);
  int status = -1;
  EXPECT_EQ("", query(agent_address(), "wrong",
                      std::string(snmp_agent::kTestSubtree) + ".1.1.0", &status));
  EXPECT_EQ(snmpquery::kQueryNoAnswer, status);
}

}  // namespace

namespace {

// Datagrams waiting at the silent socket; reading empties it.
int drain_silent_socket() {
  int count = 0;
  char buffer[2048];
  while (recv(g_silent_fd, buffer, sizeof buffer, MSG_DONTWAIT) >= 0) ++count;
  return count;
}

oid_text::Oid oid_of(const std::string& suffix) {
  oid_text::Oid oid;
  oid_text::parse_oid_text(snmp_agent::kTestSubtree + suffix, &oid);
  return oid;
}

// Queries in flight together come back each with its own answer, whatever
// the order they are waited for in.
TEST(ConcurrentQueries, EachTicketGetsItsOwnAnswer) {
  ASSERT_TRUE(g_agent_ok);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {".1.1.0", "42"},      {".1.5.0", "12345"}, {".2.1.0", "192.168.1.20"},
      {".1.6.0", "Home Page"}, {".5.0", "U"},     {".1.2.0", "-3"},
  };
  std::vector<snmpquery::Ticket> tickets;
  for (const auto& c : cases) {
    tickets.push_back(
        snmpquery::start_query(agent_address(), "public", oid_of(c.first)));
  }
  for (size_t i = cases.size(); i-- > 0;) {
    std::string value;
    EXPECT_EQ(snmpquery::kQueryAnswered,
              snmpquery::wait_for_query(tickets[i], &value));
    EXPECT_EQ(cases[i].second, value) << cases[i].first;
  }
  // Asking again gives the same answer without a new request.
  std::string value;
  EXPECT_EQ(snmpquery::kQueryAnswered,
            snmpquery::wait_for_query(tickets[0], &value));
  EXPECT_EQ("42", value);
}

// More queries than sessions may be in flight: the rest wait in the queue
// until sessions are free.  The sessions are first filled with queries to
// an agent that never answers, one request each, so the live ones can only
// run once those have timed out (and the live agent gets no burst it might
// drop); no more sockets than sessions are open meanwhile.
TEST(ConcurrentQueries, QueueBeyondTheSessionLimit) {
  ASSERT_TRUE(g_agent_ok);
  ASSERT_GE(g_silent_fd, 0);
  std::string dead = "127.0.0.1:" + std::to_string(g_silent_port);
  const size_t open_before = test_files::directory_names("/proc/self/fd").size();
  std::vector<snmpquery::Ticket> dead_tickets;
  for (size_t i = 0; i < snmpquery::kMaxSessionsInFlight; ++i) {
    dead_tickets.push_back(snmpquery::start_query(
        dead, "public", oid_of(".8." + std::to_string(i) + ".0"), 1));
  }
  std::vector<snmpquery::Ticket> live_tickets;
  for (size_t i = 0; i < 40; ++i) {
    live_tickets.push_back(snmpquery::start_query(
        agent_address(), "public", oid_of(i % 2 ? ".1.1.0" : ".1.4.0"), 1));
  }
  EXPECT_GE(open_before + snmpquery::kMaxSessionsInFlight,
            test_files::directory_names("/proc/self/fd").size());
  // The last one first: it starts ahead of the queue once a session frees.
  for (size_t n = 0; n < live_tickets.size(); ++n) {
    size_t i = live_tickets.size() - 1 - n;
    std::string value;
    EXPECT_EQ(snmpquery::kQueryAnswered,
              snmpquery::wait_for_query(live_tickets[i], &value));
    EXPECT_EQ(i % 2 ? "42" : "123", value);
  }
  for (snmpquery::Ticket ticket : dead_tickets) {
    std::string value;
    EXPECT_EQ(snmpquery::kQueryNoAnswer,
              snmpquery::wait_for_query(ticket, &value));
  }
}

// Agents that never answer, an unknown host and a live agent together: the
// dead ones fail with "no answer", the unknown host at once, the live one
// answers.
TEST(ConcurrentQueries, DeadAgentsFailBesideLiveOnes) {
  ASSERT_TRUE(g_agent_ok);
  ASSERT_GE(g_silent_fd, 0);
  std::string dead = "127.0.0.1:" + std::to_string(g_silent_port);
  std::vector<snmpquery::Ticket> tickets;
  for (int i = 0; i < 4; ++i) {
    tickets.push_back(snmpquery::start_query(dead, "public", oid_of(".1.1.0")));
  }
  snmpquery::Ticket unknown = snmpquery::start_query(
      "no-such-host.invalid", "public", oid_of(".1.1.0"));
  snmpquery::Ticket live =
      snmpquery::start_query(agent_address(), "public", oid_of(".1.1.0"));
  std::string value;
  EXPECT_EQ(snmpquery::kQueryFailed, snmpquery::wait_for_query(unknown, &value));
  EXPECT_EQ("", value);
  EXPECT_EQ(snmpquery::kQueryAnswered, snmpquery::wait_for_query(live, &value));
  EXPECT_EQ("42", value);
  for (snmpquery::Ticket ticket : tickets) {
    EXPECT_EQ(snmpquery::kQueryNoAnswer,
              snmpquery::wait_for_query(ticket, &value));
    EXPECT_EQ("", value);
  }
}

// A question asked twice is asked once: the same ticket, one datagram.  A
// different community or OID is another question.
TEST(ConcurrentQueries, EachDistinctQuestionIsAskedOnce) {
  ASSERT_TRUE(g_agent_ok);
  ASSERT_GE(g_silent_fd, 0);
  drain_silent_socket();
  // Nothing learnt of the silent agent by an earlier test.
  snmpquery::forget_queries();
  const std::string dead = "127.0.0.1:" + std::to_string(g_silent_port);
  const snmpquery::Ticket first =
      snmpquery::start_query(dead, "public", oid_of(".7.1.0"));
  EXPECT_EQ(first, snmpquery::start_query(dead, "public", oid_of(".7.1.0")));
  EXPECT_NE(first, snmpquery::start_query(dead, "other", oid_of(".7.1.0")));
  EXPECT_NE(first, snmpquery::start_query(dead, "public", oid_of(".7.2.0")));
  std::string value;
  EXPECT_EQ(snmpquery::kQueryNoAnswer, snmpquery::wait_for_query(first, &value));
  // Three questions, each sent once (the library makes no retries here):
  // the two of "public" share a request, which brings its probe, and the
  // one of "other" goes alone.
  EXPECT_EQ(3, drain_silent_socket());
  const snmpquery::Ticket live =
      snmpquery::start_query(agent_address(), "public", oid_of(".1.1.0"));
  EXPECT_EQ(live, snmpquery::start_query(agent_address(), "public", oid_of(".1.1.0")));
  EXPECT_EQ(snmpquery::kQueryAnswered, snmpquery::wait_for_query(live, &value));
  EXPECT_EQ("42", value);
  // A probe may still wait for the silent agent: its session closes here,
  // as at the end of a page.
  snmpquery::forget_queries();
}

}  // namespace

namespace {

// Offline, every query fails before a session is opened, waited for at
// once or later, and nothing reaches the agents; online again, the agent
// answers.
TEST(OfflineQueries, FailWithoutSending) {
  ASSERT_TRUE(g_agent_ok);
  ASSERT_GE(g_silent_fd, 0);
  drain_silent_socket();
  const std::string silent = "127.0.0.1:" + std::to_string(g_silent_port);
  const std::string subtree_oid = std::string(snmp_agent::kTestSubtree) + ".1.1.0";
  snmpquery::set_offline(true);
  int status = -1;
  EXPECT_EQ("", query(agent_address(), "public", subtree_oid, &status));
  EXPECT_EQ(snmpquery::kQueryFailed, status);
  EXPECT_EQ("", query(silent, "public", subtree_oid, &status));
  EXPECT_EQ(snmpquery::kQueryFailed, status);
  snmpquery::Ticket live =
      snmpquery::start_query(agent_address(), "public", oid_of(".1.1.0"));
  snmpquery::Ticket dead = snmpquery::start_query(silent, "public", oid_of(".1.1.0"));
  std::string value = "stale";
  EXPECT_EQ(snmpquery::kQueryFailed, snmpquery::wait_for_query(live, &value));
  EXPECT_EQ("", value);
  EXPECT_EQ(snmpquery::kQueryFailed, snmpquery::wait_for_query(dead, &value));
  snmpquery::set_offline(false);
  usleep(100000);
  EXPECT_EQ(0, drain_silent_socket());
  EXPECT_EQ("42", query(agent_address(), "public", subtree_oid, &status));
  EXPECT_EQ(snmpquery::kQueryAnswered, status);
}

// Forgetting the queries closes those in flight; their tickets are then
// unknown, and new queries work as before.
TEST(OfflineQueries, ForgetQueriesDropsEveryTicket) {
  ASSERT_TRUE(g_agent_ok);
  ASSERT_GE(g_silent_fd, 0);
  const std::string silent = "127.0.0.1:" + std::to_string(g_silent_port);
  snmpquery::Ticket dead = snmpquery::start_query(silent, "public", oid_of(".1.1.0"));
  snmpquery::forget_queries();
  auto start = std::chrono::steady_clock::now();
  std::string value = "stale";
  EXPECT_EQ(snmpquery::kQueryFailed, snmpquery::wait_for_query(dead, &value));
  EXPECT_EQ("", value);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  snmpquery::Ticket live =
      snmpquery::start_query(agent_address(), "public", oid_of(".1.1.0"));
  EXPECT_EQ(snmpquery::kQueryAnswered, snmpquery::wait_for_query(live, &value));
  EXPECT_EQ("42", value);
}

}  // namespace
