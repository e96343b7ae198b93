#include "common/config.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "common/lines.h"
#include "common/str.h"

namespace config {

namespace {

// A first line beginning with this names the file to read instead.
constexpr std::string_view kRedirectMark = "> ";
// Lines beginning with this are comments.
constexpr char kCommentMark = '#';
// Setting keys with their blank.
constexpr std::string_view kPasswordsKey = "passwords ";
constexpr std::string_view kConfigdirKey = "configdir ";
constexpr std::string_view kCompanyHtmlKey = "company_html ";
constexpr std::string_view kPictureDirKey = "picture_dir ";
constexpr std::string_view kPictureUrlKey = "picture_url ";
constexpr std::string_view kViewerUrlKey = "viewer_url ";
constexpr std::string_view kHistoryKey = "history ";
constexpr std::string_view kWallKey = "wall ";
// The one value of "wall" that turns the wall presentation on.
constexpr std::string_view kWallOn = "on";
constexpr std::string_view kHistorySizeKey = "history_size ";
constexpr std::string_view kDeletedDaysKey = "history_deleted_days ";
constexpr std::string_view kWithoutLoginKey = "editor_without_login ";
// The one value that switches the editor's login off.
constexpr std::string_view kYes = "yes";
// Digits a whole-number setting may have: more is never a sound value.
constexpr size_t kMaxNumberDigits = 9;
constexpr std::string_view kStatedirKey = "statedir ";
constexpr std::string_view kStateKey = "state ";
constexpr std::string_view kShareKey = "share ";
// One redirection at most: the allowance starts at 2 and a file takes one.
constexpr int kRedirectAllowance = 2;

constexpr const char kKeyMissing[] = "Could not find %s in Registry\n";
constexpr const char kValueMissing[] = "Could not find %s %s in Registry\n";
constexpr const char kNoConfigFile[] =
    "Neither the system wide configuration file 'system.cfg'<br>\n"
    "nor the application specific configuration file '%s.cfg'<br>\n"
    " were found in directory %s. Exiting\n";
constexpr const char kConfigEmpty[] = "Config file %s empty. Exiting\n";
constexpr const char kNoConfigdir[] =
    "Config directory not specified in config file. Exiting\n";

bool path_exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

bool is_directory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Opens |path| for reading when it is a regular file: a directory, a device
// or a pipe named by a redirection would make the reader fail or never end.
std::FILE* open_regular_file(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  return std::fopen(path.c_str(), "r");
}

// The folder of the installation key: $KORVADEX_REGISTRY, else the default.
std::string installation_key_dir() {
  const char* dir = std::getenv(kRegistryVariable);
  return (dir && *dir) ? dir : kDefaultRegistryDir;
}

// Reads the installation directory from the installation key.  Returns kOk
// with |value| set, or kRegistryLookupFailed with the lookup's |message|.
frame::Error read_installation_key(std::string* value, std::string* message) {
  std::string key = installation_key_dir();
  if (!is_directory(key)) {
    *message = str::format(kKeyMissing, frame::kProductWord);
    return frame::kRegistryLookupFailed;
  }
  if (key.back() != kPathSeparator) key += kPathSeparator;
  std::string path = key + kInstallValueName;
  std::FILE* file = open_regular_file(path);
  if (file == nullptr) {
    *message = str::format(kValueMissing, frame::kProductWord, kInstallValueName);
    return frame::kRegistryLookupFailed;
  }
  lines::read_line(file, value);
  bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) {
    *message = str::format(kValueMissing, frame::kProductWord, kInstallValueName);
    return frame::kRegistryLookupFailed;
  }
  return frame::kOk;
}

// The store's accounting: values fill it from the front after its first
// byte, each with its terminator.
struct Store {
  size_t used = 1;
};

// Stores |value| into |setting| when it still fits the store.
void store_setting(Store* store, std::string_view value, std::string* setting) {
  size_t need = value.size() + 1;
  if (store->used + need > kStoreSize) return;
  store->used += need;
  *setting = std::string(value);
}

// A directory or address path as a setting holds it: with the separator
// last, so that names can be appended; an empty value stays empty.
std::string with_separator(std::string_view value) {
  std::string dir(value);
  if (!dir.empty() && dir.back() != kPathSeparator) dir += kPathSeparator;
  return dir;
}

// Takes the editor's own settings (picture folder, its address, the
// viewer's address) from |setting|; an empty value keeps the default.
void take_editor_setting(std::string_view setting, Store* store,
                         Settings* settings) {
  if (str::starts_with(setting, kPictureDirKey)) {
    std::string dir = with_separator(setting.substr(kPictureDirKey.size()));
    if (!dir.empty()) store_setting(store, dir, &settings->picture_dir);
  } else if (str::starts_with(setting, kPictureUrlKey)) {
    std::string url = with_separator(setting.substr(kPictureUrlKey.size()));
    if (!url.empty()) store_setting(store, url, &settings->picture_url);
  } else if (str::starts_with(setting, kViewerUrlKey)) {
    store_setting(store, setting.substr(kViewerUrlKey.size()),
                  &settings->viewer_url);
  }
}

// The whole number |text| when it is one from 0 to |max| (at most four
// digits), else -1.
int whole_number(std::string_view text, int max) {
  if (text.empty() || text.size() > 4) return -1;
  int n = 0;
  for (char c : text) {
    if (!str::is_digit(c)) return -1;
    n = n * 10 + (c - '0');
  }
  return n <= max ? n : -1;
}

// The number of versions "history N" asks for, or -1 when |text| is not a
// whole number from 0 to kMaxHistory.
int history_count(std::string_view text) { return whole_number(text, kMaxHistory); }

// Takes the viewer's state settings (state/store.h) from |setting|; false
// when it is none of them.
bool take_state_setting(std::string_view setting, Store* store,
                        Settings* settings) {
  if (str::starts_with(setting, kStatedirKey)) {
    store_setting(store, setting.substr(kStatedirKey.size()), &settings->statedir);
  } else if (str::starts_with(setting, kStateKey)) {
    store_setting(store, setting.substr(kStateKey.size()), &settings->state);
  } else if (str::starts_with(setting, kShareKey)) {
    // Like history: a value that is no whole number leaves the earlier one.
    const int seconds = whole_number(setting.substr(kShareKey.size()), kMaxShareSeconds);
    if (seconds >= 0) settings->share = seconds;
  } else {
    return false;
  }
  return true;
}

// The whole number |text| holds when it is one from 0 to |most|, else -1.
long long whole_number(std::string_view text, long long most) {
  if (text.empty() || text.size() > kMaxNumberDigits) return -1;
  long long n = 0;
  for (char c : text) {
    if (!str::is_digit(c)) return -1;
    n = n * 10 + (c - '0');
  }
  return n <= most ? n : -1;
}

// Takes the history's bounds and the login switch from |setting|; a value
// out of range keeps the default.
void take_history_setting(std::string_view setting, Settings* settings) {
  if (str::starts_with(setting, kHistorySizeKey)) {
    const long long mb =
        whole_number(setting.substr(kHistorySizeKey.size()), kMaxHistoryMegabytes);
    if (mb > 0) settings->history_megabytes = mb;
  } else if (str::starts_with(setting, kDeletedDaysKey)) {
    const long long days =
        whole_number(setting.substr(kDeletedDaysKey.size()), kMaxDeletedDays);
    if (days >= 0) settings->deleted_days = static_cast<int>(days);
  } else if (str::starts_with(setting, kWithoutLoginKey)) {
    settings->without_login = setting.substr(kWithoutLoginKey.size()) == kYes;
  }
}

// Takes one setting line (newline removed) into |settings|.
void take_setting_line(const std::string& line, Store* store,
                       Settings* settings) {
  std::string_view setting(line);
  if (str::starts_with(setting, kPasswordsKey)) {
    store_setting(store, setting.substr(kPasswordsKey.size()),
                  &settings->passwords);
  } else if (str::starts_with(setting, kConfigdirKey)) {
    // An empty value stays empty, so it is reported as not specified rather
    // than turning into the root directory.
    store_setting(store, with_separator(setting.substr(kConfigdirKey.size())),
                  &settings->configdir);
  } else if (str::starts_with(setting, kCompanyHtmlKey)) {
    store_setting(store, setting.substr(kCompanyHtmlKey.size()),
                  &settings->company_html);
  } else if (str::starts_with(setting, kHistoryKey)) {
    const int count = history_count(setting.substr(kHistoryKey.size()));
    if (count >= 0) settings->history = count;
  } else if (str::starts_with(setting, kWallKey)) {
    settings->wall = setting.substr(kWallKey.size()) == kWallOn;
  } else if (str::starts_with(setting, kHistorySizeKey) ||
             str::starts_with(setting, kDeletedDaysKey) ||
             str::starts_with(setting, kWithoutLoginKey)) {
    take_history_setting(setting, settings);
  } else if (!take_state_setting(setting, store, settings)) {
    take_editor_setting(setting, store, settings);
  }
}

}  // namespace

frame::Error read_configuration(Settings* settings, std::string* message) {
  message->clear();
  std::string install_dir;
  frame::Error code = read_installation_key(&install_dir, message);
  if (code != frame::kOk) return code;

  *settings = Settings();
  Store store;
  if (!install_dir.empty() && install_dir.back() != kPathSeparator)
    install_dir += kPathSeparator;

  std::string candidate = install_dir + kSystemFileName;
  if (!path_exists(candidate)) candidate = install_dir + kApplicationFileName;

  int allowance = kRedirectAllowance;
  std::string line;
  for (;;) {
    if (!path_exists(candidate)) {
      *message = str::format(kNoConfigFile, frame::kProductWord,
                              install_dir.c_str());
      return frame::kNotInRegistry;
    }
    std::FILE* file = open_regular_file(candidate);
    if (file == nullptr) {
      // The path as the file system saw it: up to a NUL byte.
      *message = frame::could_not_open(candidate.c_str());
      return frame::kNotInRegistry;
    }
    --allowance;
    if (lines::read_piece(file, &line) == 0) {
      std::fclose(file);
      *message = str::format(kConfigEmpty, candidate.c_str());
      return frame::kNotInRegistry;
    }
    if (str::starts_with(line, kRedirectMark) && allowance != 0) {
      std::fclose(file);
      lines::trim_newline(&line);
      candidate = line.substr(kRedirectMark.size());
      continue;
    }
    do {
      if (lines::trim_newline(&line) == 0 || line[0] == kCommentMark) continue;
      take_setting_line(line, &store, settings);
    } while (lines::read_piece(file, &line) != 0);
    std::fclose(file);
    break;
  }
  if (settings->configdir.empty()) {
    *message = kNoConfigdir;
    return frame::kNotInRegistry;
  }
  return frame::kOk;
}

std::string installation_key_hint() {
  std::string key = installation_key_dir();
  if (key.back() != kPathSeparator) key += kPathSeparator;
  return "create " + key + kInstallValueName +
         " holding the installation directory on its first line";
}

}  // namespace config
