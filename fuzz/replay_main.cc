// Replays fuzz inputs without libFuzzer: every file named on the command
// line, or found in a directory named there, goes once through the target.
// The test command runs this under the sanitizers over the kept corpus and
// every crash input ever found.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

static bool read_file(const std::string& path, std::vector<uint8_t>* data) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  data->clear();
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
    data->insert(data->end(), buffer, buffer + n);
  std::fclose(f);
  return true;
}

static int replay(const std::string& path, int* count) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return 0;  // an absent folder is empty
  if (S_ISDIR(st.st_mode)) {
    DIR* dir = opendir(path.c_str());
    if (!dir) return 1;
    int failures = 0;
    while (struct dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name == "." || name == ".." || name[0] == '.') continue;
      failures += replay(path + "/" + name, count);
    }
    closedir(dir);
    return failures;
  }
  std::vector<uint8_t> data;
  if (!read_file(path, &data)) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return 1;
  }
  LLVMFuzzerTestOneInput(data.data(), data.size());
  ++*count;
  return 0;
}

int main(int argc, char** argv) {
  int count = 0, failures = 0;
  for (int i = 1; i < argc; ++i) failures += replay(argv[i], &count);
  std::fprintf(stderr, "replayed %d inputs\n", count);
  return failures == 0 && count > 0 ? 0 : 1;
}
