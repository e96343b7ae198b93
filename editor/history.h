// The history of every map: before a save, a restore or a delete replaces
// a map file, the editor keeps the file as it was in a folder of the map
// directory, one folder per map, and keeps the newest versions only.  The
// folder's files never end in the map extension and no map name can name
// them (a name holds no "/"), so neither program serves them as a map.
#ifndef KORVADEX_EDITOR_HISTORY_H_
#define KORVADEX_EDITOR_HISTORY_H_

#include <string>
#include <vector>

#include "common/frame.h"

namespace history {

// The history folder in the map directory; below it one folder per map,
// named after the map file ("plan.csv").
constexpr const char kHistoryFolder[] = ".history";
// A version's name: its UTC time to the nanosecond, "20261208T071502.
// 123456789Z", and "-N" when the clock gave that time twice.  Names sort as
// times do.
constexpr size_t kStampLength = 26;
// Mode of the history folders before the umask.
constexpr int kFolderMode = 0777;

// One kept version of a map.
struct Version {
  std::string id;    // its file name in the map's folder
  std::string when;  // "2026-12-08 07:15:02 UTC"
  long long size = 0;
};

// The time a version was kept, from its name |id|: "2026-12-08 07:15:02
// UTC" (|id| itself when it is no version name).
std::string version_time(const std::string& id);

// True when |id| is the name of a version as keep() makes them.
bool is_version_id(const std::string& id);

// The folder of map |name|'s versions in map directory |configdir|.
std::string map_folder(const std::string& configdir, const std::string& name);

// What the history of a map directory may hold.
struct Limits {
  int count = 0;              // versions of each map; 0 keeps none
  long long max_bytes = 0;    // all versions together; the newest of each
                              // map is kept whatever its size
  long long deleted_seconds = 0;  // how long a deleted map's versions stay
};

// Keeps a copy of the file at |source|, the map file of map |name| as it
// is before it is replaced, as the newest version, named |id|.  Does
// nothing (|id| empty) when the count is 0.  Older versions stay until
// trim(): a write that then fails must not have pushed one out.  The
// caller holds the map directory's lock (revision.h).  Returns kOk, or
// kCouldNotOpenFile when the version could not be written (the caller then
// writes nothing).
frame::Error keep(const std::string& configdir, const std::string& name,
                  const std::string& source, const Limits& limits, std::string* id);

// Removes version |id| of map |name| that keep() made for a write that
// then failed: the map file is still that version.  Harmless for an empty
// |id|.
void forget(const std::string& configdir, const std::string& name, const std::string& id);

// Removes the oldest versions of map |name| beyond |limits.count|, after
// the write that keep() was called for succeeded; never version |kept_id|,
// the one just kept, which sorts first when the clock was set back.
void trim(const std::string& configdir, const std::string& name, const Limits& limits,
          const std::string& kept_id);

// Bounds the history of map directory |configdir| at time |now| (seconds
// since the epoch): removes the versions of maps deleted longer than
// |limits.deleted_seconds| ago (a deleted map's time is its newest
// version's), then the oldest versions until all of them take at most
// |limits.max_bytes|, never the newest version of a map.  The caller holds
// the directory's lock.  Returns the number of versions removed.
int prune(const std::string& configdir, const Limits& limits, long long now);

// The time a version name |id| stands for, in seconds since the epoch;
// -1 when |id| is no version name.
long long version_seconds(const std::string& id);

// The versions of map |name|, newest first.
std::vector<Version> list(const std::string& configdir, const std::string& name);

// The maps that have versions but no map file any more, sorted.
std::vector<std::string> deleted_maps(const std::string& configdir);

}  // namespace history

#endif  // KORVADEX_EDITOR_HISTORY_H_
