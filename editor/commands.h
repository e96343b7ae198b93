// The editor's commands: the working image built from the map file and the
// posted state, the edits of the element, page, HREF and SNMP test
// commands, and the file actions (save, new file, copy file, delete file).
// Every write of the editor to disk happens here.
#ifndef KORVADEX_EDITOR_COMMANDS_H_
#define KORVADEX_EDITOR_COMMANDS_H_

#include <string>
#include <string_view>
#include <vector>

#include "common/configuration.h"
#include "editor/intake.h"

namespace commands {

// The editor finds a page in a map file only when its name holds at most
// this many characters (its search key was built in a 100-byte buffer).
constexpr size_t kMaxEditorPageName = 48;
// An element number in a command argument holds at most this many
// characters (its key was built in a 20-byte buffer); a longer one matches
// no element.
constexpr size_t kMaxElementKey = 18;
// The line the add-element command appends, with the page name.
constexpr const char kNewElementFormat[] =
    "%s,NewElement,t,,410,370,,,,,New Element";
// Characters a new map name may not hold.
constexpr std::string_view kBadNameCharacters = "./\\";
// What an element number is followed by in its field name ("v3=").
constexpr char kElementKeyEnd = '=';
// Posted field names: HREF, SNMP test and element fields by first letter.
constexpr char kHrefFieldLetter = 'h';
constexpr char kSnmpFieldLetter = 's';
constexpr char kElementFieldLetter = 'v';

// Texts the editor writes into the response or the page message.
constexpr const char kFileNotFoundFormat[] = "File %s not found\n";
constexpr const char kCouldNotOpenFormat[] = "Could not open %s\n";
constexpr const char kSavedFormat[] = "'%s' saved";
constexpr const char kCreatedFormat[] = "'%s' created%s";
constexpr const char kCopiedSuffix[] = " and copied";
constexpr const char kDeletedFormat[] = "'%s' deleted";
constexpr const char kPageDeletedFormat[] = "Page '%s' deleted";
// The page message for a page that the map lacks: the text of message code
// 8 and the page name.
constexpr const char kPageNotFoundFormat[] = "%s '%s'";
constexpr const char kNoHeaderNoteFormat[] =
    "No page header line posted for '%s' - posted page not merged";
constexpr const char kLongNameNote[] =
    "Page name longer than 48 characters - posted page not merged";
// Why a posted page whose element lines belong to another page (or to none)
// was not merged: such a line would end the page early in the saved map.
constexpr const char kForeignElementNoteFormat[] =
    "Element lines not of page '%s' posted - posted page not merged";

// The map held in memory.
struct WorkingImage {
  // The version line, the table lines, "", the page lines, "".
  std::vector<std::string> lines;
  // The names of the page header lines of the page section, in file order.
  std::vector<std::string> pages;
  // Index in |lines| of the first page line (of the closing "" when none).
  size_t page_section = 0;
  // "Pd": the page the command dropped, and whether the file held it.
  std::string dropped_page;
  bool dropped = false;
};

// Forms the path of map |name| in the map directory.  Returns 0, or 1 when
// it would be longer than the map path limit; |path| always gets the text.
int form_map_path(const config::Settings& settings, std::string_view name,
                  std::string* path);

// Checks the request's map name and forms its path.  A name holding "/" or
// "\" (or empty), a path too long, or a missing file writes "File %s not
// found" and returns 1, before any file is touched; else 0.
int prepare_map_path(const config::Settings& settings,
                     const intake::Request& request, std::string* path);

// Builds |image| from the map file at |path| and the request's posted state
// and applies the command's edit.  The page name may change (the posted
// "pt", "Po", "Pd", the first page).  Returns 0, or 1 (file cannot be
// opened, message written), 2 (no first line), 3 (wrong version line) or
// 4 (the first page wanted and the first page line is no page header).
int load_working_image(const std::string& path, intake::Request* request,
                       WorkingImage* image);

// Writes the page's element lines from the posted "v" fields into |out|:
// "De" drops element N, "Mo" replaces it, "Co" puts a new element after it,
// all others are kept in posted order.  Empty values are never written.
void apply_element_command(const std::vector<std::string>& fields,
                           const std::string& argument, int command,
                           const std::string& page_name,
                           std::vector<std::string>* out);

// Writes |lines| as the map file at |path| (crash-safe).  Returns 0, or 1
// after writing "Could not open %s" when it cannot be written.
int write_working_image(const std::string& path,
                        const std::vector<std::string>& lines);

// Creates map file |name|: "Fa" an empty map, "Fc" the working image.
// Returns 0, 10 (empty name or one holding ".", "/", "\"), 9 (it exists)
// or 1 (cannot be written).
int create_map_file(const config::Settings& settings,
                    const WorkingImage& image, const std::string& name,
                    int command);

// Carries out the command's file action and sets the page message.
// |image| is null when the request names no map (only "Fa" acts then).
// |created| is set to create_map_file's result when it ran.  Returns 0, or
// 1 when a save failed and the request must end.
int run_file_action(const config::Settings& settings,
                    const WorkingImage* image, const std::string& map_path,
                    intake::Request* request, int* created);

}  // namespace commands

#endif  // KORVADEX_EDITOR_COMMANDS_H_
