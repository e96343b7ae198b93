/*
 * Helpers for the robustness tests: where both programs live, whether the build is sanitized,
 * URL-encoded form bodies, the base CGI environment, and snapshots of a directory tree. A snapshot
 * walks the tree recursively and records each file's size and FNV-1a hash under its path relative
 * to the root. It skips the editor's lock file and history folder at every level.
 * snapshot_difference turns two snapshots into text, which is empty when they match.
 * temporary_files lists names shaped like a map write's temporary file.
 */
#include "robust_harness.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>

namespace robust {

namespace {

// The PATH of every run.
constexpr const char kPath[] = "PATH=/usr/bin:/bin";
// Read size for file hashing.
constexpr size_t kChunk = 1 << 16;
// FNV-1a 64-bit parameters.
constexpr uint64_t kFnvOffset = 1469598103934665603ULL;
constexpr uint64_t kFnvPrime = 1099511628211ULL;
// What the editor keeps in the map directory besides the maps.
constexpr const char kEditorLockFile[] = ".korvadex.lock";
constexpr const char kEditorHistoryFolder[] = ".history";
// The part of a map write's temporary name after the map file's name.
constexpr size_t kTempSuffixLength = 7;  // ".XXXXXX"

// Each key is the relative path joined with "/", so "maps/plan.csv" names plan.csv in subdirectory
// maps; directories are descended and get no mark of their own.
void add_marks(const std::string& dir, const std::string& relative, Snapshot* marks) {
  DIR* handle = opendir(dir.c_str());
  if (handle == nullptr) return;
  while (dirent* entry = readdir(handle)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // The editor's lock file and map history are not maps.
    if (name == kEditorLockFile || name == kEditorHistoryFolder) continue;
    const std::string path = dir + "/" + name;
    const std::string key = relative.empty() ? name : relative + "/" + name;
    struct stat st;
    // lstat does not follow links, so a link to a directory is not descended; entries that vanish
    // or cannot be examined are left out of the snapshot.
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      add_marks(path, key, marks);
      continue;
    }
    FileMark mark;
    mark.hash = kFnvOffset;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    // A file that cannot be opened still gets a mark, with size 0 and the starting hash, so it is
    // not reported as removed.
    if (file != nullptr) {
      std::vector<unsigned char> buffer(kChunk);
      size_t n;
      while ((n = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) {
        mark.size += n;
        // FNV-1a: xor each byte in, then multiply, wrapping modulo 2^64.
        for (size_t i = 0; i < n; ++i) mark.hash = (mark.hash ^ buffer[i]) * kFnvPrime;
      }
      std::fclose(file);
    }
    (*marks)[key] = mark;
  }
  closedir(handle);
}

}  // namespace

bool sanitized_build() {
#ifdef KORVADEX_SANITIZED
  return true;
#else
  return false;
#endif
}

std::string viewer_path() { return KORVADEX_VIEWER_PATH; }

std::string editor_path() { return KORVADEX_EDITOR_PATH; }

std::string crlf_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text.append(line).append(kCrLf);
  return text;
}

// Only values are encoded; names pass as given. An empty list gives an empty body.
std::string form_body(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string body;
  for (const auto& [name, value] : fields) {
    if (!body.empty()) body += "&";
    body += name + "=" + url_encode(value);
  }
  return body;
}

std::string map_path(const test_files::Installation& installation, const std::string& name) {
  return installation.maps + "/" + name;
}

// Tests replace REMOTE_USER with "REMOTE_USER=" to post a request without a login.
std::vector<std::string> base_environment(const test_files::Installation& installation) {
  std::vector<std::string> env = cgi_run::sanitizer_environment();
  env.push_back("KORVADEX_REGISTRY=" + installation.registry);
  env.push_back(kPath);
  // The login the web server would have asked for.
  env.push_back("REMOTE_USER=operator");
  return env;
}

Snapshot snapshot(const std::string& dir) {
  Snapshot marks;
  add_marks(dir, "", &marks);
  return marks;
}

// Removed and changed keys come in the order of |before|, then added keys; an empty result means
// the snapshots are equal.
std::string snapshot_difference(const Snapshot& before, const Snapshot& after) {
  std::string text;
  for (const auto& [name, mark] : before) {
    auto found = after.find(name);
    if (found == after.end()) {
      text += "removed " + name + "\n";
    } else if (!(found->second == mark)) {
      text += "changed " + name + " (" + std::to_string(mark.size) + " -> " +
              std::to_string(found->second.size) + " bytes)\n";
    }
  }
  for (const auto& [name, mark] : after) {
    if (before.count(name) == 0) {
      text += "added " + name + " (" + std::to_string(mark.size) + " bytes)\n";
    }
  }
  return text;
}

std::vector<std::string> temporary_files(const std::string& dir) {
  std::vector<std::string> names;
  DIR* handle = opendir(dir.c_str());
  if (handle == nullptr) return names;
  while (dirent* entry = readdir(handle)) {
    const std::string name = entry->d_name;
    // ".<map>.csv.XXXXXX": a dot, the map file's name, a dot, six characters.
    const std::string csv = ".csv.";
    const size_t at = name.rfind(csv);
    // The dot ending ".csv." also begins the suffix, hence the -1: ".plan.csv.abc123" has at 5,
    // and 5 + 5 - 1 + 7 = 16 is its length.
    if (name.size() > 1 && name[0] == '.' && at != std::string::npos &&
        name.size() == at + csv.size() - 1 + kTempSuffixLength) {
      names.push_back(name);
    }
  }
  closedir(handle);
  return names;
}

}  // namespace robust
