// The viewer's page rendering.  Every field of the map file is written as it
// stands, byte for byte, without escaping.
#include "viewer/render.h"

#include <string_view>

#include "common/cgi_frame.h"

namespace render {

namespace {

// The three fixed pieces of each element type, in type code order.
struct TypePieces {
  const char* prefix;
  const char* middle;
  const char* suffix;
};

constexpr TypePieces kPieces[] = {
    {"", "", ""},                                                  // Text
    {"<img border=\"0\" alt=\"", "src=\"", "\"></td></tr></table>"},  // Image
    {"\">", "", "</a>"},                                           // Text link
    {"\"><img border=\"0\" alt=\"", "src=\"",
     "\"></a></td></tr></table>"},                                 // Image link
    {"\"><input type=\"submit\" ", "value=\"",
     "\" onClick=\"location.href='"},                              // Button
    {"\"><img border=\"0\" alt=\"", "src=\"", "\"></a>"},          // SNMP Test
    {"\"><img border=\"0\" alt=\"", "src=\"", "\"></a>"},          // Summary
    {"\">", "", "</a>"},                                           // SNMP Value
};

// The style rows of an element block, in the order they are written.
struct StyleRow {
  const char* property;
  const char* unit;
};

constexpr StyleRow kStyleRows[] = {
    {";top:", "px"},   {";left:", "px"}, {";width:", "px"},
    {";height:", "px"}, {";color:", ""},  {";background:", ""},
};

// Buttons and the two image-showing SNMP elements use only top and left.
constexpr int kAllStyleRows = 6;
constexpr int kPositionStyleRows = 2;

constexpr const char kBlockOpen[] =
    "<div id=\"x%d\" style=\"position:absolute";
constexpr const char kBlockClose[] = "</div>\n";
constexpr const char kTableOpen[] =
    "<table border=\"0\" cellpadding=\"0\" cellspacing=\"0\"><tr><td";
constexpr const char kFormOpen[] = "<form method=\"get\" action=\"";
constexpr const char kAnchorOpen[] = "<a href=\"";
constexpr const char kButtonClose[] = "';return false;\"></form>";

bool is_image(int type) {
  return type == mapfile::kImage || type == mapfile::kImageLink;
}

bool shows_name_as_alt(int type) {
  return is_image(type) || type == mapfile::kSnmpTest ||
         type == mapfile::kSnmpSummary;
}

int style_rows_of(int type) {
  return type == mapfile::kButton || type == mapfile::kSnmpTest ||
                 type == mapfile::kSnmpSummary
             ? kPositionStyleRows
             : kAllStyleRows;
}

// The six style fields of |element| in row order.
const std::string* style_field(const mapfile::Element& element, int row) {
  const std::string* fields[kAllStyleRows] = {
      &element.top,   &element.left,  &element.width,
      &element.height, &element.color, &element.background};
  return fields[row];
}

// Writes `attribute="<value>px" ` when |value| reads as a number above 0.
void write_size_attribute(const char* attribute, const std::string& value) {
  if (value.empty() || mapfile::parse_decimal(value) <= 0) return;
  frame::writef("%s=\"", attribute);
  frame::write(value);
  frame::write("px\" ");
}

}  // namespace

std::string link_target(const mapfile::Element& element,
                        const mapfile::SlotTable& table) {
  int slot = element.slot;
  if (slot >= 0 && slot < mapfile::kSlotCount &&
      table.slots[slot].state != mapfile::kSlotEmpty) {
    const mapfile::Slot& defined = table.slots[slot];
    std::string target =
        slot < mapfile::kSnmpSlotBase ? defined.text : defined.test.link;
    if (defined.state == mapfile::kSlotWithPlaceholder) {
      size_t at = target.find(mapfile::kNamePlaceholder);
      if (at != std::string::npos) {
        target.replace(at, mapfile::kNamePlaceholder.size(), element.name);
      }
    }
    return target;
  }
  if (element.type_code == mapfile::kSnmpTest ||
      element.type_code == mapfile::kSnmpValue) {
    return std::string();  // the text is the community: never shown
  }
  return element.text;
}

void write_page_head(const std::string& line, const std::string& page) {
  mapfile::PageHeader header;
  if (mapfile::is_page_header(line, page)) {
    header = mapfile::split_page_header(
        std::string_view(line).substr(2 * (page.size() + 1)));
  }
  frame::write("<html>\n<head>\n<title>");
  frame::write(header.title);
  frame::write("</title>\n");
  if (!header.refresh.empty() && header.refresh != kNoRefresh) {
    frame::write("<meta http-equiv=\"Refresh\" content=");
    frame::write(header.refresh);
    frame::write(">\n");
  }
  frame::write(
      "<meta http-equiv=\"Content-Type\" content=\"text/html; "
      "charset=utf-8\">\n");
  frame::write("</head>\n<body");
  frame::set_document_state(frame::kStateBodyOpen);
  if (!header.background.empty()) {
    frame::write(" background=\"");
    frame::write(header.background);
    frame::write("\"");
  }
  frame::write(">\n");
  frame::write(header.header);
  frame::write("\n");
}

void write_element(const mapfile::Element& element,
                   evaluation::MapSource* source,
                   evaluation::PageQueries* queries, int* number) {
  int type = element.type_code;
  if (type < mapfile::kText || type > mapfile::kSnmpValue) return;
  const TypePieces& pieces = kPieces[type];

  frame::writef(kBlockOpen, (*number)++);
  for (int row = 0; row < style_rows_of(type); ++row) {
    const std::string* field = style_field(element, row);
    if (field->empty()) continue;
    frame::write(kStyleRows[row].property);
    frame::write(*field);
    frame::write(kStyleRows[row].unit);
  }
  frame::write("\">\n");

  if (is_image(type)) {
    frame::write(kTableOpen);
    if (!element.background.empty()) {
      frame::write(" bgcolor=\"");
      frame::write(element.background);
      frame::write("\">");
    } else {
      frame::write(">");
    }
  }

  std::string target;
  if (type >= mapfile::kTextLink) {
    frame::write(type == mapfile::kButton ? kFormOpen : kAnchorOpen);
    target = link_target(element, *source->table);
    frame::write(target);
  }

  // The evaluations come after the link's opening and write nothing.
  std::string text;
  if (type == mapfile::kSnmpTest || type == mapfile::kSnmpValue) {
    const mapfile::SnmpTest* test =
        evaluation::test_of_slot(*source->table, element.slot);
    snmpquery::Ticket ticket =
        queries->next < queries->tickets.size()
            ? queries->tickets[queries->next++]
            : evaluation::start_element_query(element.name, element.text,
                                              test);
    text = evaluation::finish_snmp_element(test, type, ticket).text;
  } else if (type == mapfile::kSnmpSummary) {
    text = evaluation::evaluate_summary_element(source, element.name,
                                                element.text);
  } else {
    text = element.text;
  }

  frame::write(pieces.prefix);
  if (shows_name_as_alt(type)) {
    frame::write(element.name);
    frame::write("\" ");
  }
  if (is_image(type)) {
    write_size_attribute("width", element.width);
    write_size_attribute("height", element.height);
  }
  frame::write(pieces.middle);
  frame::write(text);
  frame::write(pieces.suffix);
  if (type == mapfile::kButton) {
    frame::write(target);
    frame::write(kButtonClose);
  }
  frame::write(kBlockClose);
}

bool render_page(evaluation::MapSource* source, const std::string& page) {
  std::FILE* file = source->file;
  fseek(file, source->first_page, SEEK_SET);
  bool met = false;
  int number = 1;
  evaluation::PageQueries queries;
  std::string line;
  for (;;) {
    // A last line without its line end is read but not rendered.
    int found = evaluation::read_page_line(file, page, met, &line);
    if (found == evaluation::kPageEnded) break;
    if (found == evaluation::kOtherLine) continue;
    if (!met) {
      write_page_head(line, page);
      met = true;
      evaluation::start_page_queries(source, page, &queries);
      continue;
    }
    mapfile::Element element =
        mapfile::split_element(std::string_view(line).substr(page.size() + 1));
    write_element(element, source, &queries, &number);
  }
  return met;
}

void write_page_not_found(const std::string& page) {
  frame::write("<html>\n<head>\n<title>Page '");
  frame::write(page);
  frame::write("' not found</title></head>\n<body><h1>Page '");
  frame::write(page);
  frame::write("' not found</h1>\n");
}

void write_footer(const std::string& company_html) {
  if (!company_html.empty()) {
    frame::write(company_html);
    frame::write("\n");
  } else {
    frame::writef(
        "<div id=\"footer\" style=\"position:absolute;top:520px;left:10px\">"
        "%s</div>\n",
        frame::kProductWord);
  }
  frame::write(
      "<div id=\"footlogo\" style=\"position:absolute;top:530px;left:520px\">");
  frame::writef("<a href=\"%s\"><img border=\"0\" src=\"%svalid-html401.jpg\"\n",
                kValidatorAddress, kImageDirectory);
  frame::write(
      "alt=\"Valid HTML 4.01!\" height=\"31px\" width=\"88px\"></a></div>\n");
  frame::write(
      "<div id=\"footend\" style=\"position:absolute;top:560px;left:10px\">");
  frame::writef("<HR>Version %s</div>\n", kVersionText);
  frame::write("</body></html>\n");
}

}  // namespace render
