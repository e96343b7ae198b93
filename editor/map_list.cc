/*
 * Finds the map files of a directory and writes them as links that open each one in the editor.
 * map_names reads the directory, keeps the names that pass its checks, sorts them and cuts the
 * list to kMaxListed. write_map_list calls it and writes one link per name, escaped for the
 * attribute and the text.
 */
#include "editor/map_list.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "common/html.h"
#include "common/frame.h"
#include "editor/intake.h"
#include "mapfile/map_file.h"

namespace map_list {

std::vector<std::string> map_names(const std::string& configdir) {
  std::vector<std::string> names;
  DIR* listing = opendir(configdir.c_str());
  if (listing == nullptr) return names;
  const std::string extension = mapfile::kMapExtension;
  while (struct dirent* entry = readdir(listing)) {
    const std::string file = entry->d_name;
    // A file name no longer than the extension is skipped because it would leave an empty map
    // name; dot files are skipped too.
    if (file.size() <= extension.size() || file[0] == '.' ||
        file.compare(file.size() - extension.size(), extension.size(), extension) != 0) {
      continue;
    }
    const std::string name = file.substr(0, file.size() - extension.size());
    struct stat st;
    // The path is configdir and the file name joined with no separator added, so configdir must
    // already end in one.
    if (!mapfile::is_safe_map_name(name) || stat((configdir + file).c_str(), &st) != 0 ||
        !S_ISREG(st.st_mode)) {
      continue;
    }
    names.push_back(name);
  }
  closedir(listing);
  // Sorting comes before the cut, so the names kept are the first in byte order, not the first
  // that readdir returned.
  std::sort(names.begin(), names.end());
  if (names.size() > kMaxListed) names.resize(kMaxListed);
  return names;
}

void write_map_list(const std::string& configdir) {
  const std::vector<std::string> names = map_names(configdir);
  if (names.empty()) return;
  frame::writef("<h3>%s</h3>\n<ul id=\"maplist\">\n", kMapListHeading);
  for (const std::string& name : names) {
    frame::write("<li><a href=\"");
    html::write_attribute(intake::script_name());
    frame::write("?");
    html::write_attribute(html::query_word(name));
    frame::write("\">");
    frame::write(html::escape_text(name));
    frame::write("</a></li>\n");
  }
  frame::write("</ul>\n");
}

}  // namespace map_list
