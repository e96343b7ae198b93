// Test now: the editor asks an SNMP agent for one test, for the page's
// SNMP form, and says what came back and whether the test would pass.
// The request is a logged-in, same-origin POST like the editor's own
// (the request flow checks both before it gets here); the answer is a
// JSON document, not a page.
#ifndef KORVADEX_EDITOR_TEST_NOW_H_
#define KORVADEX_EDITOR_TEST_NOW_H_

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "common/frame.h"

namespace test_now {

// The query string that asks for a test ("=" in it: it is no map name).
constexpr const char kTestQuery[] = "testnow=1";
// The answer's header: JSON, never kept by a cache.
constexpr const char kResponseHeader[] =
    "Content-type: application/json; charset=utf-8\n"
    "Cache-Control: no-store\n\n";
// The posted fields: the agent (host[:port]), the community, the test in
// the map file's grammar (link,tests,pass,fail), and "V" for a value
// element (no condition needed) or anything else for a test element.
constexpr const char kAgentField[] = "agent";
constexpr const char kCommunityField[] = "community";
constexpr const char kTestField[] = "test";
constexpr const char kKindField[] = "kind";
// The SNMP version to ask in, as the map's agent line would choose it ("1"
// or "2c"); anything else leaves it to the library's configuration.
constexpr const char kVersionField[] = "version";
// Longest posted body: four short fields (a test line is at most a map
// line piece, the rest far shorter).
constexpr size_t kMaxTestBody = 4096;

// What a test came to.
struct Result {
  bool asked = false;    // a request went to the agent
  bool answered = false; // the agent answered with a value
  bool pass = false;     // the test would pass (a value element: answered)
  std::string value;     // the value the agent answered, as the viewer shows it
                         // (in the display form of the test's OID item)
  std::string reason;    // why it does not pass, in words ("" when it does)
};

// True when the query string |query| asks for a test.
bool wanted(const char* query);

// The value of field |name| among decoded "name=value" |fields| ("" when
// missing; the last one wins).
std::string field(const std::vector<std::string>& fields, std::string_view name);

// Asks |agent| with |community| for the OID of |test_text| and judges the
// answer by the test's condition (a value element, |value_element|, passes
// whenever it is answered), in SNMP |version| ("1", "2c", else the
// library's).  Blocks for at most the library's time-out.
Result run_test(const std::string& agent, const std::string& community,
                const std::string& test_text, bool value_element,
                const std::string& version = "");

// The JSON document of |result|.
std::string result_json(const Result& result);

// Reads the posted fields from |in| (CONTENT_LENGTH bytes at most
// kMaxTestBody), runs the test and writes the answer.  Returns what the
// request ends with.
frame::Error answer(std::FILE* in);

}  // namespace test_now

#endif  // KORVADEX_EDITOR_TEST_NOW_H_
