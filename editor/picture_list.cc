/*
 * Builds the JSON listing of the picture folder that the editor page's script requests.
 * list_folder() takes each directory entry whose name passes is_picture_name(), then keeps it only
 * if it is a regular file. The kept names are sorted and capped at kMaxPictures, and the cut flag
 * records whether any were dropped. listing_json() then writes the folder's address, the names,
 * that flag and an error text, each passed through json_string().
 */
#include "editor/picture_list.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

namespace picture_list {

namespace {

// The lower-case ASCII form of |c|.
char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool ends_with_picture_ending(std::string_view name) {
  for (std::string_view ending : kPictureEndings) {
    // A name no longer than the ending is skipped, so ".png" alone never counts. "a.PNG" matches,
    // because its tail is lower-cased before the compare.
    if (name.size() <= ending.size()) continue;
    std::string_view tail = name.substr(name.size() - ending.size());
    bool same = true;
    for (size_t i = 0; i < ending.size() && same; ++i) same = lower(tail[i]) == ending[i];
    if (same) return true;
  }
  return false;
}

}  // namespace

// The pointer becomes a string_view here, so the text is compared, not the address.
bool wanted(const char* query) { return query != nullptr && query == kListQuery; }

bool is_picture_name(std::string_view name) {
  if (name.empty() || name[0] == '.') return false;
  for (char c : name) {
    const unsigned char byte = static_cast<unsigned char>(c);
    // Bytes below 0x20 and DEL (0x7f) are refused.
    if (byte < 0x20 || byte == 0x7f) return false;
    if (kRefusedNameBytes.find(c) != std::string_view::npos) return false;
  }
  return ends_with_picture_ending(name);
}

frame::Error list_folder(const std::string& dir, std::vector<std::string>* names, bool* cut) {
  names->clear();
  *cut = false;
  DIR* folder = opendir(dir.c_str());
  if (folder == nullptr) return frame::kCouldNotOpenFile;
  const int fd = dirfd(folder);
  while (const dirent* entry = readdir(folder)) {
    const std::string_view name(entry->d_name);
    if (!is_picture_name(name)) continue;
    // Taken relative to the folder itself and without following a link,
    // so a link never leads out of it.
    struct stat st;
    if (fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode)) continue;
    names->emplace_back(name);
  }
  closedir(folder);
  // Sorting before the cut makes the kept names the first kMaxPictures in byte order, whatever
  // order readdir() gave.
  std::sort(names->begin(), names->end());
  *cut = names->size() > kMaxPictures;
  if (*cut) names->resize(kMaxPictures);
  return frame::kOk;
}

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '<': out += "\\u003c"; break;
      case '>': out += "\\u003e"; break;
      default:
        if (byte < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  out += "\"";
  return out;
}

std::string listing_json(std::string_view url, const std::vector<std::string>& names, bool cut,
                         std::string_view error) {
  std::string out = "{\"url\":" + json_string(url) + ",\"pictures\":[";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ",";
    out += json_string(names[i]);
  }
  out += std::string("],\"cut\":") + (cut ? "true" : "false");
  out += ",\"error\":" + json_string(error) + "}\n";
  return out;
}

}  // namespace picture_list
