// The editor page: the chosen page of the working image drawn statically,
// with the script data the page's client script edits (the element count,
// the page message, the HREF and SNMP test tables) and the page header
// forms, up to the footer; the overlay follows (overlay.h).
#ifndef KORVADEX_EDITOR_EDITOR_PAGE_H_
#define KORVADEX_EDITOR_EDITOR_PAGE_H_

#include <string>
#include <vector>

#include "common/config.h"
#include "editor/history.h"
#include "editor/intake.h"
#include "editor/snmp_parts.h"
#include "editor/working_image.h"
#include "mapfile/map_file.h"

namespace editor_page {

// The prefix of the style sheet and script addresses: relative to the
// editor's own address.
constexpr const char kScriptPrefix[] = "";
// The editor's version, shown in the footer.
constexpr const char kEditorVersion[] = "1.11 2004/08/04";
// The name in the editor's default footer line.
constexpr const char kFooterName[] = "KORVADEX Editor";
// Written for an element line whose type letter is not an element type.
constexpr const char kUnknownElementFormat[] =
    "Element code '%c' unknown - ignored<br>\n";
// What an SNMP Value element shows on the editor's canvas in place of its
// text, which is the agent's community: a secret that must not be on the
// screen.  The page's script puts the viewer's live value there.
constexpr const char kValuePlaceholder[] = "\u2026";
// The editor's own scripts beyond the page's contract, loaded after the
// page controller (each adds its tools to it).
constexpr const char* kToolScripts[] = {"live_canvas.js", "drawing_tools.js",
                                        "picker.js", "help.js"};
// Table counts at which the Add buttons are disabled.
constexpr int kTableCapacity = mapfile::kMaxTableNumber + 1;

// The HREF and SNMP test tables as the editor page re-reads them.
struct EditorTables {
  mapfile::SlotTable table;                      // slots and their states
  snmp_parts::TestParts tests[kTableCapacity];   // SNMP test N's parts
  int href_count = 0;                            // HREF lines accepted
  int snmp_count = 0;                            // SNMP test lines accepted
};

// What elements of the map link through an HREF or SNMP test: one entry
// per element, "h" or "s", the number, the page, the element's number on
// its page and its name, joined by commas (the name last: it may be empty).
// The page's script warns with them before a table entry in use is deleted.
std::vector<std::string> table_uses(const working_image::WorkingImage& image);

// Re-reads the table section of |image| into |tables|; a line for each bad
// table line goes to |warnings|.
void read_tables(const working_image::WorkingImage& image,
                 EditorTables* tables, std::string* warnings);

// Writes the editor page from the title on (the title is open) to its
// closing tags: the head with the script data, the page header forms, the
// elements, the footer and the overlay.
void write_editor_page(const config::Settings& settings,
                       const intake::Request& request,
                       const intake::Outcome& outcome,
                       const EditorTables& tables,
                       const working_image::PageView& view,
                       const std::vector<std::string>& pages,
                       const std::vector<history::Version>& versions,
                       const std::vector<std::string>& uses);

}  // namespace editor_page

#endif  // KORVADEX_EDITOR_EDITOR_PAGE_H_
