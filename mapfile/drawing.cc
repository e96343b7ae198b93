#include "mapfile/drawing.h"

#include <iterator>
#include <string_view>

namespace drawing {

const TypeDrawing kTypeDrawings[mapfile::kElementTypeCount] = {
    // Text
    {false, false, true, {"", "", ""}, {"", "", ""}},
    // Image
    {true, true, true,
     {"<img border=\"0\" alt=\"", "src=\"", "\"></td></tr></table>"},
     {"<img border=\"0\" alt=\"", "src=\"", "\">"}},
    // Text link
    {false, false, true, {"\">", "", "</a>"}, {"", "<u>", "</u>"}},
    // Image link
    {true, true, true,
     {"\"><img border=\"0\" alt=\"", "src=\"", "\"></a></td></tr></table>"},
     {"<img border=\"0\" alt=\"", "src=\"", "\">"}},
    // Button
    {false, false, false,
     {"\"><input type=\"submit\" ", "value=\"", "\" onClick=\"location.href='"},
     {"\"><input type=\"button\" ", "value=\"", "\"></form>"}},
    // SNMP Test
    {false, true, false,
     {"\"><img border=\"0\" alt=\"", "src=\"", "\"></a>"},
     {"<img border=\"0\" alt=\"", "src=\"", "\">"}},
    // SNMP Tests Summary
    {false, true, false,
     {"\"><img border=\"0\" alt=\"", "src=\"", "\"></a>"},
     {"<img border=\"0\" alt=\"", "src=\"", "\">"}},
    // SNMP Value
    {false, false, true, {"\">", "", "</a>"}, {"", "", ""}},
};

namespace {

// The opening of every element block, around its number.
constexpr std::string_view kBlockIdOpen = "<div id=\"x";
constexpr std::string_view kBlockStyleOpen = "\" style=\"position:absolute";
// The end of the block's opening tag.
constexpr const char kBlockOpenEnd[] = "\">\n";

// The style rows of an element block, in the order they are written.
struct StyleRow {
  const char* property;
  const char* unit;
  std::string mapfile::Element::*field;
};

constexpr StyleRow kStyleRows[] = {
    {";top:", "px", &mapfile::Element::top},
    {";left:", "px", &mapfile::Element::left},
    {";width:", "px", &mapfile::Element::width},
    {";height:", "px", &mapfile::Element::height},
    {";color:", "", &mapfile::Element::color},
    {";background:", "", &mapfile::Element::background},
};
// Elements without the full style use only the first rows: top and left.
constexpr int kPositionStyleRows = 2;

// `attribute="<value>px" ` when |value| reads as a number above 0.
std::string size_attribute(const char* attribute, const std::string& value) {
  if (value.empty() || mapfile::parse_decimal(value) <= 0) return "";
  return std::string(attribute) + "=\"" + value + "px\" ";
}

}  // namespace

std::string block_open(const mapfile::Element& element, int number) {
  std::string out;
  out.reserve(kBlockIdOpen.size() + kBlockStyleOpen.size() + 64);
  out.append(kBlockIdOpen).append(std::to_string(number)).append(kBlockStyleOpen);
  const bool full = kTypeDrawings[element.type_code].full_style;
  const int rows = full ? static_cast<int>(std::size(kStyleRows))
                        : kPositionStyleRows;
  for (int row = 0; row < rows; ++row) {
    const std::string& value = element.*kStyleRows[row].field;
    if (value.empty()) continue;
    out.append(kStyleRows[row].property).append(value).append(kStyleRows[row].unit);
  }
  return out + kBlockOpenEnd;
}

std::string size_attributes(const mapfile::Element& element) {
  return size_attribute("width", element.width) +
         size_attribute("height", element.height);
}

}  // namespace drawing
