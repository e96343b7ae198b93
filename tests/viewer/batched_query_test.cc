// Questions that share GET requests get what one GET per question gets,
// on a private snmpd: every value form, missing objects, the SNMPv1
// error-index answers, and an agent that answers tooBig.  Built once for
// SNMPv1 and once for SNMPv2c (KORVADEX_SNMP_VERSION: the library's
// defVersion).
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "batch_ask.h"
#include "snmp_agent.h"
#include "test_files.h"
#include "viewer/snmpquery.h"

namespace {

using batch_ask::kV1;

snmp_agent::Agent g_agent;        // answers up to the UDP limit
snmp_agent::Agent g_small_agent;  // answers tooBig past 484 bytes
bool g_agents_ok = false;
int g_silent_fd = -1;
int g_silent_port = 0;
std::string g_conf_dir;

class AgentEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    g_conf_dir = snmp_agent::configure_library(
        std::string("defVersion ") + KORVADEX_SNMP_VERSION +
        "\nretries 0\ntimeout 1\n");
    snmpquery::prepare_snmp_environment();
    g_small_agent.extra_config = snmp_agent::kSmallMessagesConfig;
    g_agents_ok = snmp_agent::start_agent(&g_agent) &&
                  snmp_agent::start_agent(&g_small_agent);
    g_silent_fd = snmp_agent::open_silent_socket(&g_silent_port);
  }
  void TearDown() override {
    snmp_agent::stop_agent(&g_agent);
    snmp_agent::stop_agent(&g_small_agent);
    if (g_silent_fd >= 0) close(g_silent_fd);
    test_files::remove_tree(g_conf_dir);
  }
};

testing::Environment* const g_environment =
    testing::AddGlobalTestEnvironment(new AgentEnvironment);

std::string address_of(int port) { return "127.0.0.1:" + std::to_string(port); }

using batch_ask::Answer;
using batch_ask::Question;
using batch_ask::ask;
using batch_ask::missing;

// Every value form of the agent, with missing objects and instances among
// them.
const std::vector<std::string> kAllForms = {
    ".1.1.0", ".5.0",   ".1.2.0", ".1.3.0", ".1.14.0", ".1.4.0", ".1.5.0",
    ".1.6.0", ".1.7.0", ".1.8.0", ".1.1.1", ".2.1.0",  ".2.2.0", ".2.3.0",
    ".2.4.0", ".2.5.0", ".2.6.0", ".2.7.0", ".1.16.0", ".9.9.0", ".1.15.0"};

// Shared requests give each question what a request of its own gives,
// whatever the bound, on an agent that takes large answers and on one that
// answers tooBig (whose requests must be split to be answered at all).
TEST(BatchedQueries, SameAnswersAsOneGetPerQuestion) {
  ASSERT_TRUE(g_agents_ok);
  for (const snmp_agent::Agent* agent : {&g_agent, &g_small_agent}) {
    std::vector<Question> questions;
    for (const std::string& oid : kAllForms) {
      questions.emplace_back(address_of(agent->port), oid);
    }
    const std::vector<Answer> alone = ask(questions, 1);
    ASSERT_EQ(kAllForms.size(), alone.size());
    EXPECT_EQ(Answer(snmpquery::kQueryAnswered, "42"), alone[0]);
    EXPECT_EQ(missing(), alone[1]);
    EXPECT_EQ(missing(), alone[10]);
    EXPECT_EQ(Answer(snmpquery::kQueryAnswered, std::string(99, 'x')),
              alone[16]);
    for (size_t bound : {size_t(2), size_t(5), snmpquery::kMaxVariablesPerRequest}) {
      EXPECT_EQ(alone, ask(questions, bound))
          << "bound " << bound << ", agent port " << agent->port;
    }
  }
}

// Where the missing objects stand in a shared request does not matter:
// under SNMPv1 each is named by the agent's error index in turn and fails
// alone, and the others are answered.
TEST(BatchedQueries, MissingObjectsAnywhereInARequest) {
  ASSERT_TRUE(g_agents_ok);
  const Answer a42(snmpquery::kQueryAnswered, "42");
  const Answer a123(snmpquery::kQueryAnswered, "123");
  const Answer gone = missing();
  const struct {
    const char* what;
    std::vector<std::string> oids;
    std::vector<Answer> answers;
  } cases[] = {
      {"first", {".5.0", ".1.1.0", ".1.4.0"}, {gone, a42, a123}},
      {"last", {".1.1.0", ".1.4.0", ".5.0"}, {a42, a123, gone}},
      {"middle", {".1.1.0", ".1.1.1", ".1.4.0"}, {a42, gone, a123}},
      {"side by side", {".1.1.0", ".5.0", ".6.0", ".1.4.0"}, {a42, gone, gone, a123}},
      {"every one", {".5.0", ".6.0", ".1.1.1"}, {gone, gone, gone}},
      {"one alone", {".5.0"}, {gone}},
  };
  for (const auto& c : cases) {
    std::vector<Question> questions;
    for (const std::string& oid : c.oids) {
      questions.emplace_back(address_of(g_agent.port), oid);
    }
    EXPECT_EQ(c.answers, ask(questions, snmpquery::kMaxVariablesPerRequest))
        << c.what;
    EXPECT_EQ(c.answers, ask(questions, 1)) << c.what;
  }
}

// An OID no request can carry (a first sub-identifier past 2, a second
// past 39 after 0 or 1: a map may hold one) fails alone, as its own GET
// would; the library refuses the whole request that holds it, which
// failed every question of the page to that agent.
TEST(BatchedQueries, AnObjectNoRequestCanCarryFailsAlone) {
  ASSERT_TRUE(g_agents_ok);
  const std::string sub = snmp_agent::kTestSubtree;
  const std::vector<std::string> oids = {sub + ".1.1.0", "3.0", sub + ".1.4.0", "1.41.1", "5"};
  const std::vector<Answer> expected = {
      {snmpquery::kQueryAnswered, "42"}, {snmpquery::kQueryFailed, ""},
      {snmpquery::kQueryAnswered, "123"}, {snmpquery::kQueryFailed, ""},
      {snmpquery::kQueryFailed, ""}};
  for (size_t bound : {size_t(1), size_t(2), snmpquery::kMaxVariablesPerRequest}) {
    snmpquery::forget_queries();
    std::vector<snmpquery::Ticket> tickets;
    for (const std::string& text : oids) {
      oid_text::Oid oid;
      ASSERT_EQ(oid_text::kOidOk, oid_text::parse_oid_text(text, &oid));
      tickets.push_back(snmpquery::start_query(address_of(g_agent.port), "public", oid, bound));
    }
    std::vector<Answer> answers;
    for (snmpquery::Ticket ticket : tickets) {
      std::string value = "stale";
      const int status = snmpquery::wait_for_query(ticket, &value);
      answers.emplace_back(status, value);
    }
    EXPECT_EQ(expected, answers) << "bound " << bound;
  }
}

// Datagrams waiting at the silent socket; reading empties it.
int drain_silent_socket() {
  int count = 0;
  char buffer[65536];
  while (recv(g_silent_fd, buffer, sizeof buffer, MSG_DONTWAIT) >= 0) ++count;
  return count;
}

// Questions to one agent go out in requests of at most the bound; an agent
// that never answers gets one probe (sysUpTime.0 alone, once a request of
// several has waited) and fails them all with "no answer",
// asked nothing smaller, beside a live agent whose answers are unchanged.
TEST(BatchedQueries, RequestsOfAtMostTheBound) {
  ASSERT_TRUE(g_agents_ok);
  ASSERT_GE(g_silent_fd, 0);
  const size_t kQuestions = snmpquery::kMaxVariablesPerRequest + 3;
  for (size_t bound : {size_t(1), size_t(4), snmpquery::kMaxVariablesPerRequest}) {
    drain_silent_socket();
    std::vector<Question> questions;
    std::vector<Answer> expected;
    for (size_t i = 0; i < kQuestions; ++i) {
      questions.emplace_back(address_of(g_silent_port),
                             ".3." + std::to_string(i) + ".0");
      expected.emplace_back(snmpquery::kQueryNoAnswer, "");
    }
    questions.emplace_back(address_of(g_agent.port), ".1.1.0");
    expected.emplace_back(snmpquery::kQueryAnswered, "42");
    EXPECT_EQ(expected, ask(questions, bound)) << "bound " << bound;
    const size_t requests =
        bound == 1 ? kQuestions : 1 + (kQuestions + bound - 1) / bound;
    EXPECT_EQ(static_cast<int>(requests), drain_silent_socket())
        << "bound " << bound;
  }
  // The silent agent's probe may still wait: its session closes here, as
  // at the end of a page.
  snmpquery::forget_queries();
}

// A bound remembered for an agent (as a store of an earlier view would
// set it) makes its requests no larger; forgetting the queries forgets it.
TEST(BatchedQueries, RememberedBound) {
  ASSERT_GE(g_silent_fd, 0);
  const std::string silent = address_of(g_silent_port);
  const size_t kQuestions = 21;
  const struct {
    size_t remembered;
    int datagrams;  // requests of the bound, and the probe of several
  } cases[] = {{4, 6 + 1}, {1, 21}, {0, 1 + 1}};
  for (const auto& c : cases) {
    drain_silent_socket();
    snmpquery::forget_queries();
    EXPECT_EQ(0u, snmpquery::answered_batch(silent));
    snmpquery::start_batches_at(silent, c.remembered);
    std::vector<snmpquery::Ticket> tickets;
    for (size_t i = 0; i < kQuestions; ++i) {
      oid_text::Oid oid;
      ASSERT_EQ(oid_text::kOidOk,
                oid_text::parse_oid_text(
                    "1.3.6.1.4.1.99999.3." + std::to_string(i) + ".0", &oid));
      tickets.push_back(snmpquery::start_query(silent, "public", oid));
    }
    for (snmpquery::Ticket ticket : tickets) {
      std::string value;
      EXPECT_EQ(snmpquery::kQueryNoAnswer,
                snmpquery::wait_for_query(ticket, &value));
    }
    EXPECT_EQ(c.datagrams, drain_silent_socket()) << c.remembered;
  }
  snmpquery::forget_queries();
}

// Questions to one agent with a community each share its session: on a
// silent agent every one is sent once (no retries here) and gets no
// answer; on a live one each community gets what a GET with it gets.
TEST(BatchedQueries, ManyCommunitiesOnOneAgent) {
  ASSERT_TRUE(g_agents_ok);
  ASSERT_GE(g_silent_fd, 0);
  // Fewer than the silent socket's receive buffer holds.
  const int kCommunities = 200;
  drain_silent_socket();
  snmpquery::forget_queries();
  oid_text::Oid oid;
  ASSERT_EQ(oid_text::kOidOk,
            oid_text::parse_oid_text("1.3.6.1.4.1.99999.1.1.0", &oid));
  std::vector<snmpquery::Ticket> silent;
  std::vector<snmpquery::Ticket> live;
  for (int i = 0; i < kCommunities; ++i) {
    const std::string community = "c" + std::to_string(i);
    silent.push_back(
        snmpquery::start_query(address_of(g_silent_port), community, oid));
    live.push_back(snmpquery::start_query(address_of(g_agent.port),
                                          i % 3 == 0 ? "public" : community,
                                          oid));
  }
  for (int i = 0; i < kCommunities; ++i) {
    std::string value;
    EXPECT_EQ(snmpquery::kQueryNoAnswer,
              snmpquery::wait_for_query(silent[i], &value));
    value = "stale";
    const int status = snmpquery::wait_for_query(live[i], &value);
    if (i % 3 == 0) {
      EXPECT_EQ(Answer(snmpquery::kQueryAnswered, "42"), Answer(status, value))
          << i;
    } else {
      EXPECT_EQ(Answer(snmpquery::kQueryNoAnswer, ""), Answer(status, value))
          << i;
    }
  }
  EXPECT_EQ(kCommunities, drain_silent_socket());
  snmpquery::forget_queries();
}

}  // namespace
