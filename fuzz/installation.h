// A private installation for the fuzz targets that read an installation:
// the temporary installation of the tests (tests/support/test_files.h:
// installation key, configuration file, map directory) under a fresh
// directory in /dev/shm when there is one, so that saves cost no disk,
// made once per process and removed when it exits.  Nothing a target does
// may reach outside it.
#ifndef KORVADEX_FUZZ_INSTALLATION_H_
#define KORVADEX_FUZZ_INSTALLATION_H_

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace fuzzinst {

struct Installation {
  std::string root;      // the temporary directory
  std::string config;    // the configuration file, KORVADEX.cfg
  std::string maps;      // the map directory, ending in "/"
  std::string body;      // a file for a posted body
};

// Creates the installation once per process, points KORVADEX_REGISTRY at
// it and clears the CGI variables; the configuration names the map
// directory and |config_extra| adds lines.  Aborts when it cannot.
const Installation& installation(const std::string& config_extra);

// The output the targets write their documents to (/dev/null), opened once
// per process; aborts when it cannot be opened.
std::FILE* output_sink();

// Removes every entry of the map directory.
void empty_map_directory(const Installation& inst);

// The names in directory |dir| (without "." and "..").
std::vector<std::string> directory_names(const std::string& dir);

// Writes |content| to |path| byte for byte; aborts on failure.
void write_file(const std::string& path, std::string_view content);

// The whole content of |path|; false when it cannot be read.
bool read_file(const std::string& path, std::string* content);

// Splits |input| at the first |marker|: |before| and |after| get the two
// sides.  Returns false (|before| the whole input) when there is none.
bool split_at(std::string_view input, std::string_view marker,
              std::string_view* before, std::string_view* after);

}  // namespace fuzzinst

#endif  // KORVADEX_FUZZ_INSTALLATION_H_
