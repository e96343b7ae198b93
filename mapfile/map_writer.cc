#include "mapfile/map_writer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string_view>

#include "common/str.h"

namespace mapfile {

namespace {

// Characters of the temporary file's name taken from the map's name, so
// that ".<name>.XXXXXX" stays within the file system's name limit.
constexpr size_t kMaxTempStemLength = 200;
// A save's temporary file older than this was left by a save that was
// killed: no save takes that long, and a younger one may be a save that is
// still running in another process.
constexpr time_t kStaleTempSeconds = 600;
// Length of the random part mkstemp() puts at the end of the name.
constexpr size_t kTempRandomLength = 6;
// Mode of a new map file before the umask, as fopen() creates files.
constexpr mode_t kNewFileMode = 0666;
// The write permissions of a file: a map with none of them was made
// read-only on purpose, and a rename must not replace it behind that.
constexpr mode_t kAnyWrite = 0222;

// Writes all of |data| to |fd|.  Returns false on any write error.
bool write_all(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The file a map write replaces: |path| itself, or the file a symbolic link
// at |path| points to, so that a linked map stays linked.
std::string write_target(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return path;
  std::string target(resolved);
  std::free(resolved);
  return target;
}

// Removes the temporary files ".<stem>.XXXXXX" in |dir| that killed saves
// of the same map left behind; best effort.
void remove_stale_temps(const std::string& dir, const std::string& stem) {
  DIR* listing = opendir(dir.empty() ? "." : dir.c_str());
  if (listing == nullptr) return;
  const std::string prefix = "." + stem + ".";
  const time_t now = time(nullptr);
  while (struct dirent* entry = readdir(listing)) {
    std::string_view name(entry->d_name);
    if (name.size() != prefix.size() + kTempRandomLength ||
        !str::starts_with(name, prefix)) {
      continue;
    }
    std::string path = dir + std::string(name);
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        now - st.st_mtime > kStaleTempSeconds) {
      unlink(path.c_str());
    }
  }
  closedir(listing);
}

// Flushes the directory entry of a renamed file to disk; best effort.
void sync_directory(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

// The map is written whole into a temporary file beside the target, synced
// to disk and renamed over it: a reader sees the old map or the new one,
// never a part, and a failed write leaves the old map as it was.
std::string map_image_text(const std::vector<std::string>& lines,
                           const std::vector<std::string>& tail) {
  std::string content;
  int empty_lines = 0;
  for (const std::string& line : lines) {
    content.append(line).append(kLineEnd);
    if (line.empty() && ++empty_lines == 2) break;
  }
  // Whatever followed the page section's end stays the operator's: the
  // viewer never reads it, but a save must not lose it.
  for (const std::string& line : tail) content.append(line).append(kLineEnd);
  return content;
}

frame::Error write_map_image(const std::string& path,
                             const std::vector<std::string>& lines,
                             const std::vector<std::string>& tail) {
  return write_file_bytes(path, map_image_text(lines, tail));
}

frame::Error write_file_bytes(const std::string& path,
                              const std::string& content) {
  std::string target = write_target(path);
  size_t slash = target.rfind('/');
  std::string dir =
      slash == std::string::npos ? "" : target.substr(0, slash + 1);
  std::string base =
      slash == std::string::npos ? target : target.substr(slash + 1);
  std::string stem = base.substr(0, kMaxTempStemLength);
  std::string temp = dir + "." + stem + ".XXXXXX";
  remove_stale_temps(dir, stem);

  // Keep the old file's permissions; a new file gets what fopen() gives.
  mode_t mode;
  struct stat old;
  if (stat(target.c_str(), &old) == 0) {
    if ((old.st_mode & kAnyWrite) == 0) return frame::kCouldNotOpenFile;
    mode = old.st_mode & 07777;
  } else {
    mode_t mask = umask(0);
    umask(mask);
    mode = kNewFileMode & ~mask;
  }

  int fd = mkstemp(&temp[0]);
  if (fd < 0) return frame::kCouldNotOpenFile;
  bool ok = fchmod(fd, mode) == 0 && write_all(fd, content) && fsync(fd) == 0;
  if (close(fd) != 0) ok = false;
  if (ok && rename(temp.c_str(), target.c_str()) != 0) ok = false;
  if (!ok) {
    unlink(temp.c_str());
    return frame::kCouldNotOpenFile;
  }
  sync_directory(dir.empty() ? "." : dir);
  return frame::kOk;
}

}  // namespace mapfile
