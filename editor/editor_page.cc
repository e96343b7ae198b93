#include "editor/editor_page.h"

#include <memory>

#include "common/cgi_frame.h"
#include "editor/overlay.h"
#include "editor/page_text.h"

namespace editor_page {

namespace {

using intake::Request;

// Pieces of an element's drawing by type code: written before the name,
// before the text and after the text.
struct ElementPieces {
  const char* prefix;
  const char* middle;
  const char* suffix;
};
constexpr ElementPieces kPieces[] = {
    {"", "", ""},                                                  // t
    {"<img border=\"0\" alt=\"", "src=\"", "\">"},                 // i
    {"", "<u>", "</u>"},                                           // T
    {"<img border=\"0\" alt=\"", "src=\"", "\">"},                 // I
    {"\"><input type=\"button\" ", "value=\"", "\"></form>"},      // B
    {"<img border=\"0\" alt=\"", "src=\"", "\">"},                 // S
    {"<img border=\"0\" alt=\"", "src=\"", "\">"},                 // C
    {"", "", ""},                                                  // V
};

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

char fold_case(char letter, bool upper) {
  if (upper && letter >= 'a' && letter <= 'z') return static_cast<char>(letter - 'a' + 'A');
  if (!upper && letter >= 'A' && letter <= 'Z') return static_cast<char>(letter - 'A' + 'a');
  return letter;
}

// Adds the note on a posted page that was not merged to the page message.
void add_page_note(Request* request) {
  intake::set_page_message(request, request->message.empty()
                                        ? request->page_note
                                        : request->message + kNoteSeparator +
                                              request->page_note);
}

// Chooses and finds the page; fills |view|.  Returns 0, 4 or 7.
int choose_page(const commands::WorkingImage& image, Request* request,
                bool page_named, PageView* view) {
  const std::vector<std::string>& lines = image.lines;
  const size_t first = image.page_section;
  const size_t last = lines.size() - 1;  // the closing empty line
  if (page_named) {
    view->name = request->page_name;
  } else if (first == last) {
    view->name.clear();
  } else {
    const std::string& line = lines[first];
    if (line.size() < kMinPageLineLength) return frame::kInvalidPageStart;
    if (line.find(mapfile::kDelimiter) == std::string::npos) {
      return frame::kDelimiterNotFound;
    }
    view->name = std::string(mapfile::first_page_name(line));
  }
  const std::string prefix = view->name + mapfile::kDelimiter;
  size_t at = first;
  while (at < last && !starts_with(lines[at], prefix)) ++at;

  const std::string not_found = frame::message_text(frame::kPageNotFound);
  if (at == last) {
    if (first == last && view->name.empty()) {
      // A map without pages yet: no page is missing.
      view->title.clear();
      view->header.clear();
    } else {
      view->title = not_found;
      view->header = not_found;
      // A note on the posted page says more than "Page not found".
      if (request->page_note.empty()) {
        intake::set_page_message(
            request, intake::format_text(commands::kPageNotFoundFormat, not_found.c_str(),
                                         view->name.c_str()));
      } else {
        add_page_note(request);
      }
    }
    // No header line goes back in pt: a save then keeps the file's pages.
    view->header_line.clear();
    return frame::kOk;
  }
  view->header_line = lines[at];
  view->title = not_found;
  view->header = not_found;
  if (mapfile::is_page_header(lines[at], view->name)) {
    const mapfile::PageHeader fields =
        mapfile::split_page_header(std::string_view(lines[at]).substr(2 * prefix.size()));
    view->title = fields.title;
    view->header = fields.header;
    view->refresh = fields.refresh;
    view->background = fields.background;
  }
  for (size_t i = at + 1; i < last && starts_with(lines[i], prefix); ++i) {
    view->element_lines.push_back(lines[i]);
  }
  if (!request->page_note.empty()) add_page_note(request);
  return frame::kOk;
}

void write_head(const Request& request, const EditorTables& tables,
                const PageView& view) {
  frame::write(view.title);
  frame::write("</title>\n");
  frame::writef("<link rel=\"stylesheet\" href=\"%sjs/korvadex.css\" type=\"text/css\">\n",
                kScriptPrefix);
  frame::writef("<script type='text/javascript'><!--\nvar nels=%d;\nvar dlm=\"%c\";\nvar msg=\"",
                static_cast<int>(view.element_lines.size()), mapfile::kDelimiter);
  page_text::write_script(request.message);
  frame::write("\";\n");
  frame::write("var hrefs = new Array(");
  char separator = ' ';
  for (int n = 0; n < kTableCapacity; ++n) {
    const mapfile::Slot& slot = tables.table.slots[n];
    if (slot.state == mapfile::kSlotEmpty) continue;
    frame::writef("%c\"%d\",\"", separator, n);
    page_text::write_script(slot.text);
    frame::write("\"");
    separator = ',';
  }
  frame::write(");\nvar snmps = new Array(");
  separator = ' ';
  for (int n = 0; n < kTableCapacity; ++n) {
    if (tables.table.slots[mapfile::kSnmpSlotBase + n].state == mapfile::kSlotEmpty) continue;
    const snmp_parts::TestParts& test = tables.tests[n];
    frame::writef("%c\"%d\"%c\"", separator, n, mapfile::kDelimiter);
    page_text::write_script(test.part[0]);
    frame::writef("%c", mapfile::kDelimiter);
    frame::write(page_text::script_test_part(test.part[1]));
    frame::write(page_text::script_test_part(test.part[2]));
    frame::write("\"");
    for (int i = 0; i < snmp_parts::kPartCount; ++i) {
      // The condition and the OID come from the tokenizer, the others as read.
      const bool tokenized = i == 1 || i == 2;
      frame::write(",\"");
      frame::write(tokenized ? page_text::script_test_part(test.part[i])
                             : page_text::script_string(test.part[i]));
      frame::write("\"");
    }
    frame::write("\n");
    separator = ',';
  }
  frame::write(");\n");
  frame::write("//--></script>\n");
  frame::writef("<script type='text/javascript' src='%sjs/cbe_core.js'></script>\n",
                kScriptPrefix);
  frame::writef("<script type='text/javascript' src='%sjs/cbe_event.js'></script>\n",
                kScriptPrefix);
  frame::writef("<script type='text/javascript' src='%sjs/map_grammar.js'></script>\n",
                kScriptPrefix);
  frame::writef("<script type='text/javascript' src='%sjs/forms.js'></script>\n",
                kScriptPrefix);
  frame::writef("<script type='text/javascript' src='%sjs/korvadex.js'></script>\n",
                kScriptPrefix);
  frame::write("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\n");
  frame::write("</head>\n<body");
  frame::set_document_state(frame::kStateBodyOpen);
  if (!view.background.empty()) {
    frame::write(" background=\"");
    frame::write(view.background);
    frame::write("\"");
  }
  frame::write(">\n");
  frame::write(view.header);
  frame::write("\n");
}

// Writes one style piece when its field is not empty.
void write_style(const char* name, const std::string& value, bool pixels) {
  if (value.empty()) return;
  frame::write(name);
  frame::write(value);
  if (pixels) frame::write("px");
}

// Draws the element lines statically: no SNMP query, no live link.
void write_elements(const EditorTables& tables, const PageView& view) {
  const size_t prefix_length = view.name.size() + 1;
  int number = 1;
  for (const std::string& line : view.element_lines) {
    mapfile::Element element =
        mapfile::split_element(std::string_view(line).substr(prefix_length));
    const int code = element.type_code;
    if (code == mapfile::kNoType) {
      const char letter =
          element.type.empty() ? '\0' : fold_case(element.type[0], !element.index.empty());
      frame::writef(kUnknownElementFormat, letter);
      continue;
    }
    const int slot = element.slot;
    const bool in_table = slot >= 0 && slot < mapfile::kSlotCount;
    const bool valid = in_table && tables.table.slots[slot].state != mapfile::kSlotEmpty;
    const int own_number = number++;
    frame::writef("<div id=\"x%d\" style=\"position:absolute", own_number);
    const bool full_style = code <= mapfile::kImageLink || code == mapfile::kSnmpValue;
    write_style(";top:", element.top, true);
    write_style(";left:", element.left, true);
    if (full_style) {
      write_style(";width:", element.width, true);
      write_style(";height:", element.height, true);
      write_style(";color:", element.color, false);
      write_style(";background:", element.background, false);
    }
    frame::write("\">\n");
    if (code >= mapfile::kTextLink) {
      if (code == mapfile::kButton) frame::write("<form method=\"post\" action=\"");
      if (!valid) {
        frame::write(element.text);
      } else if (code == mapfile::kButton) {
        frame::write(tables.table.slots[slot].text);
      }
    }
    std::string text = element.text;
    if (code == mapfile::kSnmpTest) {
      // The test's pass image; none for a slot outside the tables.
      text.clear();
      if (in_table && slot >= mapfile::kSnmpSlotBase) {
        text = tables.tests[slot - mapfile::kSnmpSlotBase].part[3];
      }
    } else if (code == mapfile::kSnmpSummary) {
      text = text.substr(0, text.find(mapfile::kDelimiter));
    }
    const ElementPieces& pieces = kPieces[code];
    frame::write(pieces.prefix);
    if (code == mapfile::kImage || code == mapfile::kImageLink ||
        code == mapfile::kSnmpTest || code == mapfile::kSnmpSummary) {
      frame::write(element.name);
      frame::write("\" ");
    }
    if (code == mapfile::kImage || code == mapfile::kImageLink) {
      frame::writef("name=\"i%d\" ", own_number);
      if (!element.width.empty() && mapfile::parse_decimal(element.width) > 0) {
        frame::write("width=\"");
        frame::write(element.width);
        frame::write("px\" ");
      }
      if (!element.height.empty() && mapfile::parse_decimal(element.height) > 0) {
        frame::write("height=\"");
        frame::write(element.height);
        frame::write("px\" ");
      }
    }
    frame::write(pieces.middle);
    frame::write(text);
    frame::write(pieces.suffix);
    frame::write("</div>\n");
  }
}

void write_footer(const config::Settings& settings) {
  if (!settings.company_html.empty()) {
    frame::write(settings.company_html);
    frame::write("\n");
  } else {
    frame::write("<div id=\"footer\" style=\"position:absolute;top:520px;left:10px\">"
                 "KORVADEX Editor</div>\n");
  }
  frame::write("<div id=\"footlogo\" style=\"position:absolute;top:530px;left:520px\">");
  frame::writef("<a href=\"%s\"><img border=\"0\" alt=\"Click for Edit menu\" "
                "onmouseover=\"javascript:seemenu()\" src=\"%svalid-html401.jpg\"\n",
                kValidatorAddress, kImagePrefix);
  frame::write("alt=\"Valid HTML 4.01!\" height=\"31px\" width=\"88px\"></a></div>\n");
  frame::write("<div id=\"footend\" style=\"position:absolute;top:560px;left:10px\">");
  frame::writef("<HR>Version %s</div>\n", kEditorVersion);
}

}  // namespace

void read_tables(const commands::WorkingImage& image, EditorTables* tables) {
  for (size_t i = 1; i < image.lines.size() && !image.lines[i].empty(); ++i) {
    const int slot = mapfile::add_table_line(image.lines[i], mapfile::kReport,
                                             &tables->table);
    if (slot < 0) continue;
    if (slot < mapfile::kSnmpSlotBase) {
      ++tables->href_count;
    } else {
      ++tables->snmp_count;
      snmp_parts::split_test(tables->table.slots[slot].text,
                             &tables->tests[slot - mapfile::kSnmpSlotBase]);
    }
  }
}

int write_editor_page(const config::Settings& settings, Request* request,
                      const commands::WorkingImage& image, bool page_named) {
  auto tables = std::make_unique<EditorTables>();
  read_tables(image, tables.get());
  PageView view;
  const int code = choose_page(image, request, page_named, &view);
  if (code != frame::kOk) return frame::finish_document(code);
  write_head(*request, *tables, view);
  overlay::write_page_forms(view);
  write_elements(*tables, view);
  write_footer(settings);
  overlay::write_overlay(*request, *tables, view, image.pages);
  frame::write("</body></html>\n");
  frame::set_document_state(frame::kStateComplete);
  return frame::finish_document(frame::kOk);
}

}  // namespace editor_page
