/*
 * Handles the editor's agent edits. posted_versions() turns posted "agent:HOST=VERSION" fields
 * into choices, and apply_versions() merges those choices into the map's agent table lines. An
 * agent-change request enters at answer(), which reads the posted form, and read_change() checks
 * it. carry_out() then locks the map directory, compares revisions, rebuilds the map image and
 * lets change_agent() rewrite element and link lines field by field. It refuses a new overlong
 * line and replaces the map. answer() always writes a JSON reply built by answer_json(), whatever
 * the outcome.
 */
#include "editor/agents.h"

#include <cstdlib>
#include <cstring>

#include "common/str.h"
#include "editor/file_actions.h"
#include "editor/intake.h"
#include "editor/picture_list.h"
#include "editor/revision.h"
#include "editor/working_image.h"
#include "mapfile/link_line.h"
#include "mapfile/map_file.h"
#include "mapfile/map_writer.h"

namespace agents {

namespace {

// The fields of an element line after "P,": its name (an SNMP element's
// agent) first, its text (an SNMP element's community) the rest from the
// tenth on.
constexpr size_t kElementFields = 10;
constexpr size_t kElementAgentField = 0;
constexpr size_t kElementCommunityField = 9;
// The fields of a link line after "P,": AGENT the tenth, COMMUNITY the rest.
constexpr size_t kLinkFields = 11;
constexpr size_t kLinkAgentField = 9;
constexpr size_t kLinkCommunityField = 10;
// What a changed element is, in the answer.
constexpr const char kTestKind[] = "SNMP test";
constexpr const char kValueKind[] = "SNMP value";
constexpr const char kLinkKind[] = "link";

// Characters an agent name may not hold: a comma would split its line, a
// blank could not be told from the text around it.
constexpr std::string_view kBadAgentCharacters = ", \t";

bool usable_agent(std::string_view agent) {
  return !agent.empty() && agent.find_first_of(kBadAgentCharacters) == std::string_view::npos;
}

// The value of field |name| among "name=value" |fields| (the last one
// wins); |found| says whether there was one.
std::string field(const std::vector<std::string>& fields, std::string_view name,
                  bool* found = nullptr) {
  std::string out;
  if (found != nullptr) *found = false;
  for (const std::string& f : fields) {
    // The name must be followed by "=", so "tox=1" is no value of "to"; "to=" counts as found with
    // an empty value.
    if (f.size() > name.size() && f.compare(0, name.size(), name) == 0 && f[name.size()] == '=') {
      out = f.substr(name.size() + 1);
      if (found != nullptr) *found = true;
    }
  }
  return out;
}

// |text| split at its first |count| - 1 commas (the last field the rest);
// fewer fields when it has fewer commas.
std::vector<std::string> split_fields(std::string_view text, size_t count) {
  std::vector<std::string> out;
  // Stops once count - 1 fields are cut, so split_fields("a,b,c,d", 3) gives "a", "b" and "c,d".
  while (out.size() + 1 < count) {
    const size_t comma = text.find(mapfile::kDelimiter);
    if (comma == std::string_view::npos) break;
    out.emplace_back(text.substr(0, comma));
    text.remove_prefix(comma + 1);
  }
  // The rest is always pushed, so the result is never empty; an empty text gives one empty field.
  out.emplace_back(text);
  return out;
}

// Joining with the same delimiter gives back the exact text split_fields() cut, so untouched
// fields keep their bytes.
std::string join_fields(const std::vector<std::string>& fields) {
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += mapfile::kDelimiter;
    out += fields[i];
  }
  return out;
}

// Rewrites the agent and community fields of |fields| (|count| fields in
// all, the agent at |agent_at|, the community at |community_at|).  True
// when the line names |change.from| there.
bool rewrite(const Change& change, size_t count, size_t agent_at, size_t community_at,
             std::vector<std::string>* fields) {
  // Only an exact match of the whole agent field counts; a line too short to have that field is
  // left alone.
  if (fields->size() <= agent_at || (*fields)[agent_at] != change.from) return false;
  (*fields)[agent_at] = change.to;
  if (change.set_community) {
    // A short line gets the fields up to its community.
    if (fields->size() < count) fields->resize(count);
    (*fields)[community_at] = change.community;
  }
  return true;
}

}  // namespace

std::vector<VersionChoice> posted_versions(const std::vector<std::string>& fields) {
  std::vector<VersionChoice> choices;
  for (const std::string& f : fields) {
    if (!str::starts_with(f, kVersionFieldPrefix)) continue;
    // The host runs to the first "=" after the prefix: "agent:h=2c" gives host "h" and version
    // "2c"; a version holding "=" is none of the three and is dropped.
    const size_t equals = f.find('=', kVersionFieldPrefix.size());
    if (equals == std::string::npos) continue;
    VersionChoice choice;
    choice.host = f.substr(kVersionFieldPrefix.size(), equals - kVersionFieldPrefix.size());
    choice.version = f.substr(equals + 1);
    const bool version_known = choice.version.empty() ||
                               choice.version == link_line::kVersion1Word ||
                               choice.version == link_line::kVersion2cWord;
    if (!usable_agent(choice.host) || !version_known) continue;
    // A repeated host overwrites the earlier choice's version but keeps its place; choices never
    // holds two entries for one host.
    bool replaced = false;
    for (VersionChoice& earlier : choices) {
      if (earlier.host == choice.host) {
        earlier.version = choice.version;
        replaced = true;
      }
    }
    if (!replaced) choices.push_back(choice);
  }
  return choices;
}

void apply_versions(const std::vector<std::string>& file_lines,
                    const std::vector<VersionChoice>& choices,
                    std::vector<std::string>* out) {
  // Marks choices already written or dropped, so only a host's first agent line is replaced and
  // later ones vanish.
  std::vector<bool> placed(choices.size(), false);
  const std::string prefix = std::string(link_line::kAgentWord) + mapfile::kDelimiter;
  for (const std::string& line : file_lines) {
    size_t chosen = choices.size();
    if (str::starts_with(line, prefix)) {
      const std::string_view rest = std::string_view(line).substr(prefix.size());
      // The host ends at the next delimiter, or at the line's end when there is none.
      const std::string_view host = rest.substr(0, rest.find(mapfile::kDelimiter));
      for (size_t i = 0; i < choices.size(); ++i) {
        if (choices[i].host == host) chosen = i;
      }
    }
    if (chosen == choices.size()) {
      out->push_back(line);
      continue;
    }
    if (placed[chosen]) continue;
    placed[chosen] = true;
    const VersionChoice& choice = choices[chosen];
    // An empty version writes nothing but still marks the choice placed, so every line of that
    // agent is dropped.
    if (!choice.version.empty()) out->push_back(prefix + choice.host + "," + choice.version);
  }
  // Choices no file line named are appended in choice order; an empty one adds nothing.
  for (size_t i = 0; i < choices.size(); ++i) {
    if (!placed[i] && !choices[i].version.empty()) {
      out->push_back(prefix + choices[i].host + "," + choices[i].version);
    }
  }
}

bool wanted(const char* query) {
  // A null query (no QUERY_STRING) is false, and only an exact match counts: "agentchange=1&x" is
  // not one.
  return query != nullptr && std::strcmp(query, kChangeQuery) == 0;
}

bool read_change(const std::vector<std::string>& fields, Change* change,
                 std::string* map, std::string* revision) {
  *map = field(fields, kMapField);
  *revision = field(fields, kRevisionField);
  change->from = field(fields, kFromField);
  change->to = field(fields, kToField);
  // set_community is true whenever a community field was posted, even an empty one, so an empty
  // value clears the community.
  change->community = field(fields, kCommunityField, &change->set_community);
  change->skip_page = field(fields, kPageField);
  // A "from" holding a comma could never equal one comma-split field, so it is refused here.
  return mapfile::is_safe_map_name(*map) && !revision->empty() &&
         !change->from.empty() && change->from.find(mapfile::kDelimiter) == std::string::npos &&
         usable_agent(change->to);
}

void change_agent(const Change& change, size_t page_section,
                  std::vector<std::string>* lines, std::vector<Changed>* changed) {
  // A change that alters nothing returns with |changed| empty, which carry_out() reports as
  // unchanged.
  if (change.from == change.to && !change.set_community) return;
  std::string page;
  int number = 0;
  // Lines before the first page header have no page and are skipped; each header restarts the
  // numbering.
  for (size_t i = page_section; i < lines->size(); ++i) {
    std::string& line = (*lines)[i];
    if (line.empty()) break;  // the page section's end
    if (mapfile::is_any_page_header(line)) {
      page = std::string(mapfile::first_page_name(line));
      number = 0;
      continue;
    }
    if (page.empty() || !mapfile::belongs_to_page(line, page)) continue;
    // Every line of the page counts, whatever its type, so the numbers match the editor's; lines
    // of the skipped page are counted too.
    ++number;
    if (page == change.skip_page) continue;
    // The element text starts after the page name and its delimiter.
    const std::string_view text = std::string_view(line).substr(page.size() + 1);
    const mapfile::Element element = mapfile::split_element(text);
    Changed one;
    one.page = page;
    one.number = number;
    std::vector<std::string> fields;
    bool hit = false;
    // Only SNMP tests, SNMP values and untyped link lines are looked at; any other line leaves hit
    // false.
    if (element.type_code == mapfile::kSnmpTest || element.type_code == mapfile::kSnmpValue) {
      fields = split_fields(text, kElementFields);
      hit = rewrite(change, kElementFields, kElementAgentField, kElementCommunityField, &fields);
      one.kind = element.type_code == mapfile::kSnmpTest ? kTestKind : kValueKind;
    } else if (element.type_code == mapfile::kNoType && link_line::is_link(element)) {
      fields = split_fields(text, kLinkFields);
      hit = rewrite(change, kLinkFields, kLinkAgentField, kLinkCommunityField, &fields);
      one.kind = kLinkKind;
      one.name = element.name;
    }
    if (!hit) continue;
    line = page + mapfile::kDelimiter + join_fields(fields);
    changed->push_back(one);
  }
}

bool rewrites_overlong_line(const std::vector<std::string>& before,
                            const std::vector<std::string>& after) {
  // change_agent() neither adds nor removes lines, so index i names the same line in both images.
  for (size_t i = 0; i < after.size(); ++i) {
    if (after[i].size() > mapfile::kMaxMapLineLength &&
        (i >= before.size() || before[i] != after[i])) {
      return true;
    }
  }
  return false;
}

std::string answer_json(std::string_view status, std::string_view message,
                        const std::string& revision, const std::vector<Changed>& changed) {
  std::string out = "{\"status\":" + picture_list::json_string(status) +
                    ",\"message\":" + picture_list::json_string(message) +
                    ",\"revision\":" + picture_list::json_string(revision) + ",\"changed\":[";
  for (size_t i = 0; i < changed.size(); ++i) {
    const Changed& c = changed[i];
    if (i > 0) out += ",";
    out += "{\"page\":" + picture_list::json_string(c.page) +
           ",\"number\":" + std::to_string(c.number) +
           ",\"kind\":" + picture_list::json_string(c.kind) +
           ",\"name\":" + picture_list::json_string(c.name) + "}";
  }
  return out + "]}\n";
}

namespace {

// Carries out |change| on map |map| if its revision is still |posted|.
// Sets the answer's |status|, |message| and |revision|.
void carry_out(const config::Settings& settings, const Change& change, const std::string& map,
               const std::string& posted, const char** status, const char** message,
               std::string* revision, std::vector<Changed>* changed) {
  // Each failure sets status and message and returns before the map is written.
  std::string path;
  std::string report;
  if (file_actions::prepare_map_path(settings, map, &path, &report) != frame::kOk) {
    *status = kFailedStatus;
    *message = kNoMapMessage;
    return;
  }
  revision::DirectoryLock lock;
  if (revision::lock(settings.configdir, &lock) != frame::kOk) {
    *status = kRefusedStatus;
    *message = kBusyMessage;
    return;
  }
  *revision = revision::of_file(path);
  if (*revision != posted) {
    *status = kConflictStatus;
    *message = kConflictMessage;
    return;
  }
  working_image::MapText text;
  if (working_image::read_map_text(path, &text, &report) != frame::kOk) {
    *status = kFailedStatus;
    *message = kNoMapMessage;
    return;
  }
  // The image as a save forms it: the version line, the tables, the pages;
  // the lines after the page section go back as they stand.
  std::vector<std::string> lines(1, text.version);
  lines.insert(lines.end(), text.table.begin(), text.table.end());
  lines.push_back("");
  const size_t page_section = lines.size();
  lines.insert(lines.end(), text.section.begin(), text.section.end());
  lines.push_back("");
  // Kept so that rewrites_overlong_line() can tell new long lines from ones already in the file.
  const std::vector<std::string> before = lines;
  change_agent(change, page_section, &lines, changed);
  // Nothing matched, so the map is not written; the answer carries the current revision and the
  // empty message answer() set.
  if (changed->empty()) {
    *status = kUnchangedStatus;
    return;
  }
  // A line the viewer would read as two is never written.
  if (rewrites_overlong_line(before, lines)) {
    // Cleared so the answer lists no element as changed when nothing was written.
    changed->clear();
    *status = kRefusedStatus;
    *message = kLongLineMessage;
    return;
  }
  if (file_actions::replace_map(settings, map, path, mapfile::map_image_text(lines, text.tail),
                                &report) != frame::kOk) {
    changed->clear();
    *status = kFailedStatus;
    *message = kWriteFailedMessage;
    return;
  }
  *revision = revision::of_file(path);
  *status = kChangedStatus;
}

}  // namespace

frame::Error answer(const config::Settings& settings, frame::Error code, std::FILE* in) {
  const char* length_text = std::getenv(intake::kContentLengthVariable);
  // A missing CONTENT_LENGTH counts as 0, which falls into the bad-request branch.
  const int length = length_text == nullptr ? 0 : mapfile::parse_decimal(length_text);
  const char* status = kRefusedStatus;
  const char* message = kBadRequestMessage;
  std::string revision;
  std::vector<Changed> changed;
  // The body is read away even when refused, so the request's input is never left half read.
  if (length <= 0 || static_cast<size_t>(length) > kMaxChangeBody) {
    intake::discard_request_body(in);
  } else {
    std::vector<std::string> fields;
    size_t received = 0;
    intake::read_form_body(in, static_cast<size_t>(length), &fields, &received);
    Change change;
    std::string map;
    std::string posted;
    // The configuration failure is reported only after the body is read, so input is consumed in
    // every case.
    if (code != frame::kOk) {
      status = kFailedStatus;
      message = kNoConfigurationMessage;
    } else if (received == static_cast<size_t>(length) &&
               read_change(fields, &change, &map, &posted)) {
      message = "";
      carry_out(settings, change, map, posted, &status, &message, &revision, &changed);
    }
  }
  frame::write(kResponseHeader);
  frame::write_piece(answer_json(status, message, revision, changed), frame::kStateComplete);
  // The request always ends as kOk: failures travel in the JSON status, not in the frame.
  return frame::finish_document(frame::kOk);
}

}  // namespace agents
