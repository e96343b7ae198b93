// The interfaces of an agent, for the link tool's picker: a logged-in,
// same-origin POST "korvadexed?list=interfaces" with the fields agent and
// community walks the agent's ifName, ifAlias, ifDescr, ifHighSpeed and
// ifOperStatus and answers JSON.  Only the editor's users reach it (the
// viewer is public and must not walk agents for anyone), and only from the
// editor's own pages.
#ifndef KORVADEX_EDITOR_INTERFACE_LIST_H_
#define KORVADEX_EDITOR_INTERFACE_LIST_H_

#include <string>
#include <string_view>
#include <vector>

#include "viewer/snmpquery.h"

namespace interface_list {

// The query that asks for the listing.
constexpr std::string_view kListQuery = "list=interfaces";
// The posted fields, and the most of a body read (an agent name and a
// community are short).
constexpr std::string_view kAgentField = "agent";
constexpr std::string_view kCommunityField = "community";
// The SNMP version the map asks the agent in ("1" or "2c", as its agent
// line chooses it); anything else leaves it to the library's configuration.
constexpr std::string_view kVersionField = "version";
constexpr size_t kMaxBody = 4096;
// What the listing says when the request names no agent, or is larger
// than any agent name and community.
constexpr const char kNoAgentError[] = "no agent named";
constexpr const char kTooLargeError[] = "the request is too large for an agent and a community";
// An agent name longer than a map path is no agent.
constexpr size_t kMaxAgentLength = 255;
// The listing's header: JSON, never cached (the agent's answers move).
constexpr const char kResponseHeader[] =
    "Content-type: application/json; charset=utf-8\n"
    "Cache-Control: no-store\n\n";

// One interface as listed.
struct Interface {
  std::string index;
  std::string name;
  std::string alias;
  std::string descr;
  std::string speed;   // ifHighSpeed, Mb/s
  std::string status;  // ifOperStatus
};

// True when |query| asks for the listing.
bool wanted(const char* query);

// Takes agent, community and SNMP version from a URL-encoded |body|; false
// when the agent is missing or too long.
bool read_fields(std::string_view body, std::string* agent,
                 std::string* community, std::string* version);

// Walks the interface columns of |agent| in SNMP |version| ("1", "2c",
// else the library's) into |list|, for no longer than
// one SNMP time-out; |error| says why when nothing could be read, or that
// the list stops where the time ran out, or that the agent has more
// interfaces than snmpquery::kMaxWalkRows and the rest are not listed.
void walk(const std::string& agent, const std::string& community,
          const std::string& version, std::vector<Interface>* list, std::string* error);

// The listing as JSON: {"interfaces":[{"index":..,"name":..,...}],
// "error":..}; every text escaped for a JSON string.
std::string listing_json(const std::vector<Interface>& list,
                         const std::string& error);

}  // namespace interface_list

#endif  // KORVADEX_EDITOR_INTERFACE_LIST_H_
