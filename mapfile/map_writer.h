// The crash-safe map writer: a map is written whole into a temporary file
// beside the target, flushed to disk and renamed over it, so a reader sees
// the old map or the new one, never a part.
#ifndef KORVADEX_MAPFILE_MAP_WRITER_H_
#define KORVADEX_MAPFILE_MAP_WRITER_H_

#include <string>
#include <vector>

#include "common/frame.h"

namespace mapfile {

// The line end the writer puts after every line.
constexpr const char kLineEnd[] = "\r\n";

// Writes |lines| to |path| as a map file, each line followed by CR LF, up to
// and including the second empty line, then the lines of |tail| the same
// way: the lines the file held after its page section's end, which the
// editor keeps as they stood.  The map is written to a temporary
// file in the same directory, flushed to disk and renamed over |path|, so
// the old map stays whole if anything fails; temporary files that killed
// saves of the same map left behind are removed once they are old.  A file
// without any write permission (made read-only on purpose) is not replaced.
// Returns kOk, or kCouldNotOpenFile when the file cannot be written (|path|
// is then untouched).
frame::Error write_map_image(const std::string& path,
                             const std::vector<std::string>& lines,
                             const std::vector<std::string>& tail = {});

// The text write_map_image() writes for |lines| and |tail|.
std::string map_image_text(const std::vector<std::string>& lines,
                           const std::vector<std::string>& tail = {});

// Writes |content| byte for byte over |path| the same crash-safe way as
// write_map_image() (a restored version goes back exactly as it was kept).
frame::Error write_file_bytes(const std::string& path,
                              const std::string& content);

}  // namespace mapfile

#endif  // KORVADEX_MAPFILE_MAP_WRITER_H_
