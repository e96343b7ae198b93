#include "editor/file_actions.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/html.h"
#include "common/str.h"
#include "editor/history.h"
#include "editor/revision.h"
#include "mapfile/map_file.h"

namespace file_actions {

namespace {

// Writes |text| as the file at |path| (crash-safe).  Returns kOk, or
// kCouldNotOpenFile with its |report| when it cannot be written.
frame::Error write_text(const std::string& path, const std::string& text,
                        std::string* report) {
  if (mapfile::write_file_bytes(path, text) != frame::kOk) {
    *report = frame::could_not_open(html::escape_text(path).c_str());
    return frame::kCouldNotOpenFile;
  }
  return frame::kOk;
}

// Writes |image| as the map file at |path| (crash-safe), its tail too.
// Returns kOk, or kCouldNotOpenFile with its |report| when it cannot be
// written.
frame::Error write_image(const std::string& path,
                         const working_image::WorkingImage& image,
                         std::string* report) {
  return write_text(path, mapfile::map_image_text(image.lines, image.tail), report);
}

// Seconds in a day, for the days a deleted map's versions stay.
constexpr long long kSecondsPerDay = 86400;
// Bytes in a megabyte of the history's size.
constexpr long long kBytesPerMegabyte = 1024 * 1024;

history::Limits history_limits(const config::Settings& settings) {
  history::Limits limits;
  limits.count = settings.history;
  limits.max_bytes = settings.history_megabytes * kBytesPerMegabyte;
  limits.deleted_seconds = settings.deleted_days * kSecondsPerDay;
  return limits;
}

// Bounds the history after a write in the map directory, under its lock.
void prune_history(const config::Settings& settings) {
  history::prune(settings.configdir, history_limits(settings),
                 static_cast<long long>(std::time(nullptr)));
}

// Bytes compared at a time against the file on disk.
constexpr size_t kCompareChunk = 65536;

// True when the file at |path| holds |content| already: writing it would
// change nothing, and keeping a version of it would push a real one out.
// Read a chunk at a time, so a large map costs no second copy in memory.
bool holds_already(const std::string& path, const std::string& content) {
  // Only a map file holds a map: opening a FIFO in its place would wait.
  if (!mapfile::file_exists(path)) return false;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  char chunk[kCompareChunk];
  size_t at = 0;
  bool same = true;
  for (;;) {
    const size_t n = std::fread(chunk, 1, sizeof chunk, file);
    if (n == 0) break;
    if (n > content.size() - at || std::memcmp(chunk, content.data() + at, n) != 0) {
      same = false;
      break;
    }
    at += n;
  }
  same = same && at == content.size() && std::ferror(file) == 0;
  std::fclose(file);
  return same;
}

// Keeps the map file at |path| (map |name|) in its history before it is
// replaced, as version |kept_id| (empty when nothing was kept).  A missing
// file has nothing to keep.  Returns false when it could not be kept:
// |result| then ends the request as a failed write, and nothing is written.
bool keep_old_version(const config::Settings& settings, const std::string& name,
                      const std::string& path, ActionResult* result, std::string* kept_id) {
  kept_id->clear();
  if (settings.history == 0 || !mapfile::file_exists(path)) return true;
  if (history::keep(settings.configdir, name, path, history_limits(settings), kept_id) ==
      frame::kOk) {
    return true;
  }
  result->code = frame::kCouldNotOpenFile;
  // Reported as the map's write that it stops.
  result->report = frame::could_not_open(html::escape_text(path).c_str());
  return false;
}

// Settles the history of map |name| after the write that version
// |kept_id| was kept for: when it was |written|, the oldest versions
// beyond the count go and the directory's history is bounded; when it
// failed, the map is still that version and the copy goes, so a failed
// write pushes out no older version.
void settle_history(const config::Settings& settings, const std::string& name,
                    const std::string& kept_id, bool written) {
  if (!written) {
    history::forget(settings.configdir, name, kept_id);
    return;
  }
  history::trim(settings.configdir, name, history_limits(settings), kept_id);
  prune_history(settings);
}

}  // namespace

bool writes_maps(intake::Command command) {
  return command == intake::kSave || command == intake::kDeletePage ||
         command == intake::kAddFile || command == intake::kCopyFile ||
         command == intake::kDeleteFile || command == intake::kRestore;
}

bool checks_revision(intake::Command command) {
  return command == intake::kSave || command == intake::kDeletePage ||
         command == intake::kCopyFile;
}

bool refuse_on_conflict(const std::string& map_path, intake::Request* request,
                        intake::Outcome* outcome) {
  if (!request->has_revision || !checks_revision(request->command)) return false;
  const std::string current = revision::of_file(map_path);
  if (current == request->revision) return false;
  request->command = intake::kOpenFile;
  request->argument.clear();
  intake::set_page_message(outcome, kConflictMessage, intake::kMessageConflict);
  outcome->revision = current;
  return true;
}

bool restore_version(const config::Settings& settings,
                     const intake::Request& request, intake::Outcome* outcome) {
  const std::string& name = request.map_name;
  const std::string& id = request.argument;
  std::string path;
  std::string content;
  const bool known = history::is_version_id(id) && mapfile::is_safe_map_name(name) &&
                     form_map_path(settings, name, &path) &&
                     revision::read_file(history::map_folder(settings.configdir, name) + id,
                                         &content);
  if (!known) {
    intake::set_page_message(outcome, str::format(kNoVersionFormat, id.c_str(), name.c_str()),
                             intake::kMessageFailed);
    return false;
  }
  const std::string when = history::version_time(id);
  // Restoring what the map holds already changes nothing and keeps nothing.
  if (!holds_already(path, content)) {
    ActionResult kept;
    std::string kept_id;
    if (!keep_old_version(settings, name, path, &kept, &kept_id)) {
      intake::set_page_message(outcome, kHistoryFailedMessage, intake::kMessageFailed);
      return false;
    }
    const bool written = mapfile::write_file_bytes(path, content) == frame::kOk;
    settle_history(settings, name, kept_id, written);
    if (!written) {
      intake::set_page_message(outcome, frame::message_text(frame::kCouldNotOpenFile),
                               intake::kMessageFailed);
      return false;
    }
  }
  intake::set_page_message(outcome, str::format(kRestoredFormat, name.c_str(), when.c_str()),
                           intake::kMessageSaved);
  return true;
}

bool form_map_path(const config::Settings& settings, std::string_view name,
                   std::string* path) {
  if (mapfile::map_path(settings.configdir, name, path)) return true;
  *path = settings.configdir + std::string(name) + mapfile::kMapExtension;
  return false;
}

frame::Error prepare_map_path(const config::Settings& settings,
                              const std::string& name, std::string* path,
                              std::string* message) {
  const bool formed = form_map_path(settings, name, path);
  if (!mapfile::is_safe_map_name(name) || !formed ||
      !mapfile::file_exists(*path)) {
    *message = str::format(kFileNotFoundFormat, html::escape_text(*path).c_str());
    return frame::kCouldNotOpenFile;
  }
  return frame::kOk;
}

frame::Error create_map_file(const config::Settings& settings,
                             const working_image::WorkingImage& image,
                             const std::string& name, intake::Command command,
                             std::string* report) {
  if (name.empty() || name.find_first_of(kBadNameCharacters) != std::string::npos) {
    return frame::kBadFileName;
  }
  std::string path;
  if (!form_map_path(settings, name, &path)) {
    *report = frame::could_not_open(html::escape_text(path).c_str());
    return frame::kCouldNotOpenFile;
  }
  if (mapfile::file_exists(path)) return frame::kFileAlreadyExists;
  if (command == intake::kCopyFile) return write_image(path, image, report);
  working_image::WorkingImage empty_map;
  empty_map.lines = {std::string(mapfile::kVersionLine), "", ""};
  return write_image(path, empty_map, report);
}

frame::Error replace_map(const config::Settings& settings, const std::string& name,
                         const std::string& path, const std::string& text,
                         std::string* report) {
  if (holds_already(path, text)) return frame::kOk;
  ActionResult kept;
  std::string kept_id;
  if (!keep_old_version(settings, name, path, &kept, &kept_id)) {
    *report = kept.report;
    return kept.code;
  }
  const frame::Error code = write_text(path, text, report);
  settle_history(settings, name, kept_id, code == frame::kOk);
  return code;
}

ActionResult run_file_action(const config::Settings& settings,
                             const working_image::WorkingImage* image,
                             const std::string& map_path,
                             const intake::Request& request,
                             intake::Outcome* outcome) {
  ActionResult result;
  const intake::Command command = request.command;
  const std::string& map_name = request.map_name;
  // An image that posts a line the viewer would read as two is written
  // nowhere.
  const bool writes_image = command == intake::kSave || command == intake::kDeletePage ||
                            command == intake::kCopyFile;
  if (writes_image && image != nullptr && image->overlong) {
    intake::set_page_message(outcome,
                             str::format(kOverlongLineFormat, mapfile::kMaxMapLineLength),
                             intake::kMessageRefused);
    return result;
  }
  if (command == intake::kAddFile ||
      (command == intake::kCopyFile && image != nullptr)) {
    static const working_image::WorkingImage kNoImage;
    result.create_ran = true;
    result.created = create_map_file(settings, image ? *image : kNoImage,
                                     request.argument, command, &result.report);
    if (result.created == frame::kOk) {
      intake::set_page_message(
          outcome, str::format(kCreatedFormat, request.argument.c_str(),
                               command == intake::kCopyFile ? kCopiedSuffix : ""),
          intake::kMessageCreated);
    } else {
      intake::set_page_message(outcome, frame::message_text(result.created),
                               intake::kMessageRefused);
    }
    return result;
  }
  if (image == nullptr) return result;
  if (command == intake::kSave || command == intake::kDeletePage) {
    // "Pd" saves too, so that the deletion lasts.  A save that would
    // write the file as it stands writes and keeps nothing.
    result.code = replace_map(settings, map_name, map_path,
                              mapfile::map_image_text(image->lines, image->tail),
                              &result.report);
    if (result.code != frame::kOk) return result;
    outcome->revision = revision::of_file(map_path);
    if (command == intake::kSave) {
      intake::set_page_message(outcome, str::format(kSavedFormat, map_name.c_str()),
                               intake::kMessageSaved);
    } else if (image->dropped) {
      intake::set_page_message(
          outcome, str::format(kPageDeletedFormat, image->dropped_page.c_str()),
          intake::kMessageSaved);
    } else {
      intake::set_page_message(
          outcome, str::format(working_image::kPageNotFoundFormat,
                               frame::message_text(frame::kPageNotFound),
                               image->dropped_page.c_str()));
    }
  } else if (command == intake::kDeleteFile) {
    std::string path;
    form_map_path(settings, map_name, &path);
    std::string kept_id;
    if (!keep_old_version(settings, map_name, path, &result, &kept_id)) return result;
    // A map that is still there was not deleted, whatever else happened.
    if (mapfile::file_exists(path) && std::remove(path.c_str()) != 0) {
      const int why = errno;
      settle_history(settings, map_name, kept_id, false);
      intake::set_page_message(outcome, str::format(kNotDeletedFormat, map_name.c_str(),
                                                    std::strerror(why)));
      return result;
    }
    settle_history(settings, map_name, kept_id, true);
    intake::set_page_message(outcome, str::format(kDeletedFormat, map_name.c_str()),
                             intake::kMessageDeleted);
  }
  return result;
}

}  // namespace file_actions
