#include "editor/revision.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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

// Adds |size| bytes at |data| to |hash|.
uint64_t add_bytes(uint64_t hash, const char* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    hash = (hash ^ static_cast<unsigned char>(data[i])) * kFnvPrime;
  }
  return hash;
}

// Opens |path| for reading when it is a regular file, else -1.  Opened
// without waiting, so that a FIFO or a device in a map's place cannot hold
// the request (and the directory's lock) forever; the type is then told by
// the open file itself.
int open_regular(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

std::string hash_text(uint64_t hash) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

}  // namespace

std::string of_content(const std::string& content) {
  return hash_text(add_bytes(kFnvOffset, content.data(), content.size()));
}

std::string of_descriptor(int fd) {
  uint64_t hash = kFnvOffset;
  char buffer[kReadChunk];
  off_t at = 0;
  for (;;) {
    const ssize_t n = pread(fd, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return kNoFile;
    if (n == 0) break;
    hash = add_bytes(hash, buffer, static_cast<size_t>(n));
    at += n;
  }
  return hash_text(hash);
}

bool read_file(const std::string& path, std::string* content) {
  content->clear();
  const int fd = open_regular(path);
  if (fd < 0) return false;
  std::FILE* file = fdopen(fd, "rb");
  if (file == nullptr) {
    close(fd);
    return false;
  }
  char buffer[kReadChunk];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) content->append(buffer, n);
  const bool ok = std::ferror(file) == 0;
  std::fclose(file);
  return ok;
}

std::string of_file(const std::string& path) {
  const int fd = open_regular(path);
  if (fd < 0) return kNoFile;
  const std::string revision = of_descriptor(fd);
  close(fd);
  return revision;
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

DirectoryLock::~DirectoryLock() { release(this); }

void release(DirectoryLock* held) {
  if (held->fd < 0) return;
  flock(held->fd, LOCK_UN);
  close(held->fd);
  held->fd = -1;
}

}  // namespace revision
