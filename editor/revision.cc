#include "editor/revision.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>

namespace revision {

namespace {

// FNV-1a 64-bit parameters.
constexpr uint64_t kFnvOffset = 14695981039346656037ULL;
constexpr uint64_t kFnvPrime = 1099511628211ULL;
// Mode of a new lock file before the umask: the map directory's writers
// share it.
constexpr mode_t kLockFileMode = 0666;
// Bytes read at a time.
constexpr size_t kReadChunk = 65536;

void sleep_milliseconds(int ms) {
  struct timespec pause = {ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

}  // namespace

std::string of_content(const std::string& content) {
  uint64_t hash = kFnvOffset;
  for (unsigned char c : content) hash = (hash ^ c) * kFnvPrime;
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

bool read_file(const std::string& path, std::string* content) {
  content->clear();
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  char buffer[kReadChunk];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) content->append(buffer, n);
  const bool ok = std::ferror(file) == 0;
  std::fclose(file);
  return ok;
}

std::string of_file(const std::string& path) {
  std::string content;
  if (!read_file(path, &content)) return kNoFile;
  return of_content(content);
}

frame::Error lock(const std::string& configdir, DirectoryLock* held) {
  const std::string path = configdir + kLockFileName;
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kLockFileMode);
  // A lock file of another owner still locks when it can be read.
  if (fd < 0) fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  // No lock file and none can be made: the directory cannot be written,
  // so no write can happen to race with; the write itself reports.
  if (fd < 0) return frame::kOk;
  for (int waited = 0;; waited += kLockRetryMilliseconds) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      held->fd = fd;
      return frame::kOk;
    }
    if ((errno != EWOULDBLOCK && errno != EINTR) || waited >= kLockWaitMilliseconds) break;
    sleep_milliseconds(kLockRetryMilliseconds);
  }
  close(fd);
  return frame::kCouldNotOpenFile;
}

void release(DirectoryLock* held) {
  if (held->fd < 0) return;
  flock(held->fd, LOCK_UN);
  close(held->fd);
  held->fd = -1;
}

}  // namespace revision
