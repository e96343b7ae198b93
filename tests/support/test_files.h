// Files of the tests: reading and writing whole files, listing and removing
// directories, and the one temporary installation of the tests and the fuzz
// targets (installation key, installation directory with its configuration
// file, map directory) that removes itself.
#ifndef KORVADEX_TESTS_SUPPORT_TEST_FILES_H_
#define KORVADEX_TESTS_SUPPORT_TEST_FILES_H_

#include <map>
#include <string>
#include <vector>

namespace test_files {

// Whole content of |path|; empty when unreadable.
std::string read_file(const std::string& path);

// Writes |content| to |path| byte for byte; false on error.
bool write_file(const std::string& path, const std::string& content);

// Removes the file |path|, or the directory and everything below it
// (never "" or "/").
void remove_tree(const std::string& path);

// The names in directory |dir| (without "." and "..").
std::vector<std::string> directory_names(const std::string& dir);

// The files of directory |dir| by name, with their contents.
std::map<std::string, std::string> directory_files(const std::string& dir);

// Creates a fresh directory /tmp/korvadex-test-XXXXXX; returns its path
// (empty on error).
std::string make_temp_dir();

// Where the temporary installations of the tests are made.
constexpr const char kInstallationPrefix[] = "/tmp/korvadex-test-XXXXXX";

// A temporary installation under a new directory; removed by its destructor.
struct Installation {
  std::string root;      // everything lives below it; empty when not made
  std::string registry;  // the installation key, holding path2exe
  std::string install;   // the installation directory, holding KORVADEX.cfg
  std::string maps;      // the map directory, without a final "/"
  // Makes the tree under mkdtemp(|prefix|) ("/tmp/name-XXXXXX"), with
  // KORVADEX.cfg naming the map directory.
  explicit Installation(const char* prefix = kInstallationPrefix);
  ~Installation();
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;
  // Rewrites KORVADEX.cfg: "configdir <maps>" (or |configdir|), then |extra|.
  void configure(const std::string& extra, const std::string& configdir = "") const;
};

// Percent-encodes every byte but ASCII letters and digits, as a browser
// would encode a form value.
std::string url_encode(const std::string& value);

}  // namespace test_files

#endif  // KORVADEX_TESTS_SUPPORT_TEST_FILES_H_
