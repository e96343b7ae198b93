// How both programs draw a page's elements and footer: one table of the
// element types' fixed pieces, the element block's opening, and the footer's
// shared pieces.  The viewer draws live elements, the editor the same
// elements statically; the table holds both columns side by side so that a
// change to one type's drawing is made in one place.
#ifndef KORVADEX_MAPFILE_DRAWING_H_
#define KORVADEX_MAPFILE_DRAWING_H_

#include <string>

#include "mapfile/map_file.h"

namespace drawing {

// The fixed pieces of an element block: before the name, before the text
// and after the text.
struct Pieces {
  const char* prefix;
  const char* middle;
  const char* suffix;
};

// How one element type is drawn.
struct TypeDrawing {
  bool image;        // a picture with width and height attributes
  bool name_as_alt;  // the element's name is its picture's alt text
  bool full_style;   // all six style rows; otherwise only top and left
  Pieces viewer;     // the viewer's live drawing
  Pieces editor;     // the editor's static drawing
};

// The drawing of each element type, by type code.
extern const TypeDrawing kTypeDrawings[mapfile::kElementTypeCount];

// The footer's logo image, below the installation's picture address
// (picture_url).
constexpr const char kFootLogoPicture[] = "valid-html401.jpg";
// The HTML validation service the footer's logo links to; it checks the
// page that refers to it.
constexpr const char kValidatorAddress[] =
    "http://validator.w3.org/check/referer";
// The footer line's block, with the footer's name.
constexpr const char kFooterFormat[] =
    "<div id=\"footer\" style=\"position:absolute;top:520px;left:10px\">"
    "%s</div>\n";
// The logo block's opening, before its link.
constexpr const char kFootLogoOpen[] =
    "<div id=\"footlogo\" style=\"position:absolute;top:530px;left:520px\">";
// The logo block's end, after the image's address.
constexpr const char kFootLogoEnd[] =
    "alt=\"Valid HTML 4.01!\" height=\"31px\" width=\"88px\"></a></div>\n";
// The version block, with the program's version text.
constexpr const char kFootEndFormat[] =
    "<div id=\"footend\" style=\"position:absolute;top:560px;left:10px\">"
    "<HR>Version %s</div>\n";

// The opening of element block number |number| with the style rows its
// type uses: "<div id="xN" style="position:absolute;top:..px..">" and a
// newline.  Empty style fields are left out.
std::string block_open(const mapfile::Element& element, int number);

// The width and height attributes of a picture, each only when its field
// reads as a number above 0: `width="<value>px" height="<value>px" `.
std::string size_attributes(const mapfile::Element& element);

}  // namespace drawing

#endif  // KORVADEX_MAPFILE_DRAWING_H_
