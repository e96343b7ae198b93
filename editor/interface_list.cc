/*
 * Serves the link tool's interface picker in three steps that the caller runs in order.
 * read_fields pulls the agent, community and version out of a URL-encoded POST body. walk asks the
 * agent for five interface columns and turns the rows into Interface records, with a message for
 * any shortfall. listing_json writes the records and the message as one JSON object.
 */
#include "editor/interface_list.h"

#include "common/utf8.h"
#include "common/words.h"
#include "editor/picture_list.h"
#include "mapfile/link_line.h"

namespace interface_list {

namespace {

// The columns walked, in the order of Interface's fields after its index.
constexpr const char* kColumns[] = {
    ".1.3.6.1.2.1.31.1.1.1.1",   // ifName
    ".1.3.6.1.2.1.31.1.1.1.18",  // ifAlias
    ".1.3.6.1.2.1.2.2.1.2",      // ifDescr
    ".1.3.6.1.2.1.31.1.1.1.15",  // ifHighSpeed
    ".1.3.6.1.2.1.2.2.1.8",      // ifOperStatus
};
constexpr const char kNoAgentMessage[] = "the agent does not answer";
constexpr const char kRefusedMessage[] = "the agent refused the walk";
constexpr const char kNoInterfacesMessage[] = "the agent lists no interface";
// The walk reads at most snmpquery::kMaxWalkRows rows; an agent with more
// interfaces is listed cut, and the operator is told so, lest they look in
// vain for the ones after.
constexpr const char kTooManyMessage[] =
    "the agent has more than 1,024 interfaces: only the first 1,024 are listed "
    "(type the ifIndex of another)";
// Stops the build if the walk limit changes while the message's wording does not.
static_assert(snmpquery::kMaxWalkRows == 1024, "kTooManyMessage names the limit");
constexpr const char kSlowMessage[] =
    "the agent answered too slowly: only the interfaces it gave in time are listed "
    "(type the ifIndex of another)";

}  // namespace

// The whole query string must equal kListQuery, so "list=interfaces&x=1" is not a listing request.
bool wanted(const char* query) { return query != nullptr && query == kListQuery; }

bool read_fields(std::string_view body, std::string* agent,
                 std::string* community, std::string* version) {
  // These are cleared first so that a field absent from the body reads as empty, never as a value
  // left from before.
  agent->clear();
  community->clear();
  version->clear();
  while (!body.empty()) {
    const size_t end = body.find('&');
    const std::string_view pair = body.substr(0, end);
    const size_t equals = pair.find('=');
    // A piece without '=' is skipped, and a name that repeats keeps its last value, since each
    // match overwrites.
    if (equals != std::string_view::npos) {
      const std::string_view name = pair.substr(0, equals);
      // A community from the map comes as the page carried its bytes.
      const std::string value = utf8::restore_bytes(
          words::url_decode(pair.substr(equals + 1), words::kKeepBadPercent));
      if (name == kAgentField) *agent = value;
      if (name == kCommunityField) *community = value;
      if (name == kVersionField) *version = value;
    }
    if (end == std::string_view::npos) break;
    body = body.substr(end + 1);
  }
  // Example: "agent=r1&community=pub&version=2c" gives r1, pub and 2c and returns true. An empty
  // agent, one longer than kMaxAgentLength bytes, or one holding a NUL (a posted %00) returns
  // false.
  return !agent->empty() && agent->size() <= kMaxAgentLength &&
         agent->find('\0') == std::string::npos;
}

void walk(const std::string& agent, const std::string& community,
          const std::string& version, std::vector<Interface>* list, std::string* error) {
  list->clear();
  error->clear();
  // Any version other than the two words, including an empty one, leaves the choice to the
  // library's configuration.
  snmpquery::set_agent_version(agent, version == link_line::kVersion1Word
                                          ? snmpquery::kAgentVersion1
                                      : version == link_line::kVersion2cWord
                                          ? snmpquery::kAgentVersion2c
                                          : snmpquery::kLibraryDefault);
  std::vector<oid_text::Oid> columns;
  for (const char* text : kColumns) {
    oid_text::Oid oid;
    oid_text::parse_oid_text(text, &oid);
    columns.push_back(oid);
  }
  std::vector<snmpquery::WalkRow> rows;
  bool cut = false;
  bool more = false;
  const snmpquery::QueryStatus status =
      snmpquery::walk_columns(agent, community, columns, &rows, &cut, &more);
  if (status == snmpquery::kQueryNoAnswer) {
    *error = kNoAgentMessage;
    return;
  }
  if (status != snmpquery::kQueryAnswered) {
    *error = kRefusedMessage;
    return;
  }
  for (const snmpquery::WalkRow& row : rows) {
    // Only single-number indexes are interfaces.
    if (row.index.find('.') != std::string::npos) continue;
    // values[0] to values[4] follow kColumns: name, alias, descr, speed and status.
    list->push_back(Interface{row.index, row.values[0], row.values[1],
                              row.values[2], row.values[3], row.values[4]});
  }
  // An empty list after the time ran out reads as no answer. A cut list is reported as slow even
  // when the row limit was also reached, because the cut test comes first.
  if (list->empty()) {
    *error = cut ? kNoAgentMessage : kNoInterfacesMessage;
  } else if (cut) {
    *error = kSlowMessage;
  } else if (more) {
    *error = kTooManyMessage;
  }
}

std::string listing_json(const std::vector<Interface>& list,
                         const std::string& error) {
  using picture_list::json_string;
  // The error member is always written, as an empty string when nothing went wrong, so the page
  // can test it alone.
  std::string out = "{\"interfaces\":[";
  for (size_t i = 0; i < list.size(); ++i) {
    const Interface& f = list[i];
    if (i > 0) out += ",";
    out += "{\"index\":" + json_string(f.index) + ",\"name\":" + json_string(f.name) +
           ",\"alias\":" + json_string(f.alias) + ",\"descr\":" + json_string(f.descr) +
           ",\"speed\":" + json_string(f.speed) + ",\"status\":" + json_string(f.status) + "}";
  }
  out += "],\"error\":" + json_string(error) + "}\n";
  return out;
}

}  // namespace interface_list
