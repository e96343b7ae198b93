// Files of the tests: reading and writing whole files, removing a tree, and
// a temporary installation (installation key, installation directory with
// its configuration file, map directory) that removes itself.
#ifndef KORVADEX_TESTS_SUPPORT_TEST_FILES_H_
#define KORVADEX_TESTS_SUPPORT_TEST_FILES_H_

#include <string>

namespace test_files {

// Whole content of |path|; empty when unreadable.
std::string read_file(const std::string& path);

// Writes |content| to |path| byte for byte; false on error.
bool write_file(const std::string& path, const std::string& content);

// Removes |path| and everything below it (never "" or "/").
void remove_tree(const std::string& path);

// A temporary installation under a new directory; removed by its destructor.
struct Installation {
  std::string root;      // everything lives below it; empty when not made
  std::string registry;  // the installation key, holding path2exe
  std::string install;   // the installation directory, holding KORVADEX.cfg
  std::string maps;      // the map directory, without a final "/"
  // Makes the tree under mkdtemp(|prefix|) ("/tmp/name-XXXXXX"), with
  // KORVADEX.cfg naming the map directory.
  explicit Installation(const char* prefix);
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
