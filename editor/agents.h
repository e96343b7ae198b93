// The editor's edits of an agent across the map: the SNMP version an
// operator chose for an agent (posted with the page's state as
// "agent:HOST=VERSION" fields, which become the map's "agent,HOST,VERSION"
// table lines), and a new agent or community for every element of the map
// on an agent (a request of its own, "?agentchange=1", for the pages the
// browser does not hold).
#ifndef KORVADEX_EDITOR_AGENTS_H_
#define KORVADEX_EDITOR_AGENTS_H_

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "common/config.h"
#include "common/frame.h"

namespace agents {

// A posted SNMP version choice is a field named this prefix and the agent
// ("agent:127.0.0.1:1161=2c"); an empty version drops the agent's line, so
// the library's configuration decides again.  Only the agents a field names
// change: the file's other agent lines stay as they are.
constexpr std::string_view kVersionFieldPrefix = "agent:";

// One posted version choice.
struct VersionChoice {
  std::string host;     // the agent, as SNMP elements name it
  std::string version;  // "1", "2c" or "" (the library decides)
};

// The version choices among the posted |fields|; a later one for the same
// agent wins.  A field whose agent is empty or holds a comma or a blank, or
// whose version is none of the three, is left out (it could not form a
// table line that reads back as it was meant).
std::vector<VersionChoice> posted_versions(const std::vector<std::string>& fields);

// Appends to |out| the file's link table lines |file_lines| (scale and
// agent lines, in file order) with |choices| applied: an agent line of a
// chosen agent is replaced where the first one stood (or dropped for the
// library's version, as are later ones for the same agent), and a choice
// for an agent the file has no line for is appended.
void apply_versions(const std::vector<std::string>& file_lines,
                    const std::vector<VersionChoice>& choices,
                    std::vector<std::string>* out);

// The query string of an agent change ("=" in it: it is no map name).
constexpr const char kChangeQuery[] = "agentchange=1";
// The answer's header: JSON, never kept by a cache.
constexpr const char kResponseHeader[] =
    "Content-type: application/json; charset=utf-8\n"
    "Cache-Control: no-store\n\n";
// The posted fields of an agent change: the map, the revision the page was
// built from, the page the browser changes itself (left alone here), the
// agent as it is and as it becomes, and, when it changes, the community.
constexpr const char kMapField[] = "map";
constexpr const char kRevisionField[] = "rev";
constexpr const char kPageField[] = "page";
constexpr const char kFromField[] = "from";
constexpr const char kToField[] = "to";
constexpr const char kCommunityField[] = "community";
// Longest posted body of an agent change: a few fields of a map line's
// size at most.
constexpr size_t kMaxChangeBody = 8192;
// What an answer says the change came to.
constexpr const char kChangedStatus[] = "changed";
constexpr const char kUnchangedStatus[] = "unchanged";
constexpr const char kConflictStatus[] = "conflict";
constexpr const char kRefusedStatus[] = "refused";
constexpr const char kFailedStatus[] = "failed";
// Why, in words for the operator.
constexpr const char kBadRequestMessage[] =
    "The agent change was not understood (it needs the map, its revision and "
    "an agent); nothing was changed.";
constexpr const char kConflictMessage[] =
    "The map was changed by another save since this page was loaded; nothing "
    "was changed. Save first (your changes are merged), then change the agent "
    "again.";
constexpr const char kBusyMessage[] =
    "Another save in the map directory did not finish; nothing was changed. "
    "Try again.";
constexpr const char kNoMapMessage[] = "The map could not be read; nothing was changed.";
constexpr const char kWriteFailedMessage[] =
    "The map could not be written; nothing was changed.";
constexpr const char kNoConfigurationMessage[] =
    "The editor's configuration could not be read; nothing was changed.";
constexpr const char kLongLineMessage[] =
    "The new agent or community would make a map line longer than 1,022 "
    "characters, which the viewer reads as two lines; nothing was changed.";

// An agent change: elements on |from| get agent |to| and, when
// |set_community|, |community|; page |skip_page| is left alone.
struct Change {
  std::string from;
  std::string to;
  bool set_community = false;
  std::string community;
  std::string skip_page;
};

// An element the change rewrote: its page, its number on that page (as
// the editor numbers them: every line of the page after its header), its
// kind ("SNMP test", "SNMP value", "link") and, for a link, its name.  The
// community is never among them.
struct Changed {
  std::string page;
  int number = 0;
  std::string kind;
  std::string name;
};

// True when the query string |query| asks for an agent change.
bool wanted(const char* query);

// Reads an agent change from the decoded posted |fields| into |change|,
// |map| and |revision|.  False when one is missing or unusable (no map, no
// revision, an empty agent, an agent holding a comma or a blank).
bool read_change(const std::vector<std::string>& fields, Change* change,
                 std::string* map, std::string* revision);

// Rewrites the page section of |lines| (a map image: the version line, the
// table lines, "", the page lines, "") from index |page_section| on: every
// SNMP test and SNMP value element whose agent is |change.from|, and every
// link line whose AGENT is, outside page |change.skip_page|.  The other
// fields of a line keep their text.  Each rewritten line goes to |changed|.
void change_agent(const Change& change, size_t page_section,
                  std::vector<std::string>* lines, std::vector<Changed>* changed);

// True when a line of |after| is longer than a map line may be and is not
// the line |before| holds at its place: the change made it so (a long line
// written by hand and left alone stays as it is).  |before| and |after| are
// the same image before and after change_agent(), line for line.
bool rewrites_overlong_line(const std::vector<std::string>& before,
                            const std::vector<std::string>& after);

// The JSON answer: |status|, |message|, the map's |revision| after the
// change and what was |changed|.
std::string answer_json(std::string_view status, std::string_view message,
                        const std::string& revision, const std::vector<Changed>& changed);

// Carries out the posted agent change from |in| (CONTENT_LENGTH bytes at
// most kMaxChangeBody) on the map under the directory's lock, refusing when
// the map's revision is not the posted one, keeping the map's present
// version in its history before the write (a temporary file renamed over
// the map), and writes the answer.  |code| is how the configuration was
// read.  Returns what the request ends with.
frame::Error answer(const config::Settings& settings, frame::Error code, std::FILE* in);

}  // namespace agents

#endif  // KORVADEX_EDITOR_AGENTS_H_
