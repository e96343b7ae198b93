// The editor's working image: the map file read into memory, with the posted
// table section and page merged in place of what the file holds and the
// command's edit applied, and the page chosen from it.  Reading, merging and
// choosing are separate steps; nothing here writes to the response or disk.
#ifndef KORVADEX_EDITOR_WORKING_IMAGE_H_
#define KORVADEX_EDITOR_WORKING_IMAGE_H_

#include <string>
#include <vector>

#include "common/frame.h"
#include "editor/intake.h"

namespace working_image {

// The editor finds a page in a map file only when its name holds at most
// this many characters (its search key was built in a 100-byte buffer).
constexpr size_t kMaxEditorPageName = 48;
// A first page line shorter than this is no page start.
constexpr size_t kMinPageLineLength = 3;
// The page message for a page that the map lacks: the text of message code
// 8 and the page name.
constexpr const char kPageNotFoundFormat[] = "%s '%s'";
// Between the page message and a note on the posted page.
constexpr const char kNoteSeparator[] = " - ";
// Notes on a posted page that was not merged.
constexpr const char kNoHeaderNoteFormat[] =
    "No page header line posted for '%s' - posted page not merged";
constexpr const char kLongNameNote[] =
    "Page name longer than 48 characters - posted page not merged";
// Why a posted page whose header line (pt) is no header line of the page
// it names ("N,N,..."): saved, it would leave the page without its header,
// and a map whose first page it is could not be opened.
constexpr const char kBadHeaderNoteFormat[] =
    "Posted page header line not of page '%s' - posted page not merged";
// Why a posted page whose element lines belong to another page (or to none)
// was not merged: such a line would end the page early in the saved map.
constexpr const char kForeignElementNoteFormat[] =
    "Element lines not of page '%s' posted - posted page not merged";

// A map file's lines as read: whole lines of any length.
struct MapText {
  std::string version;               // the version line
  std::vector<std::string> table;    // the table section, without its end
  std::vector<std::string> section;  // the page section, without its end
  std::vector<std::string> tail;     // every line after the page section's
                                     // end, empty ones too, as they stand
  std::string revision;              // the revision of the bytes read
};

// The map held in memory.
struct WorkingImage {
  // The version line, the table lines, "", the page lines, "".
  std::vector<std::string> lines;
  // The lines the file held after its page section's end: no command
  // edits them, and every write puts them back after |lines|.
  std::vector<std::string> tail;
  // The names of the page header lines of the page section, in file order.
  std::vector<std::string> pages;
  // Index in |lines| of the first page line (of the closing "" when none).
  size_t page_section = 0;
  // "Pd": the page the command dropped, and whether the file held it.
  std::string dropped_page;
  bool dropped = false;
  // The posted page was merged in place of the file's.
  bool page_merged = false;
  // The posted state made a line longer than mapfile::kMaxMapLineLength
  // that the file did not hold: written, the viewer would read it as two,
  // so the image must not be saved.
  bool overlong = false;
};

// The chosen page as the editor page shows it.
struct PageView {
  std::string name;                        // page name without delimiter
  std::string header_line;                 // the pt value
  std::vector<std::string> element_lines;  // the nels lines after it
  std::string title;
  std::string header;
  std::string refresh;
  std::string background;
};

// Reads the map file at |path| into |text|, every line of it.  Returns kOk;
// kCouldNotOpenFile with |message| (HTML) when it cannot be opened or read
// to its end; kFileIsEmpty or kInvalidMapFile for a missing or wrong
// version line.
frame::Error read_map_text(const std::string& path, MapText* text,
                           std::string* message);

// Builds |image| from |text| and the request's posted state: the posted
// table section and page replace the file's, with the command's edit
// applied; the file's tail is carried over untouched.  Sets the chosen
// page of |outcome| ("Po" opens the page pt names) and a note when the
// posted page could not be merged.
void merge_posted_state(const MapText& text, const intake::Request& request,
                        intake::Outcome* outcome, WorkingImage* image);

// Makes the first page the chosen one when no page is wanted, or after
// "Pd" deleted the chosen one (then the first page with a header line), and
// lists the image's pages.  Returns kOk, or kInvalidPageStart when no page
// is wanted and the first page line is no page header.
frame::Error choose_first_page(const intake::Request& request,
                               intake::Outcome* outcome, WorkingImage* image);

// Finds the page the editor page shows (the chosen one when the request
// named a page, |page_named|, else the first page line's) and fills |view|;
// a missing page sets the page message of |outcome|, and a note on the
// posted page is added to it.  Returns kOk, or kInvalidPageStart /
// kDelimiterNotFound for a bad first page line.
frame::Error choose_view(const WorkingImage& image, bool page_named,
                         intake::Outcome* outcome, PageView* view);

}  // namespace working_image

#endif  // KORVADEX_EDITOR_WORKING_IMAGE_H_
