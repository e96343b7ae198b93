#include "editor/test_now.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/str.h"
#include "editor/intake.h"
#include "editor/picture_list.h"
#include "mapfile/link_line.h"
#include "mapfile/map_file.h"
#include "mapfile/snmp_test.h"
#include "viewer/answers.h"
#include "viewer/evaluation.h"
#include "viewer/oid_text.h"
#include "viewer/snmpquery.h"
#include "viewer/valueform.h"

namespace test_now {

namespace {

// Why a test does not pass, by the query's reason: what the operator can
// check.  The no-answer time is what the library's configuration had it
// wait (6 s with its defaults: 5 retries of 1 s after the first try), in
// whole seconds rounded up.
constexpr const char kNoAnswerFormat[] =
    "no answer within %lld s: agent down, wrong address or wrong community";
constexpr int64_t kMillisecondsPerSecond = 1000;
constexpr const char kNoSuchObjectReason[] = "the agent has no such object or instance";
constexpr const char kAuthenticationReason[] = "the agent refused the user or its keys";
constexpr const char kAgentErrorReason[] = "the agent answered with an error";
constexpr const char kNotSentReason[] =
    "not asked: the address resolves nowhere, or SNMP is not available on the server";
constexpr const char kBadOidReason[] =
    "not asked: the object is not a numeric OID (such as .1.3.6.1.2.1.1.3.0)";
constexpr const char kNoAgentReason[] = "not asked: the element names no agent";
constexpr const char kUnsendableOidReason[] =
    "not asked: no SNMP request can carry this object (an OID starts with 0, 1 or 2, "
    "and after 0 or 1 comes a number up to 40)";
// The largest first sub-identifier a request can carry, and the largest
// second one after a first of 0 or 1: the two are sent as one number.
constexpr uint32_t kMostFirstPart = 2;
constexpr uint32_t kMostSecondPart = 40;
constexpr const char kConditionReason[] = "the value does not meet the condition";
constexpr const char kBadBodyReason[] = "the request was not understood";

std::string reason_text(snmpquery::QueryReason reason) {
  switch (reason) {
    case snmpquery::kReasonNoAnswer: {
      const int64_t ms = snmpquery::silent_agent_ms();
      return str::format(kNoAnswerFormat, static_cast<long long>(
          (ms + kMillisecondsPerSecond - 1) / kMillisecondsPerSecond));
    }
    case snmpquery::kReasonNoSuchObject: return kNoSuchObjectReason;
    case snmpquery::kReasonAuthentication: return kAuthenticationReason;
    case snmpquery::kReasonAgentError: return kAgentErrorReason;
    case snmpquery::kReasonNotSent: return kNotSentReason;
    case snmpquery::kReasonNone: break;
  }
  return kNotSentReason;
}

// True when the SNMP library can put the object of |oid_item| (an OID
// item of a test, with any value form at its end) into a request; an OID
// that cannot be read at all is left to the question to refuse.
bool sendable(const std::string& oid_item) {
  std::string text;
  valueform::Form form;
  valueform::split(oid_item, &text, &form);
  oid_text::Oid oid;
  if (oid_text::parse_oid_text(text, &oid) != oid_text::kOidOk) return true;
  if (oid.parts[0] > kMostFirstPart) return false;
  return oid.count < 2 || oid.parts[0] == kMostFirstPart || oid.parts[1] <= kMostSecondPart;
}

}  // namespace

bool wanted(const char* query) { return query != nullptr && std::strcmp(query, kTestQuery) == 0; }

std::string field(const std::vector<std::string>& fields, std::string_view name) {
  std::string out;
  for (const std::string& f : fields) {
    if (f.size() > name.size() && f.compare(0, name.size(), name) == 0 && f[name.size()] == '=') {
      out = f.substr(name.size() + 1);
    }
  }
  return out;
}

Result run_test(const std::string& agent, const std::string& community,
                const std::string& test_text, bool value_element,
                const std::string& version) {
  Result result;
  if (agent.empty()) {
    result.reason = kNoAgentReason;
    return result;
  }
  snmpquery::set_agent_version(agent, version == link_line::kVersion1Word
                                          ? snmpquery::kAgentVersion1
                                      : version == link_line::kVersion2cWord
                                          ? snmpquery::kAgentVersion2c
                                          : snmpquery::kLibraryDefault);
  mapfile::SnmpTest test;
  mapfile::parse_snmp_test(test_text, &test);
  // Asked, it would fail as an agent that resolves nowhere does.
  if (test.has_oid && !sendable(test.oid)) {
    result.reason = kUnsendableOidReason;
    return result;
  }
  const evaluation::Question question = evaluation::start_question(agent, community, &test);
  if (question.ticket == evaluation::kNoTicket) {
    result.reason = kBadOidReason;
    return result;
  }
  result.asked = true;
  // The question's ticket is the evaluation's (answers.h), not a query's:
  // its answer comes in the test's display form, as the viewer shows and
  // judges it.
  std::string value;
  const snmpquery::QueryStatus status = answers::wait(question.ticket, false, &value);
  if (status != snmpquery::kQueryAnswered) {
    const std::string problem = answers::form_problem(question.ticket);
    result.reason = !problem.empty() ? problem : reason_text(answers::reason(question.ticket));
    return result;
  }
  result.answered = true;
  answers::wait(question.ticket, true, &result.value);
  result.pass = value_element ||
                evaluation::judge_answer(test, mapfile::kSnmpTest, status, value).pass;
  if (!result.pass) result.reason = kConditionReason;
  return result;
}

std::string result_json(const Result& result) {
  auto flag = [](bool b) { return b ? "true" : "false"; };
  return std::string("{\"asked\":") + flag(result.asked) + ",\"answered\":" +
         flag(result.answered) + ",\"pass\":" + flag(result.pass) +
         ",\"value\":" + picture_list::json_string(result.value) +
         ",\"reason\":" + picture_list::json_string(result.reason) + "}\n";
}

frame::Error answer(std::FILE* in) {
  const char* length_text = std::getenv(intake::kContentLengthVariable);
  const int length = length_text == nullptr ? 0 : mapfile::parse_decimal(length_text);
  Result result;
  std::vector<std::string> fields;
  if (length <= 0 || static_cast<size_t>(length) > kMaxTestBody) {
    intake::discard_request_body(in);
    result.reason = kBadBodyReason;
  } else {
    snmpquery::prepare_snmp_environment();
    intake::read_form_body(in, static_cast<size_t>(length), &fields);
    result = run_test(field(fields, kAgentField), field(fields, kCommunityField),
                      field(fields, kTestField), field(fields, kKindField) == "V",
                      field(fields, kVersionField));
  }
  frame::write(kResponseHeader);
  frame::write_piece(result_json(result), frame::kStateComplete);
  return frame::finish_document(frame::kOk);
}

}  // namespace test_now
