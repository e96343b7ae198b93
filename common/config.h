// The installation lookup and the configuration file reader shared by both
// programs.
#ifndef KORVADEX_COMMON_CONFIG_H_
#define KORVADEX_COMMON_CONFIG_H_

#include <string>

#include "common/frame.h"

namespace config {

// The installation key: a directory named by $KORVADEX_REGISTRY, else this.
constexpr const char kDefaultRegistryDir[] = "/etc/korvadex";
// The variable that selects another installation key.
constexpr const char kRegistryVariable[] = "KORVADEX_REGISTRY";
// The value of the installation key that names the installation directory.
constexpr const char kInstallValueName[] = "path2exe";
// The system-wide configuration file, read in preference to the next one.
constexpr const char kSystemFileName[] = "system.cfg";
// The application's own configuration file.
constexpr const char kApplicationFileName[] = "KORVADEX.cfg";
// The path separator appended to directories.
constexpr char kPathSeparator = '/';
// All stored values with their terminators share a store of this size; a
// setting that no longer fits is ignored and the earlier values stand.
constexpr size_t kStoreSize = 1024;

// Where the pictures the editor offers live when picture_dir is not set:
// the shipped pictures of an installation under /usr.
constexpr const char kDefaultPictureDir[] = "/usr/share/korvadex/images/";
// The address path the web server serves that folder under when
// picture_url is not set (the Apache configuration's "/images/" alias).
constexpr const char kDefaultPictureUrl[] = "/images/";

// Versions of each map the editor keeps in its history when the
// configuration does not say: a working week of saves, a few kilobytes each.
constexpr int kDefaultHistory = 20;
// The most versions a map keeps; more would make the history list unusable
// and the directory slow to prune.
constexpr int kMaxHistory = 1000;

// The history's total size per map directory when the configuration does
// not say, in megabytes: thousands of versions of ordinary maps, yet a
// bound on what saves of huge maps can fill the disk with.
constexpr long long kDefaultHistoryMegabytes = 100;
// The largest size "history_size" takes (a terabyte); more is a typing slip.
constexpr long long kMaxHistoryMegabytes = 1000000;
// Days the versions of a deleted map are kept when the configuration does
// not say: a month to notice the deletion and restore the map.
constexpr int kDefaultDeletedDays = 30;
// The longest "history_deleted_days" takes (ten years).
constexpr int kMaxDeletedDays = 3650;

// The settings; each text is empty when its key is absent, but for the
// picture folder and its address, which have defaults.
struct Settings {
  std::string configdir;     // map directory, ends in "/" after success
  std::string company_html;  // footer HTML in place of the default footer
  std::string passwords;     // stored only
  std::string picture_dir = kDefaultPictureDir;  // pictures the editor offers
  std::string picture_url = kDefaultPictureUrl;  // their address path, "/" last
  std::string viewer_url;    // the viewer's address for the editor's live
                             // canvas; empty: beside the editor's own
  // "history N": versions of each map kept before a save, a restore or a
  // delete replaces it; 0 turns the history off.  A value that is not a
  // whole number from 0 to kMaxHistory leaves the default.
  int history = kDefaultHistory;
  // "wall on": the viewer writes its wall presentation (viewer/wall.h)
  // instead of the classic pages; any other value, or none, leaves it off.
  bool wall = false;
  // "history_size N": the most megabytes all versions of the map directory
  // take together; the oldest go first, never the newest of a map.
  long long history_megabytes = kDefaultHistoryMegabytes;
  // "history_deleted_days N": days the versions of a deleted map stay
  // before a save in the directory removes them (0: at the next save).
  int deleted_days = kDefaultDeletedDays;
  // "editor_without_login yes": the editor acts for requests the web
  // server let through without a login.  Only for an installation that
  // deliberately runs so (behind its own gate); off when absent.
  bool without_login = false;
  // The state store shared by the viewer's processes (state/store.h):
  // "statedir DIR" (SQLite) or "state redis://HOST:PORT/DB" / "state
  // unix:/PATH"; both empty: no store, every answer asked live.
  std::string statedir;
  std::string state;
  // "share SECONDS": one answer per question serves every view for this
  // long; 0 or absent is off; a value that is no whole number up to
  // kMaxShareSeconds leaves the earlier one.
  int share = 0;
};

// The longest sharing window: an hour-old answer shows no live state.
constexpr int kMaxShareSeconds = 3600;

// Finds the installation directory, reads the configuration file and fills
// |settings|.  Returns kOk, kNotInRegistry (configuration files) or
// kRegistryLookupFailed (installation key); on a failure |message| gets the
// text the request writes before its error page.  Writes nothing itself.
frame::Error read_configuration(Settings* settings, std::string* message);

// What an administrator does about a missing installation key, naming the
// file of this process's key: "create /etc/korvadex/path2exe holding the
// installation directory on its first line".  The classic message does not
// say it, so the programs add it where no page shows it (the error log,
// the check's line).
std::string installation_key_hint();

}  // namespace config

#endif  // KORVADEX_COMMON_CONFIG_H_
