#include "descriptors.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace descriptors {

namespace {

// The kernel's list of the process's descriptors, one entry per descriptor.
constexpr const char kDescriptorFolder[] = "/proc/self/fd";
// Room for the target of a descriptor's link in the report.
constexpr size_t kLinkRoom = 512;

// Calls |each| with the name of every descriptor entry, the listing's own
// descriptor left out; returns false when the folder cannot be read.
template <typename Each>
bool for_each_descriptor(Each each) {
  DIR* folder = opendir(kDescriptorFolder);
  if (folder == nullptr) return false;
  const int own = dirfd(folder);
  while (const struct dirent* entry = readdir(folder)) {
    if (entry->d_name[0] == '.') continue;
    if (std::atoi(entry->d_name) == own) continue;
    each(entry->d_name);
  }
  closedir(folder);
  return true;
}

}  // namespace

int open_count() {
  int count = 0;
  if (!for_each_descriptor([&count](const char*) { ++count; })) std::abort();
  return count;
}

void check_none_left(int before) {
  const int after = open_count();
  if (after <= before) return;
  std::fprintf(stderr, "descriptor leak: %d open before the input, %d after\n",
               before, after);
  for_each_descriptor([](const char* name) {
    char path[sizeof kDescriptorFolder + 16];
    std::snprintf(path, sizeof path, "%s/%s", kDescriptorFolder, name);
    char target[kLinkRoom];
    const ssize_t n = readlink(path, target, sizeof target - 1);
    target[n < 0 ? 0 : n] = '\0';
    std::fprintf(stderr, "  %s -> %s\n", name, target);
  });
  std::abort();
}

int run_checked(InputRun run, const uint8_t* data, size_t size) {
  const int before = open_count();
  const int result = run(data, size);
  check_none_left(before);
  return result;
}

}  // namespace descriptors
