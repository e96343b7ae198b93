// The installation lookup and the configuration file reader shared by both
// programs.
#ifndef KORVADEX_COMMON_CONFIGURATION_H_
#define KORVADEX_COMMON_CONFIGURATION_H_

#include <string>

#include "common/response.h"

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

// The settings; each is empty when its key is absent, but for the picture
// folder and its address, which have defaults.
struct Settings {
  std::string configdir;     // map directory, ends in "/" after success
  std::string company_html;  // footer HTML in place of the default footer
  std::string passwords;     // stored only
  std::string picture_dir = kDefaultPictureDir;  // pictures the editor offers
  std::string picture_url = kDefaultPictureUrl;  // their address path, "/" last
  std::string viewer_url;    // the viewer's address for the editor's live
                             // canvas; empty: beside the editor's own
};

// Finds the installation directory, reads the configuration file and fills
// |settings|.  Returns kOk, kNotInRegistry (configuration files) or
// kRegistryLookupFailed (installation key); on a failure |message| gets the
// text the request writes before its error page.  Writes nothing itself.
frame::Error read_configuration(Settings* settings, std::string* message);

}  // namespace config

#endif  // KORVADEX_COMMON_CONFIGURATION_H_
