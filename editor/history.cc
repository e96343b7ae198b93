#include "editor/history.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "common/str.h"
#include "mapfile/map_file.h"

namespace history {

namespace {

// Where the digits and marks of a version name stand: "YYYYMMDDTHHMMSS.
// NNNNNNNNNZ".
constexpr size_t kDateDigits = 8;
constexpr size_t kTimeMark = 8;       // 'T'
constexpr size_t kSecondsEnd = 15;    // '.'
constexpr size_t kZoneMark = 25;      // 'Z'
// Most versions with the same stamp that keep() tells apart.
constexpr int kMaxSameStamp = 1000;
// Bytes copied at a time.
constexpr size_t kCopyChunk = 65536;
// Mode of a kept version before the umask, as for a map file.
constexpr mode_t kFileMode = 0666;
// The name a version is copied under before it is complete; not a version
// name, so a copy cut short is never listed.
constexpr const char kPartialPrefix[] = ".partial-";

bool make_folder(const std::string& path) {
  if (mkdir(path.c_str(), kFolderMode) == 0) return true;
  struct stat st;
  return errno == EEXIST && lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The names of the entries of |dir| for which |keep_name| holds.
template <typename Filter>
std::vector<std::string> names_in(const std::string& dir, Filter keep_name) {
  std::vector<std::string> names;
  DIR* listing = opendir(dir.c_str());
  if (listing == nullptr) return names;
  while (struct dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (keep_name(name)) names.push_back(name);
  }
  closedir(listing);
  std::sort(names.begin(), names.end());
  return names;
}

// The versions' names of the folder |dir|, oldest first.
std::vector<std::string> version_names(const std::string& dir) {
  return names_in(dir, is_version_id);
}

// Copies the file at |from| to the new file |to| in chunks, so that a map
// of any size is kept in bounded memory, and flushes it to disk.
bool copy_file(const std::string& from, const std::string& to) {
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode);
  if (out < 0) {
    close(in);
    return false;
  }
  bool ok = true;
  char buffer[kCopyChunk];
  for (;;) {
    ssize_t n = read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    for (ssize_t done = 0; ok && done < n;) {
      const ssize_t w = write(out, buffer + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) ok = false; else done += w;
    }
    if (!ok) break;
  }
  if (fsync(out) != 0) ok = false;
  if (close(out) != 0) ok = false;
  close(in);
  if (!ok) unlink(to.c_str());
  return ok;
}

// The version name for the time now.
std::string stamp_now() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm utc;
  gmtime_r(&now.tv_sec, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02d.%09ldZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<long>(now.tv_nsec));
  return text;
}

}  // namespace

bool is_version_id(const std::string& id) {
  if (id.size() < kStampLength) return false;
  for (size_t i = 0; i < kStampLength; ++i) {
    const char c = id[i];
    const bool ok = i == kTimeMark     ? c == 'T'
                    : i == kSecondsEnd ? c == '.'
                    : i == kZoneMark   ? c == 'Z'
                                       : str::is_digit(c);
    if (!ok) return false;
  }
  if (id.size() == kStampLength) return true;
  if (id[kStampLength] != '-' || id.size() == kStampLength + 1) return false;
  return std::all_of(id.begin() + kStampLength + 1, id.end(), str::is_digit);
}

std::string map_folder(const std::string& configdir, const std::string& name) {
  return configdir + kHistoryFolder + "/" + name + mapfile::kMapExtension + "/";
}

frame::Error keep(const std::string& configdir, const std::string& name,
                  const std::string& source, const Limits& limits, std::string* id) {
  id->clear();
  if (limits.count <= 0) return frame::kOk;
  const std::string folder = map_folder(configdir, name);
  if (!make_folder(configdir + kHistoryFolder) || !make_folder(folder)) {
    return frame::kCouldNotOpenFile;
  }
  // Copies cut short by a killed save: the caller holds the directory's
  // lock, so no other copy is under way.
  for (const std::string& partial : names_in(folder, [](const std::string& n) {
         return n.compare(0, sizeof kPartialPrefix - 1, kPartialPrefix) == 0;
       })) {
    unlink((folder + partial).c_str());
  }
  const std::string stamp = stamp_now();
  std::string kept = stamp;
  for (int n = 2; access((folder + kept).c_str(), F_OK) == 0; ++n) {
    if (n > kMaxSameStamp) return frame::kCouldNotOpenFile;
    kept = stamp + "-" + std::to_string(n);
  }
  const std::string partial = folder + kPartialPrefix + kept;
  if (!copy_file(source, partial) || rename(partial.c_str(), (folder + kept).c_str()) != 0) {
    unlink(partial.c_str());
    return frame::kCouldNotOpenFile;
  }
  *id = kept;
  return frame::kOk;
}

void forget(const std::string& configdir, const std::string& name, const std::string& id) {
  if (!is_version_id(id)) return;
  unlink((map_folder(configdir, name) + id).c_str());
}

void trim(const std::string& configdir, const std::string& name, const Limits& limits,
          const std::string& kept_id) {
  if (limits.count <= 0) return;
  const std::string folder = map_folder(configdir, name);
  std::vector<std::string> names = version_names(folder);
  const size_t all = names.size();
  names.erase(std::remove(names.begin(), names.end(), kept_id), names.end());
  // The others, oldest first, down to the count with the one just kept.
  const size_t others = static_cast<size_t>(limits.count) - (names.size() < all ? 1 : 0);
  for (size_t i = 0; i + others < names.size(); ++i) {
    unlink((folder + names[i]).c_str());
  }
}

long long version_seconds(const std::string& id) {
  if (!is_version_id(id)) return -1;
  auto number = [&](size_t at, size_t length) {
    return std::atoi(id.substr(at, length).c_str());
  };
  struct tm utc = {};
  utc.tm_year = number(0, 4) - 1900;
  utc.tm_mon = number(4, 2) - 1;
  utc.tm_mday = number(6, 2);
  utc.tm_hour = number(kDateDigits + 1, 2);
  utc.tm_min = number(kDateDigits + 3, 2);
  utc.tm_sec = number(kDateDigits + 5, 2);
  return static_cast<long long>(timegm(&utc));
}

int prune(const std::string& configdir, const Limits& limits, long long now) {
  const std::string root = configdir + kHistoryFolder + "/";
  const std::string extension = mapfile::kMapExtension;
  // Every version but the newest of each map, with what they all take.
  struct Kept {
    std::string path;
    std::string id;
    long long size;
  };
  std::vector<Kept> older;
  long long total = 0;
  int removed = 0;
  for (const std::string& folder : names_in(root, [&](const std::string& n) {
         return n.size() > extension.size() &&
                n.compare(n.size() - extension.size(), extension.size(), extension) == 0;
       })) {
    const std::string dir = root + folder + "/";
    const std::vector<std::string> names = version_names(dir);
    if (names.empty()) continue;
    const bool deleted = !mapfile::file_exists(configdir + folder);
    if (deleted && now - version_seconds(names.back()) > limits.deleted_seconds) {
      for (const std::string& id : names) removed += unlink((dir + id).c_str()) == 0;
      rmdir(dir.c_str());  // left when something else stands in it
      continue;
    }
    for (size_t i = 0; i < names.size(); ++i) {
      struct stat st;
      if (lstat((dir + names[i]).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      total += static_cast<long long>(st.st_size);
      if (i + 1 < names.size()) older.push_back({dir + names[i], names[i], st.st_size});
    }
  }
  if (total <= limits.max_bytes) return removed;
  // Oldest first across all maps: names sort as times do.
  std::sort(older.begin(), older.end(),
            [](const Kept& a, const Kept& b) { return a.id < b.id; });
  for (const Kept& version : older) {
    if (total <= limits.max_bytes) break;
    if (unlink(version.path.c_str()) == 0) {
      total -= version.size;
      ++removed;
    }
  }
  return removed;
}

std::string version_time(const std::string& id) {
  if (!is_version_id(id)) return id;
  const std::string& s = id;
  return s.substr(0, 4) + "-" + s.substr(4, 2) + "-" + s.substr(6, 2) + " " +
         s.substr(kDateDigits + 1, 2) + ":" + s.substr(kDateDigits + 3, 2) + ":" +
         s.substr(kDateDigits + 5, 2) + " UTC";
}

std::vector<Version> list(const std::string& configdir, const std::string& name) {
  const std::string folder = map_folder(configdir, name);
  std::vector<Version> versions;
  const std::vector<std::string> names = version_names(folder);
  for (auto at = names.rbegin(); at != names.rend(); ++at) {
    struct stat st;
    if (lstat((folder + *at).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    Version version;
    version.id = *at;
    version.when = version_time(*at);
    version.size = static_cast<long long>(st.st_size);
    versions.push_back(version);
  }
  return versions;
}

std::vector<std::string> deleted_maps(const std::string& configdir) {
  const std::string root = configdir + kHistoryFolder + "/";
  const std::string extension = mapfile::kMapExtension;
  std::vector<std::string> maps;
  for (const std::string& folder : names_in(root, [&](const std::string& n) {
         return n.size() > extension.size() &&
                n.compare(n.size() - extension.size(), extension.size(), extension) == 0;
       })) {
    const std::string name = folder.substr(0, folder.size() - extension.size());
    if (!mapfile::is_safe_map_name(name)) continue;
    if (mapfile::file_exists(configdir + folder)) continue;
    if (list(configdir, name).empty()) continue;
    maps.push_back(name);
  }
  return maps;
}

}  // namespace history
