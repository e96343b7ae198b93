// The SNMP value query against a second agent implementation (pysnmp,
// tests/support/pysnmp_agent.py) beside the private snmpd: every type, a
// page of 99 values with missing ones, an agent that drops answers too big
// for it instead of answering tooBig, and Counter64 values past 2^53
// judged by the test items.  Each question must get what a GET of its own
// gets.  Built once for SNMPv1 and once for SNMPv2c.
#include <unistd.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "batch_ask.h"
#include "child.h"
#include "snmp_agent.h"
#include "test_files.h"
#include "state/store.h"
#include "viewer/answers.h"
#include "viewer/evaluation.h"
#include "viewer/snmpquery.h"

namespace {

using batch_ask::kV1;

snmp_agent::Agent g_snmpd;     // the private snmpd
snmp_agent::Agent g_pysnmp;    // the second agent, answers of any size
snmp_agent::Agent g_dropping;  // the second agent, drops answers past 1500
bool g_available = false;
bool g_agents_ok = false;
std::string g_conf_dir;

class AgentEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    g_conf_dir = snmp_agent::configure_library(
        std::string("defVersion ") + KORVADEX_SNMP_VERSION +
        "\nretries 0\ntimeout 1\n");
    snmpquery::prepare_snmp_environment();
    g_available = snmp_agent::pysnmp_available();
    if (!g_available) return;
    g_agents_ok =
        snmp_agent::start_agent(&g_snmpd) &&
        snmp_agent::start_pysnmp_agent(&g_pysnmp, 0) &&
        snmp_agent::start_pysnmp_agent(&g_dropping,
                                       snmp_agent::kDroppingAgentMaxSize);
  }
  void TearDown() override {
    snmp_agent::stop_agent(&g_snmpd);
    snmp_agent::stop_agent(&g_pysnmp);
    snmp_agent::stop_agent(&g_dropping);
    test_files::remove_tree(g_conf_dir);
  }
};

testing::Environment* const g_environment =
    testing::AddGlobalTestEnvironment(new AgentEnvironment);

// Skips the test where the second agent cannot run (no python3-pysnmp4).
#define REQUIRE_AGENTS()                                          \
  do {                                                            \
    if (!g_available) GTEST_SKIP() << "python3-pysnmp4 missing";  \
    ASSERT_TRUE(g_agents_ok);                                     \
  } while (0)

std::string address_of(const snmp_agent::Agent& agent) {
  return "127.0.0.1:" + std::to_string(agent.port);
}

using batch_ask::Answer;
using batch_ask::missing;

// Asks |oids| (below the test subtree) of |agent| together in requests of
// at most |bound| variables, in a fresh round.
std::vector<Answer> ask(const snmp_agent::Agent& agent,
                        const std::vector<std::string>& oids, size_t bound) {
  std::vector<batch_ask::Question> questions;
  for (const std::string& oid : oids) questions.emplace_back(address_of(agent), oid);
  return batch_ask::ask(questions, bound);
}

Answer answered(const std::string& value) {
  return Answer(snmpquery::kQueryAnswered, value);
}

// A line of the library's hexadecimal form of zero bytes.
const std::string kHexLine =
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \n";

// The objects both agents serve alike, and what each gives.
const std::vector<std::pair<std::string, Answer>> kCommonForms = {
    {".1.1.0", answered("42")},
    {".1.2.0", answered("-3")},
    {".1.3.0", answered("7")},
    {".1.4.0", answered("123")},
    {".1.5.0", answered("12345")},
    {".1.6.0", answered("Home Page")},
    {".1.7.0", answered(".1.3.6.1.4.1.8072.3")},
    {".1.8.0", answered("\"\"")},
    {".1.14.0", answered("4000000000")},
    {".2.1.0", answered("192.168.1.20")},
    {".2.2.0", answered("\"00 FF 41 \"")},
    {".2.3.0", answered("a.b c")},
    {".2.4.0", answered("say \"hi\" \\ ok")},
    {".2.5.0", answered("\"" + kHexLine + kHexLine)},
    {".2.6.0", answered(std::string(99, 'x'))},
    {".2.7.0", answered("A..B")},
    {".9.9.0", missing()},
};

// Every type gives on the second agent what it gives on snmpd, whether
// asked alone or in a shared request.
TEST(SecondAgent, EveryTypeAsOnSnmpd) {
  REQUIRE_AGENTS();
  std::vector<std::string> oids;
  std::vector<Answer> expected;
  for (const auto& [oid, answer] : kCommonForms) {
    oids.push_back(oid);
    expected.push_back(answer);
  }
  for (size_t bound : {size_t(1), snmpquery::kMaxVariablesPerRequest}) {
    EXPECT_EQ(expected, ask(g_pysnmp, oids, bound)) << "bound " << bound;
    EXPECT_EQ(ask(g_snmpd, oids, bound), ask(g_pysnmp, oids, bound))
        << "bound " << bound;
  }
  // The types snmpd's configuration cannot serve: Opaque, Counter64 (not
  // in SNMPv1), the extremes of Integer32.
  const std::vector<std::string> others = {".2.8.0", ".1.17.0", ".1.18.0",
                                           ".1.19.0", ".1.20.0"};
  const std::vector<Answer> alone = ask(g_pysnmp, others, 1);
  EXPECT_EQ(alone, ask(g_pysnmp, others, snmpquery::kMaxVariablesPerRequest));
  EXPECT_EQ(snmpquery::kQueryAnswered, alone[0].first);
  EXPECT_FALSE(alone[0].second.empty());
  EXPECT_EQ(kV1 ? missing() : answered("18446744073709551615"), alone[1]);
  EXPECT_EQ(kV1 ? missing() : answered("9007199254740993"), alone[2]);
  EXPECT_EQ(answered("2147483647"), alone[3]);
  EXPECT_EQ(answered("-2147483648"), alone[4]);
}

// A page of 99 values with every seventh missing, on both agents and on
// the one that drops large answers: the same as one GET each.
TEST(SecondAgent, PageOf99WithMissingValues) {
  REQUIRE_AGENTS();
  std::vector<std::string> oids;
  std::vector<Answer> expected;
  for (int n = 1; n <= snmp_agent::kPageValues; ++n) {
    oids.push_back(".3." + std::to_string(n) + ".0");
    expected.push_back(n % snmp_agent::kPageMissingEvery == 0
                           ? missing()
                           : answered(std::to_string(n)));
  }
  for (const snmp_agent::Agent* agent : {&g_pysnmp, &g_dropping}) {
    EXPECT_EQ(expected, ask(*agent, oids, snmpquery::kMaxVariablesPerRequest))
        << "port " << agent->port;
    EXPECT_EQ(expected, ask(*agent, oids, 1)) << "port " << agent->port;
  }
}

// Many missing objects in one request: an SNMPv1 agent names one per
// answer, yet the questions wait through a few round trips, not one each,
// and still get what they get alone; under SNMPv2c one answer says all.
TEST(SecondAgent, ManyMissingTakeFewRoundTrips) {
  REQUIRE_AGENTS();
  const size_t count = snmpquery::kMaxVariablesPerRequest;
  const struct {
    const char* what;
    int every;  // a question in |every| is answered, the others missing
  } cases[] = {{"all missing", 0}, {"one in three answered", 3}};
  for (const auto& c : cases) {
    std::vector<std::string> oids;
    std::vector<Answer> expected;
    for (size_t n = 1; n <= count; ++n) {
      const bool present = c.every > 0 && n % c.every == 0;
      oids.push_back(present ? ".3." + std::to_string(n) + ".0"
                             : ".9." + std::to_string(n) + ".0");
      expected.push_back(present && n % snmp_agent::kPageMissingEvery != 0
                             ? answered(std::to_string(n))
                             : missing());
    }
    for (const snmp_agent::Agent* agent : {&g_snmpd, &g_pysnmp}) {
      // snmpd serves none of the value page.
      if (agent == &g_snmpd && c.every > 0) continue;
      EXPECT_EQ(expected, ask(*agent, oids, count)) << c.what;
      // One by one would be a round trip per missing object (32 and 22);
      // halving the rest after a second error takes about log2(32) more.
      EXPECT_LE(snmpquery::longest_chain(), kV1 ? 8 : 1)
          << c.what << " port " << agent->port;
    }
  }
}

// An agent that drops an answer too big for it, never saying tooBig: the
// unanswered requests are asked smaller until every question gets what it
// gets alone, and the agent is remembered at the largest request it
// answered.
TEST(SecondAgent, DroppedAnswersAreAskedSmaller) {
  REQUIRE_AGENTS();
  const struct {
    const char* what;
    int subtree;
    int count;
    int length;
  } pages[] = {
      {"8 strings of 200 bytes", 4, snmp_agent::kLongStrings,
       snmp_agent::kLongStringLength},
      {"99 strings of 60 bytes", 5, snmp_agent::kPageValues,
       snmp_agent::kPageStringLength},
  };
  for (const auto& page : pages) {
    std::vector<std::string> oids;
    for (int n = 1; n <= page.count; ++n) {
      oids.push_back("." + std::to_string(page.subtree) + "." +
                     std::to_string(n) + ".0");
    }
    const std::vector<Answer> alone = ask(g_dropping, oids, 1);
    ASSERT_EQ(static_cast<size_t>(page.count), alone.size());
    for (const Answer& answer : alone) {
      EXPECT_EQ(snmpquery::kQueryAnswered, answer.first) << page.what;
      EXPECT_EQ(std::min<size_t>(page.length, snmpquery::kMaxValueLength),
                answer.second.size())
          << page.what;
    }
    EXPECT_EQ(alone, ask(g_dropping, oids, snmpquery::kMaxVariablesPerRequest))
        << page.what;
    // Remembered: more than the probe, less than the dropped request.
    const size_t largest = snmpquery::answered_batch(address_of(g_dropping));
    EXPECT_GT(largest, 1u) << page.what;
    EXPECT_LT(largest * (page.length + 16),
              static_cast<size_t>(snmp_agent::kDroppingAgentMaxSize) * 2)
        << page.what;
    // The agent that takes any size answers them in full requests.
    EXPECT_EQ(alone, ask(g_pysnmp, oids, snmpquery::kMaxVariablesPerRequest))
        << page.what;
    EXPECT_GE(snmpquery::answered_batch(address_of(g_pysnmp)),
              std::min<size_t>(page.count - 1,
                               snmpquery::kMaxVariablesPerRequest))
        << page.what;
  }
}

// An agent that drops an answer too big for it, where the first question
// alone is too big: the agent still answers, so the other questions get
// what they get alone, and that one alone goes unanswered.
TEST(SecondAgent, AQuestionTooBigAloneFailsAlone) {
  REQUIRE_AGENTS();
  const std::vector<std::string> oids = {snmp_agent::kOversizedOid, ".3.1.0", ".3.2.0",
                                         ".5.1.0"};
  const std::vector<Answer> alone = ask(g_dropping, oids, 1);
  ASSERT_EQ(oids.size(), alone.size());
  EXPECT_EQ(snmpquery::kQueryNoAnswer, alone[0].first);
  EXPECT_EQ(answered("1"), alone[1]);
  EXPECT_EQ(answered("2"), alone[2]);
  EXPECT_EQ(snmpquery::kQueryAnswered, alone[3].first);
  EXPECT_EQ(alone, ask(g_dropping, oids, snmpquery::kMaxVariablesPerRequest));
}

// A bound kept from an earlier view that the agent no longer answers (its
// values grew) is lowered to what it answers in this view, so the store
// does not keep handing later views a bound that costs them a time-out.
TEST(SecondAgent, AStartingBoundTheAgentDropsIsLowered) {
  REQUIRE_AGENTS();
  const std::string agent = address_of(g_dropping);
  std::vector<std::string> oids;
  for (int n = 1; n <= snmp_agent::kLongStrings; ++n) {
    oids.push_back(".4." + std::to_string(n) + ".0");
  }
  const std::vector<Answer> alone = ask(g_dropping, oids, 1);
  snmpquery::forget_queries();
  snmpquery::start_batches_at(agent, oids.size());  // too large for 1500
  std::vector<snmpquery::Ticket> tickets;
  for (const std::string& text : oids) {
    oid_text::Oid oid;
    ASSERT_EQ(oid_text::kOidOk,
              oid_text::parse_oid_text(snmp_agent::kTestSubtree + text, &oid));
    tickets.push_back(snmpquery::start_query(agent, "public", oid));
  }
  std::vector<Answer> got;
  for (snmpquery::Ticket ticket : tickets) {
    std::string value;
    const int status = snmpquery::wait_for_query(ticket, &value);
    got.emplace_back(status, value);
  }
  EXPECT_EQ(alone, got);
  const size_t remembered = snmpquery::remembered_batch(agent);
  EXPECT_GT(remembered, 0u);
  EXPECT_LT(remembered, oids.size());
  snmpquery::forget_queries();
}

// Questions to one agent with several communities share its session:
// each request carries its own community (not the session's default,
// "public"), and each is answered as a GET with it alone would be.
// With a state store, the bound a dropping agent's requests were held to
// is kept: the next view asks it in requests of that bound from its first
// question on, and gets the same values.
TEST(SecondAgent, TheStoreKeepsTheBoundOfADroppingAgent) {
  REQUIRE_AGENTS();
  const std::string dir = test_files::make_temp_dir();
  answers::Setup setup;
  setup.place.engine = store::kEngineSqlite;
  setup.place.dir = dir;
  answers::configure(setup);
  const std::string agent = address_of(g_dropping);
  std::vector<std::string> oids;
  for (int n = 1; n <= snmp_agent::kLongStrings; ++n) {
    oids.push_back(std::string(snmp_agent::kTestSubtree) + ".4." +
                   std::to_string(n) + ".0");
  }
  auto view = [&](size_t* bound_at_start) {
    std::vector<answers::Ticket> tickets;
    for (const std::string& oid : oids) {
      tickets.push_back(answers::start(agent, "public", oid));
      if (tickets.size() == 1) {
        *bound_at_start = snmpquery::remembered_batch(agent);
      }
    }
    std::vector<Answer> got;
    for (answers::Ticket ticket : tickets) {
      std::string value;
      const int status = answers::wait(ticket, true, &value);
      got.emplace_back(status, value);
    }
    answers::forget();
    return got;
  };
  size_t first_bound = 99, second_bound = 0;
  const std::vector<Answer> first = view(&first_bound);
  const std::vector<Answer> second = view(&second_bound);
  EXPECT_EQ(0u, first_bound);  // nothing known yet
  EXPECT_GT(second_bound, 0u);
  EXPECT_LT(second_bound, oids.size());
  EXPECT_EQ(first, second);
  for (const Answer& answer : second) {
    EXPECT_EQ(snmpquery::kQueryAnswered, answer.first);
  }
  answers::configure(answers::Setup());
  test_files::remove_tree(dir);
}

TEST(SecondAgent, CommunitiesOfOneAgent) {
  REQUIRE_AGENTS();
  snmpquery::forget_queries();
  const struct {
    const char* community;
    const char* oid;
    Answer answer;
  } cases[] = {
      {"second", ".1.1.0", answered("42")},
      {"public", ".1.4.0", answered("123")},
      {"wrong", ".1.1.0", Answer(snmpquery::kQueryNoAnswer, "")},
      {"second", ".1.6.0", answered("Home Page")},
      {"public", ".1.1.0", answered("42")},
      {"second", ".1.5.0", answered("12345")},
  };
  std::vector<snmpquery::Ticket> tickets;
  for (const auto& c : cases) {
    oid_text::Oid oid;
    ASSERT_EQ(oid_text::kOidOk,
              oid_text::parse_oid_text(
                  std::string(snmp_agent::kTestSubtree) + c.oid, &oid));
    tickets.push_back(
        snmpquery::start_query(address_of(g_pysnmp), c.community, oid));
  }
  for (size_t i = 0; i < tickets.size(); ++i) {
    std::string value = "stale";
    const int status = snmpquery::wait_for_query(tickets[i], &value);
    EXPECT_EQ(cases[i].answer, Answer(status, value)) << cases[i].community;
  }
}

// Counter64 values past 2^53, as the agent answers them, are judged
// exactly by the test items.
TEST(SecondAgent, Counter64PastDoublePrecision) {
  REQUIRE_AGENTS();
  if (kV1) GTEST_SKIP() << "SNMPv1 has no Counter64";
  const std::vector<Answer> values =
      ask(g_pysnmp, {".1.17.0", ".1.18.0", ".1.21.0"}, 32);
  ASSERT_EQ(3u, values.size());
  const struct {
    size_t value;
    const char* constant;
    mapfile::Operator op;
    bool holds;
  } cases[] = {
      {0, "18446744073709551614", mapfile::kOpLess, true},
      {0, "18446744073709551614", mapfile::kOpNotEqual, true},
      {0, "18446744073709551615", mapfile::kOpEqual, true},
      {0, "18446744073709551615", mapfile::kOpLess, false},
      {1, "9007199254740992", mapfile::kOpLess, true},
      {1, "9007199254740992", mapfile::kOpNotEqual, true},
      {1, "9007199254740994", mapfile::kOpGreater, true},
      {2, "18446744073709551615", mapfile::kOpGreater, true},
      {2, "18446744073709551614", mapfile::kOpEqual, true},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(snmpquery::kQueryAnswered, values[c.value].first);
    mapfile::TestItem item;
    item.value = c.constant;
    item.op = c.op;
    const std::string& value = values[c.value].second;
    EXPECT_EQ(c.holds, evaluation::test_item_holds(
                           item, evaluation::number_of_text(value), value))
        << c.constant << " op " << c.op << " " << value;
  }
}

// The requests an agent of the second kind received, once it is stopped
// (its count file); -1 when it did not write one.
int requests_received(snmp_agent::Agent* agent) {
  child::stop(&agent->pid, 3000);
  std::ifstream counts(agent->dir + "/counts");
  int requests = -1;
  counts >> requests;
  snmp_agent::stop_agent(agent);
  return requests;
}

// A walk goes through a table in order, ends a column whose agent answers
// the name it was asked again (a walk that loops), and takes no longer
// than one question to a silent agent may (here 1 s): an agent that
// answers every step slowly gives the rows it gave by then, said cut.
TEST(SecondAgent, WalksEndOnLoopsAndSlowAgents) {
  REQUIRE_AGENTS();
  const struct {
    std::vector<std::string> options;
    size_t least_rows, most_rows;
    int most_requests;
    bool cut;
  } cases[] = {
      // .3.N.0 for N up to 99 save multiples of 7: 85 rows, a request a
      // row and one past the column's end.
      {{}, 85, 85, 86, false},
      {{"--walk-loop"}, 1, 1, 3, false},
      {{"--delay", "0.3"}, 1, 4, 5, true},
  };
  oid_text::Oid column;
  ASSERT_EQ(oid_text::kOidOk,
            oid_text::parse_oid_text(std::string(snmp_agent::kTestSubtree) + ".3", &column));
  for (const auto& c : cases) {
    snmp_agent::Agent agent;
    ASSERT_TRUE(snmp_agent::start_pysnmp_agent(&agent, 0, c.options));
    std::vector<snmpquery::WalkRow> rows;
    bool cut = false;
    const snmpquery::QueryStatus status =
        snmpquery::walk_columns(address_of(agent), "public", {column}, &rows, &cut);
    const int requests = requests_received(&agent);
    const std::string name = c.options.empty() ? "plain" : c.options[0];
    EXPECT_EQ(snmpquery::kQueryAnswered, status) << name;
    EXPECT_LE(c.least_rows, rows.size()) << name;
    EXPECT_GE(c.most_rows, rows.size()) << name;
    EXPECT_GE(c.most_requests, requests) << name;
    EXPECT_LT(0, requests) << name;
    EXPECT_EQ(c.cut, cut) << name;
    if (!rows.empty()) {
      EXPECT_EQ("1.0", rows[0].index) << name;
      EXPECT_EQ("1", rows[0].values[0]) << name;
    }
  }
}

}  // namespace
