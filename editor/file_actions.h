// The editor's file actions: checking a request's map path, saving the
// working image, creating, copying and deleting map files.  Every write of
// the editor to disk happens here.
#ifndef KORVADEX_EDITOR_FILE_ACTIONS_H_
#define KORVADEX_EDITOR_FILE_ACTIONS_H_

#include <string>
#include <string_view>
#include <vector>

#include "common/config.h"
#include "common/frame.h"
#include "editor/intake.h"
#include "editor/working_image.h"

namespace file_actions {

// Characters a new map name may not hold.
constexpr std::string_view kBadNameCharacters = "./\\";
// Texts the editor writes into the response (with the path HTML-escaped:
// it holds the request's map name) or into the page message (a script
// string).
constexpr const char kFileNotFoundFormat[] = "File %s not found\n";
constexpr const char kSavedFormat[] = "'%s' saved";
constexpr const char kCreatedFormat[] = "'%s' created%s";
constexpr const char kCopiedSuffix[] = " and copied";
constexpr const char kDeletedFormat[] = "'%s' deleted";
// A map file that could not be removed: it is still there and stays
// editable; the reason is the system's.
constexpr const char kNotDeletedFormat[] = "'%s' not deleted: %s";
constexpr const char kPageDeletedFormat[] = "Page '%s' deleted";
// Why a write was refused; nothing was written and the posted state comes
// back as it was posted.
constexpr const char kConflictMessage[] =
    "Not saved: the map was changed by another save since this page was "
    "opened. Your changes are still here; repeat to replace it.";
constexpr const char kBusyMessage[] =
    "Not saved: another save in the map directory did not finish. Your "
    "changes are still here; try again.";
// "%zu" mapfile::kMaxMapLineLength.
constexpr const char kOverlongLineFormat[] =
    "Not saved: a line would be longer than %zu characters, which the viewer "
    "reads as two lines. Your changes are still here.";
constexpr const char kHistoryFailedMessage[] =
    "Not restored: the map's present version could not be kept in its history.";
// What a restore did.
constexpr const char kRestoredFormat[] = "'%s' restored to its version of %s";
constexpr const char kNoVersionFormat[] = "No version '%s' of '%s' in the history";

// What a file action did.
struct ActionResult {
  // kOk, or kCouldNotOpenFile when a save failed and the request must end.
  frame::Error code = frame::kOk;
  // Whether "Fa" or "Fc" ran, and create_map_file()'s result.
  bool create_ran = false;
  frame::Error created = frame::kOk;
  // HTML for the response before the page ("Could not open %s").
  std::string report;
};

// Forms the path of map |name| in the map directory.  Returns false when
// it would be longer than the map path limit; |path| always gets the text.
bool form_map_path(const config::Settings& settings, std::string_view name,
                   std::string* path);

// Checks the map name |name| and forms its path.  A name holding "/" or
// "\" (or empty), a path too long, or a missing file gives kCouldNotOpenFile
// with the "File %s not found" |message| (HTML), before any file is touched.
frame::Error prepare_map_path(const config::Settings& settings,
                              const std::string& name, std::string* path,
                              std::string* message);

// Creates map file |name|: "Fa" an empty map, "Fc" the working image.
// Returns kOk, kBadFileName (empty name or one holding ".", "/", "\"),
// kFileAlreadyExists or kCouldNotOpenFile (with its |report|).
frame::Error create_map_file(const config::Settings& settings,
                             const working_image::WorkingImage& image,
                             const std::string& name, intake::Command command,
                             std::string* report);

// True for the commands that write to the map directory; they run under
// the directory's lock.
bool writes_maps(intake::Command command);

// True for the commands that write the working image and are refused when
// the page's revision no longer matches the map file.
bool checks_revision(intake::Command command);

// Checks the posted revision against the file at |map_path|, under the
// lock.  When they differ the request turns into "Fo" (the posted state
// merged, nothing written), its page message says why, and the page will
// carry the file's current revision, so that repeating replaces knowingly.
// A request without a revision is not checked.  Returns true on a conflict.
bool refuse_on_conflict(const std::string& map_path, intake::Request* request,
                        intake::Outcome* outcome);

// Restores version |request.argument| of map |request.map_name|, keeping
// the map file it replaces (if any) in the history first.  Sets the page
// message; returns true when the map file was written.
bool restore_version(const config::Settings& settings,
                     const intake::Request& request, intake::Outcome* outcome);

// Writes |text| as map |name| at |path| unless the file holds it already:
// keeps the present file in the map's history first, writes a temporary
// file and renames it over the map, then bounds the history.  Runs under
// the directory's lock.  Returns kOk, or kCouldNotOpenFile with its
// |report| (HTML); nothing is written when the old version could not be
// kept.
frame::Error replace_map(const config::Settings& settings, const std::string& name,
                         const std::string& path, const std::string& text,
                         std::string* report);

// Carries out the command's file action and sets the page message of
// |outcome|.  |image| is null when the request names no map (only "Fa" acts
// then).
ActionResult run_file_action(const config::Settings& settings,
                             const working_image::WorkingImage* image,
                             const std::string& map_path,
                             const intake::Request& request,
                             intake::Outcome* outcome);

}  // namespace file_actions

#endif  // KORVADEX_EDITOR_FILE_ACTIONS_H_
