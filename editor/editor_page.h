// The editor page: the chosen page of the working image drawn statically,
// with the script data the page's client script edits (the element count,
// the page message, the HREF and SNMP test tables) and the page header
// forms, up to the footer; the overlay follows (overlay.h).
#ifndef KORVADEX_EDITOR_EDITOR_PAGE_H_
#define KORVADEX_EDITOR_EDITOR_PAGE_H_

#include <string>
#include <vector>

#include "common/configuration.h"
#include "editor/commands.h"
#include "editor/intake.h"
#include "editor/snmp_parts.h"
#include "mapfile/map_file.h"

namespace editor_page {

// The prefix of the style sheet and script addresses: relative to the
// editor's own address.
constexpr const char kScriptPrefix[] = "";
// The prefix of the validation logo's address.
constexpr const char kImagePrefix[] = "/images/";
// The validator service that checks the referring page.
constexpr const char kValidatorAddress[] = "http://validator.w3.org/check/referer";
// The editor's version, shown in the footer.
constexpr const char kEditorVersion[] = "1.11 2004/08/04";
// Written for an element line whose type letter is not an element type.
constexpr const char kUnknownElementFormat[] =
    "Element code '%c' unknown - ignored<br>\n";
// Between the page message and a note on the posted page.
constexpr const char kNoteSeparator[] = " - ";
// A first page line shorter than this is no page start.
constexpr size_t kMinPageLineLength = 3;
// Table counts at which the Add buttons are disabled.
constexpr int kTableCapacity = mapfile::kMaxTableNumber + 1;

// The HREF and SNMP test tables as the editor page re-reads them.
struct EditorTables {
  mapfile::SlotTable table;                      // slots and their states
  snmp_parts::TestParts tests[kTableCapacity];   // SNMP test N's parts
  int href_count = 0;                            // HREF lines accepted
  int snmp_count = 0;                            // SNMP test lines accepted
};

// The chosen page.
struct PageView {
  std::string name;                        // page name without delimiter
  std::string header_line;                 // the pt value
  std::vector<std::string> element_lines;  // the nels lines after it
  std::string title;
  std::string header;
  std::string refresh;
  std::string background;
};

// Re-reads the table section of |image| into |tables|; bad lines are
// reported into the response (the title is open then).
void read_tables(const commands::WorkingImage& image, EditorTables* tables);

// Writes the editor page from the title on and ends the document.
// |page_named| is true when the request carried a page word.  Returns the
// exit status: 0, or 4 / 7 for a bad first page line.
int write_editor_page(const config::Settings& settings,
                      intake::Request* request,
                      const commands::WorkingImage& image, bool page_named);

}  // namespace editor_page

#endif  // KORVADEX_EDITOR_EDITOR_PAGE_H_
