// The revision of a map file and the lock of the map directory.  The
// editor page carries the revision of the map its state was built from; a
// save checks it against the file under the lock, so that a save made from
// an outdated page cannot replace another save without a word, and two
// saves at the same moment cannot both pass the check.
#ifndef KORVADEX_EDITOR_REVISION_H_
#define KORVADEX_EDITOR_REVISION_H_

#include <string>

#include "common/frame.h"

namespace revision {

// The lock file in the map directory; every write of the editor to the map
// directory happens while it holds this file's lock.
constexpr const char kLockFileName[] = ".korvadex.lock";
// How long a write waits for another one to finish before it gives up: far
// longer than any save takes, short enough for a browser still waiting.
constexpr int kLockWaitMilliseconds = 10000;
// Pause between two tries for the lock.
constexpr int kLockRetryMilliseconds = 20;
// The revision of a missing file.
constexpr const char kNoFile[] = "none";

// The revision of a map's content: a 64-bit FNV-1a hash of its bytes, in
// 16 hexadecimal digits.  Content, not the file's inode or time, so that a
// page matches the file whatever way it was written.
std::string of_content(const std::string& content);

// Reads the whole file at |path| into |content|.  False when it is missing
// or unreadable.
bool read_file(const std::string& path, std::string* content);

// The revision of the file open as |fd|, read from its start without
// moving the descriptor's offset (the reader of the same file goes on
// unaffected), or kNoFile when it cannot be read.  Maps are replaced by a
// rename, never rewritten in place, so the open file is the version read.
std::string of_descriptor(int fd);

// The revision of the file at |path|, or kNoFile.
std::string of_file(const std::string& path);

// The lock of a map directory, held from lock() until release() or until
// the holder goes out of scope: its descriptor is closed either way, so a
// process that answers request after request (the fuzzer) keeps none.
struct DirectoryLock {
  int fd = -1;
  DirectoryLock() = default;
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
  ~DirectoryLock();
};

// Takes the lock of map directory |configdir| (which ends in "/"),
// waiting up to kLockWaitMilliseconds for another holder.  Returns kOk, or
// kCouldNotOpenFile when the wait ends.  When the lock file can neither be
// opened nor made, the directory cannot be written: kOk, with nothing held.
frame::Error lock(const std::string& configdir, DirectoryLock* held);

// Releases the lock; harmless when it is not held.
void release(DirectoryLock* held);

}  // namespace revision

#endif  // KORVADEX_EDITOR_REVISION_H_
