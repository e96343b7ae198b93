/*
 * Builds one temporary installation for the whole process and gives the fuzz targets small file
 * helpers. The first installation() call makes the tree, writes its configuration, fills the
 * paths, sets the registry variable and clears the CGI variables; later calls return that same
 * object. The tree is deleted at process exit. output_sink opens /dev/null once. write_file aborts
 * on any failure, while read_file reports failure by returning false.
 */
#include "installation.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "test_files.h"

namespace fuzzinst {

namespace {

// Where the installation is made: in memory when /dev/shm can be written.
constexpr const char kShmDir[] = "/dev/shm";
constexpr const char kShmPrefix[] = "/dev/shm/korvadex-fuzz-XXXXXX";
constexpr const char kTmpPrefix[] = "/tmp/korvadex-fuzz-XXXXXX";

// The one installation of this process, removed at exit by its destructor.
test_files::Installation* g_tree = nullptr;
Installation* g_installation = nullptr;

void remove_installation() { delete g_tree; }

}  // namespace

const Installation& installation(const std::string& config_extra) {
  // Later calls return the first installation, so a different config_extra given on a later call
  // is ignored.
  if (g_installation != nullptr) return *g_installation;
  struct stat st;
  // /dev/shm is used only when it exists, is a directory and can be written; otherwise the tree
  // goes under /tmp.
  const bool shm = stat(kShmDir, &st) == 0 && S_ISDIR(st.st_mode) && access(kShmDir, W_OK) == 0;
  g_tree = new test_files::Installation(shm ? kShmPrefix : kTmpPrefix);
  if (g_tree->root.empty()) std::abort();
  // Registered only after the tree exists, so the exit handler always has a tree to delete.
  std::atexit(remove_installation);
  g_tree->configure(config_extra);
  g_installation = new Installation;
  Installation& inst = *g_installation;
  inst.root = g_tree->root;
  inst.config = g_tree->install + "/KORVADEX.cfg";
  inst.maps = g_tree->maps + "/";
  inst.body = inst.root + "/body";
  write_file(inst.body, "");
  setenv("KORVADEX_REGISTRY", g_tree->registry.c_str(), 1);
  // Words come from the arguments, and no CGI variable steers the run.
  unsetenv("QUERY_STRING");
  unsetenv("CONTENT_LENGTH");
  unsetenv("SCRIPT_NAME");
  return inst;
}

std::FILE* output_sink() {
  // Opened on the first call only; if that open fails, the pointer stays null and every call
  // aborts.
  static std::FILE* sink = std::fopen("/dev/null", "w");
  if (sink == nullptr) std::abort();
  return sink;
}

void empty_map_directory(const Installation& inst) {
  for (const std::string& name : directory_names(inst.maps)) {
    test_files::remove_tree(inst.maps + name);
  }
}

std::vector<std::string> directory_names(const std::string& dir) {
  return test_files::directory_names(dir);
}

void write_file(const std::string& path, std::string_view content) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  // Empty content skips the write but still creates or truncates the file; write errors that are
  // buffered can show up at fclose, so its result is checked too.
  if (!content.empty() &&
      std::fwrite(content.data(), 1, content.size(), f) != content.size()) {
    std::abort();
  }
  if (std::fclose(f) != 0) std::abort();
}

bool read_file(const std::string& path, std::string* content) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  // On failure |content| is left as it was, because it is cleared only after the open succeeds.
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
  // Only the first marker splits the input: "a\n--page--\nb\n--page--\n" gives "a" and
  // "b\n--page--\n".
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
