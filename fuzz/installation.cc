#include "installation.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace fuzzinst {

namespace {

// Removes |path| and everything below it.
void remove_tree(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    for (const std::string& name : directory_names(path)) {
      remove_tree(path + "/" + name);
    }
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

Installation* g_installation = nullptr;

void remove_installation() {
  if (g_installation != nullptr) remove_tree(g_installation->root);
}

}  // namespace

const Installation& installation(const std::string& config_extra) {
  if (g_installation != nullptr) return *g_installation;
  struct stat st;
  std::string pattern = stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) &&
                                access("/dev/shm", W_OK) == 0
                            ? "/dev/shm/korvadex-fuzz-XXXXXX"
                            : "/tmp/korvadex-fuzz-XXXXXX";
  if (mkdtemp(&pattern[0]) == nullptr) std::abort();
  g_installation = new Installation;
  Installation& inst = *g_installation;
  inst.root = pattern;
  inst.maps = inst.root + "/maps/";
  inst.body = inst.root + "/body";
  const std::string registry = inst.root + "/registry";
  if (mkdir(registry.c_str(), 0700) != 0 || mkdir(inst.maps.c_str(), 0700) != 0) {
    std::abort();
  }
  write_file(registry + "/path2exe", inst.root + "\n");
  write_file(inst.root + "/KORVADEX.cfg", "configdir " + inst.maps + "\n" + config_extra);
  write_file(inst.body, "");
  setenv("KORVADEX_REGISTRY", registry.c_str(), 1);
  // Words come from the arguments, and no CGI variable steers the run.
  unsetenv("QUERY_STRING");
  unsetenv("CONTENT_LENGTH");
  unsetenv("SCRIPT_NAME");
  std::atexit(remove_installation);
  return inst;
}

void empty_map_directory(const Installation& inst) {
  for (const std::string& name : directory_names(inst.maps)) {
    remove_tree(inst.maps + name);
  }
}

std::vector<std::string> directory_names(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return names;
  while (struct dirent* entry = readdir(d)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  return names;
}

void write_file(const std::string& path, std::string_view content) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (!content.empty() &&
      std::fwrite(content.data(), 1, content.size(), f) != content.size()) {
    std::abort();
  }
  if (std::fclose(f) != 0) std::abort();
}

bool read_file(const std::string& path, std::string* content) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  content->clear();
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) content->append(buffer, n);
  std::fclose(f);
  return true;
}

bool split_at(std::string_view input, std::string_view marker,
              std::string_view* before, std::string_view* after) {
  const size_t at = input.find(marker);
  if (at == std::string_view::npos) {
    *before = input;
    *after = std::string_view();
    return false;
  }
  *before = input.substr(0, at);
  *after = input.substr(at + marker.size());
  return true;
}

}  // namespace fuzzinst
