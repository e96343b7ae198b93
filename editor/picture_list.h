// The pictures the editor offers in its picture fields: the listing of the
// installation's picture folder that the editor page's script asks for with
// a request of its own, answered as a small JSON document.  Only that one
// folder is read, never a folder below it or a link out of it, and only
// picture files are named.
#ifndef KORVADEX_EDITOR_PICTURE_LIST_H_
#define KORVADEX_EDITOR_PICTURE_LIST_H_

#include <string>
#include <string_view>
#include <vector>

#include "common/frame.h"

namespace picture_list {

// The query of the listing request; it holds "=", so a web server passes
// the editor no words and no map name can be mistaken for it.
constexpr std::string_view kListQuery = "list=pictures";
// Most pictures listed: the picker shows them all as thumbnails, and a
// folder of more is no list an operator can pick from (nor a response of
// any size).
constexpr size_t kMaxPictures = 1000;
// The file name endings (compared in lower case) of pictures a browser
// shows.
constexpr std::string_view kPictureEndings[] = {".png", ".gif", ".jpg", ".jpeg",
                                                ".svg", ".webp", ".bmp", ".ico"};
// Bytes a listed name may not hold: a comma ends a field of the map file
// (the pass and fail pictures of a test, a summary's pair), and the others
// would change the meaning of the address or of the page text the name is
// written into.
constexpr std::string_view kRefusedNameBytes = ",\"'<>\\#?%&";
// The header lines of the listing's response.
constexpr const char kResponseHeader[] =
    "Content-type: application/json; charset=utf-8\n"
    "Cache-Control: no-store\n\n";

// True when the query string |query| asks for the listing.
bool wanted(const char* query);

// True when |name| is a file name the listing offers: a picture ending, no
// leading ".", no control byte and none of kRefusedNameBytes.
bool is_picture_name(std::string_view name);

// Reads folder |dir| into |names|: the regular files (not links, not
// folders) whose names is_picture_name() takes, sorted, the first
// kMaxPictures of them; |cut| says whether there were more.  Returns kOk,
// or kCouldNotOpenFile when the folder cannot be read (|names| then empty).
frame::Error list_folder(const std::string& dir, std::vector<std::string>* names, bool* cut);

// The listing as JSON: {"url":..., "pictures":[...], "cut":..., "error":...},
// the folder's address path |url|, the |names|, whether the folder holds
// more (|cut|), and |error| ("" for none).
std::string listing_json(std::string_view url, const std::vector<std::string>& names, bool cut,
                         std::string_view error);

// |text| as a JSON string with its quotes; "<" and ">" escaped too, so no
// text can end a script element the document is put into.
std::string json_string(std::string_view text);

}  // namespace picture_list

#endif  // KORVADEX_EDITOR_PICTURE_LIST_H_
