// Files of the tests.
#include "test_files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

namespace test_files {

namespace {

// Read size of read_file.
constexpr size_t kChunk = 1 << 16;

}  // namespace

// Reads in kChunk pieces until fread gives 0, which happens both at end of file and on a read
// error, so a failed read yields what was read so far; an unopenable path gives "", the same as an
// empty file.
std::string read_file(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return "";
  std::string content;
  std::vector<char> buffer(kChunk);
  size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) {
    content.append(buffer.data(), n);
  }
  std::fclose(file);
  return content;
}

bool write_file(const std::string& path, const std::string& content) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  // The fclose result counts too, since buffered bytes may only fail to reach the file when they
  // are flushed at close.
  const bool ok = std::fwrite(content.data(), 1, content.size(), file) == content.size();
  return std::fclose(file) == 0 && ok;
}

void remove_tree(const std::string& path) {
  if (path.empty() || path == "/") return;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  // A link to a directory is removed, never followed.
  if (!S_ISDIR(st.st_mode)) {
    unlink(path.c_str());
    return;
  }
  // Children are removed first so rmdir meets an empty directory; failures of unlink or rmdir are
  // ignored.
  for (const std::string& name : directory_names(path)) remove_tree(path + "/" + name);
  rmdir(path.c_str());
}

std::vector<std::string> directory_names(const std::string& dir) {
  std::vector<std::string> names;
  DIR* handle = opendir(dir.c_str());
  if (handle == nullptr) return names;
  // Names come in readdir's order, not sorted.
  while (dirent* entry = readdir(handle)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(handle);
  return names;
}

std::map<std::string, std::string> directory_files(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : directory_names(dir)) {
    files[name] = read_file(dir + "/" + name);
  }
  return files;
}

std::string make_temp_dir() {
  std::string pattern = kInstallationPrefix;
  // mkdtemp overwrites the trailing XXXXXX in place, so it works on a copy of the constant prefix.
  if (mkdtemp(&pattern[0]) == nullptr) return std::string();
  return pattern;
}

Installation::Installation(const char* prefix) {
  std::string pattern = prefix;
  // On failure root and the other paths stay empty, and the destructor's remove_tree("") then does
  // nothing.
  if (mkdtemp(&pattern[0]) == nullptr) return;
  root = pattern;
  registry = root + "/registry";
  install = root + "/install";
  maps = root + "/maps";
  mkdir(registry.c_str(), 0755);
  mkdir(install.c_str(), 0755);
  mkdir(maps.c_str(), 0755);
  write_file(registry + "/path2exe", install + "\n");
  // An empty extra gives the bare configuration naming only maps.
  configure("");
}

Installation::~Installation() { remove_tree(root); }

void Installation::configure(const std::string& extra, const std::string& configdir) const {
  write_file(install + "/KORVADEX.cfg",
             "configdir " + (configdir.empty() ? maps : configdir) + "\n" + extra);
}

std::string url_encode(const std::string& value) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size() * 3);
  // Using unsigned char keeps c >> 4 within 0..15 for bytes above 127; a space, 0x20, becomes
  // "%20", and 0xE9 becomes "%E9".
  for (const unsigned char c : value) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

}  // namespace test_files
