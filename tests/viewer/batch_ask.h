// Asking several questions together as a page does, for the tests that
// compare batched answers with one GET per question (a real snmpd and the
// second agent).
#ifndef KORVADEX_TESTS_VIEWER_BATCH_ASK_H_
#define KORVADEX_TESTS_VIEWER_BATCH_ASK_H_

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "snmp_agent.h"
#include "viewer/oid_text.h"
#include "viewer/snmpquery.h"

namespace batch_ask {

// A question: the agent's address and an OID below the test subtree.
using Question = std::pair<std::string, std::string>;
// What a question got: the status and the value text.
using Answer = std::pair<int, std::string>;

// The SNMP version the test binary was built to ask in.
const bool kV1 = std::string(KORVADEX_SNMP_VERSION) == "1";

// Asks |questions| together in requests of at most |bound| variables, in
// a fresh round (nothing remembered from another bound).
inline std::vector<Answer> ask(const std::vector<Question>& questions, size_t bound) {
  snmpquery::forget_queries();
  std::vector<snmpquery::Ticket> tickets;
  for (const Question& q : questions) {
    oid_text::Oid oid;
    EXPECT_EQ(oid_text::kOidOk,
              oid_text::parse_oid_text(snmp_agent::kTestSubtree + q.second, &oid));
    tickets.push_back(snmpquery::start_query(q.first, "public", oid, bound));
  }
  std::vector<Answer> answers;
  for (snmpquery::Ticket ticket : tickets) {
    std::string value = "stale";
    const int status = snmpquery::wait_for_query(ticket, &value);
    answers.emplace_back(status, value);
  }
  return answers;
}

// What a missing object gives: a failure under SNMPv1 (noSuchName), "U"
// under SNMPv2c.
inline Answer missing() {
  return kV1 ? Answer(snmpquery::kQueryFailed, "")
             : Answer(snmpquery::kQueryAnswered, snmpquery::kNoSuchValue);
}

}  // namespace batch_ask

#endif  // KORVADEX_TESTS_VIEWER_BATCH_ASK_H_
