/*
 * Renders the editor's view of one page. write_editor_page writes, in order, the head with the
 * script data the client script edits, the page header forms, the elements drawn without any SNMP
 * query, the footer, the overlay and the tool settings, then marks the page complete. The table
 * data are built by read_tables from the image's table section; the in-use list is built by
 * table_uses from every page of the image. Both are handed in by the caller. All output goes
 * through frame's writers.
 */
#include "editor/editor_page.h"

#include "common/html.h"
#include "common/frame.h"
#include "mapfile/drawing.h"
#include "mapfile/link_line.h"
#include "editor/overlay.h"

namespace editor_page {

namespace {

using working_image::PageView;

// The opening of a button's form, before its link target.
constexpr const char kButtonFormOpen[] = "<form method=\"post\" action=\"";
// The name attribute of an image, by its element number.
constexpr const char kImageNameFormat[] = "name=\"i%d\" ";
constexpr const char kBlockClose[] = "</div>\n";

// The letter of |letter| in upper or lower case (ASCII only).
char fold_case(char letter, bool upper) {
  // Characters that are not ASCII letters, and letters already in the asked case, come back
  // unchanged.
  if (upper && letter >= 'a' && letter <= 'z') return static_cast<char>(letter - 'a' + 'A');
  if (!upper && letter >= 'A' && letter <= 'Z') return static_cast<char>(letter - 'A' + 'a');
  return letter;
}

// The script tags of the editor's tools, after the page controller.
void write_tool_scripts() {
  for (const char* script : kToolScripts) {
    frame::writef("<script type='text/javascript' src='%sjs/%s'></script>\n", kScriptPrefix,
                  script);
  }
}

void write_head(const intake::Outcome& outcome, const EditorTables& tables,
                const PageView& view, const std::vector<std::string>& uses) {
  // The title tag is already open: the title text comes first, then the tag is closed.
  frame::write(view.title);
  frame::write("</title>\n");
  // Before the script data, which holds request words.
  frame::write(frame::kCharsetMeta);
  frame::writef("<link rel=\"stylesheet\" href=\"%sjs/korvadex.css\" type=\"text/css\">\n",
                kScriptPrefix);
  // nels counts every element line, including legends, links and unknown types that get no drawn
  // block.
  frame::writef("<script type='text/javascript'><!--\nvar nels=%d;\nvar dlm=\"%c\";\nvar msg=\"",
                static_cast<int>(view.element_lines.size()), mapfile::kDelimiter);
  html::write_script(outcome.message);
  frame::write("\";\n");
  // What the message tells, as data: the script never reads its words.
  frame::writef("var msgkind=\"%s\";\n",
                outcome.message.empty() ? "" : intake::kMessageKindNames[outcome.kind]);
  // Each filled HREF slot adds two strings, its number and its text; the first pair is led by a
  // space, the rest by commas. Example: slots 0 and 2 filled give ( "0","a","2","b").
  frame::write("var hrefs = new Array(");
  char separator = ' ';
  for (int n = 0; n < kTableCapacity; ++n) {
    const mapfile::Slot& slot = tables.table.slots[n];
    if (slot.state == mapfile::kSlotEmpty) continue;
    frame::writef("%c\"%d\",\"", separator, n);
    html::write_script(slot.text);
    frame::write("\"");
    separator = ',';
  }
  frame::write(");\nvar snmps = new Array(");
  separator = ' ';
  // SNMP test n lives in slot kSnmpSlotBase + n. Each test adds its number, then one string of
  // part 0, the delimiter and parts 1 and 2 run together, then every part as a string of its own,
  // and a newline.
  for (int n = 0; n < kTableCapacity; ++n) {
    if (tables.table.slots[mapfile::kSnmpSlotBase + n].state == mapfile::kSlotEmpty) continue;
    const snmp_parts::TestParts& test = tables.tests[n];
    frame::writef("%c\"%d\"%c\"", separator, n, mapfile::kDelimiter);
    html::write_script(test.part[0]);
    frame::writef("%c", mapfile::kDelimiter);
    frame::write(html::script_test_part(test.part[1]));
    frame::write(html::script_test_part(test.part[2]));
    frame::write("\"");
    for (int i = 0; i < snmp_parts::kPartCount; ++i) {
      // The condition and the OID come from the tokenizer, the others as read.
      const bool tokenized = i == 1 || i == 2;
      frame::write(",\"");
      frame::write(tokenized ? html::script_test_part(test.part[i])
                             : html::script_string(test.part[i]));
      frame::write("\"");
    }
    frame::write("\n");
    separator = ',';
  }
  frame::write(");\nvar uses = new Array(");
  separator = ' ';
  for (const std::string& use : uses) {
    frame::writef("%c\"", separator);
    frame::write(html::script_string(use));
    frame::write("\"");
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
  write_tool_scripts();
  frame::write_piece(frame::kBodyOpen, frame::kStateBodyOpen);
  if (!view.background.empty()) {
    frame::write(" background=\"");
    frame::write(view.background);
    frame::write("\"");
  }
  frame::write(">\n");
  frame::write(view.header);
  frame::write("\n");
}

// Draws the element lines statically: no SNMP query, no live link.
void write_elements(const EditorTables& tables, const PageView& view) {
  // Each element line starts with the page name and a delimiter; this length strips that prefix
  // before splitting.
  const size_t prefix_length = view.name.size() + 1;
  // Only elements that get a block take a number, starting at 1; legends, links and unknown types
  // take none.
  int number = 1;
  for (const std::string& line : view.element_lines) {
    const mapfile::Element element =
        mapfile::split_element(std::string_view(line).substr(prefix_length));
    const mapfile::ElementType code = element.type_code;
    if (code == mapfile::kNoType && link_line::is_legend(element)) continue;
    if (code == mapfile::kNoType && link_line::is_link(element)) {
      // Links are drawn by the page's script; a malformed one is named.
      link_line::Link link;
      const link_line::Error error = link_line::parse_link(element, &link);
      // A link that parses is left to the client script; only a parse error writes text, as an
      // escaped warning naming the line.
      if (error != link_line::kOk) {
        frame::write(html::escape_text(link_line::warning(line, error)));
        frame::write("<br>\n");
      }
      continue;
    }
    if (code == mapfile::kNoType) {
      // The letter is shown upper case when the element has an index and lower case otherwise; an
      // empty type passes '\0'.
      const char letter =
          element.type.empty() ? '\0' : fold_case(element.type[0], !element.index.empty());
      frame::writef(kUnknownElementFormat, letter);
      continue;
    }
    const drawing::TypeDrawing& drawn = drawing::kTypeDrawings[code];
    const int slot = element.slot;
    // A slot is valid only when it lies inside the slot table and that slot is filled; a negative
    // slot lies outside.
    const bool in_table = slot >= 0 && slot < mapfile::kSlotCount;
    const bool valid = in_table && tables.table.slots[slot].state != mapfile::kSlotEmpty;
    // Taken before the increment, so the image name "i<N>" matches this element's block number.
    const int own_number = number;
    frame::write(drawing::block_open(element, number++));
    // For a button, the text after kButtonFormOpen is the form's target: the table's text when the
    // slot is valid, else the element's own text. Other linked types write their own text here
    // only when their slot is not valid; SNMP test and value elements never do.
    if (code >= mapfile::kTextLink) {
      if (code == mapfile::kButton) frame::write(kButtonFormOpen);
      // The text of an SNMP element is its community: never on the canvas.
      const bool secret = code == mapfile::kSnmpTest || code == mapfile::kSnmpValue;
      if (!valid && !secret) {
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
    } else if (code == mapfile::kSnmpValue) {
      text = kValuePlaceholder;
    } else if (code == mapfile::kSnmpSummary) {
      // A summary shows only the text before its first delimiter; with no delimiter, the whole
      // text stays.
      text = text.substr(0, text.find(mapfile::kDelimiter));
    }
    frame::write(drawn.editor.prefix);
    if (drawn.name_as_alt) {
      frame::write(element.name);
      frame::write("\" ");
    }
    if (drawn.image) {
      frame::writef(kImageNameFormat, own_number);
      frame::write(drawing::size_attributes(element));
    }
    frame::write(drawn.editor.middle);
    frame::write(text);
    frame::write(drawn.editor.suffix);
    frame::write(kBlockClose);
  }
}

void write_footer(const config::Settings& settings) {
  // The settings' company HTML, written as given, replaces the default footer line that names the
  // editor.
  if (!settings.company_html.empty()) {
    frame::write(settings.company_html);
    frame::write("\n");
  } else {
    frame::writef(drawing::kFooterFormat, kFooterName);
  }
  frame::write(drawing::kFootLogoOpen);
  frame::writef("<a href=\"%s\"><img border=\"0\" alt=\"Click for Edit menu\" "
                "onmouseover=\"javascript:seemenu()\" src=\"%s%s\"\n",
                drawing::kValidatorAddress, settings.picture_url.c_str(),
                drawing::kFootLogoPicture);
  frame::write(drawing::kFootLogoEnd);
  frame::writef(drawing::kFootEndFormat, kEditorVersion);
}

}  // namespace

std::vector<std::string> table_uses(const working_image::WorkingImage& image) {
  std::vector<std::string> uses;
  std::string page;
  int number = 0;
  // The scan stops before the image's last line. Each page header resets the current page and its
  // line count.
  for (size_t i = image.page_section; i + 1 < image.lines.size(); ++i) {
    const std::string& line = image.lines[i];
    if (mapfile::is_any_page_header(line)) {
      page = std::string(mapfile::first_page_name(line));
      number = 0;
      continue;
    }
    // Lines before any header, or not belonging to the current page, are passed over and take no
    // number.
    if (page.empty() || !mapfile::belongs_to_page(line, page)) continue;
    // Every line of the page takes a number, including lines that are not linked, so the number
    // counts the lines after the header.
    ++number;
    const mapfile::Element element =
        mapfile::split_element(std::string_view(line).substr(page.size() + 1));
    const int slot = element.slot;
    // Only linked types, kTextLink and above, with a slot inside the table are listed. Example:
    // slot kSnmpSlotBase + 2 on the fifth line of page Main, named Router, gives
    // "s,2,Main,5,Router".
    if (element.type_code < mapfile::kTextLink || slot < 0 || slot >= mapfile::kSlotCount) {
      continue;
    }
    const bool test = slot >= mapfile::kSnmpSlotBase;
    uses.push_back(std::string(test ? "s," : "h,") +
                   std::to_string(test ? slot - mapfile::kSnmpSlotBase : slot) + "," + page +
                   "," + std::to_string(number) + "," + element.name);
  }
  return uses;
}

void read_tables(const working_image::WorkingImage& image,
                 EditorTables* tables, std::string* warnings) {
  // The first line is skipped; the table section runs from the second line up to the first empty
  // line or the end of the image.
  for (size_t i = 1; i < image.lines.size() && !image.lines[i].empty(); ++i) {
    const int slot = mapfile::add_table_line(image.lines[i], mapfile::kReport,
                                             &tables->table, warnings);
    // A negative slot means add_table_line rejected the line and reported it to |warnings|; such a
    // line counts toward neither table.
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

void write_editor_page(const config::Settings& settings,
                       const intake::Request& request,
                       const intake::Outcome& outcome,
                       const EditorTables& tables, const PageView& view,
                       const std::vector<std::string>& pages,
                       const std::vector<history::Version>& versions,
                       const std::vector<std::string>& uses) {
  // The order is fixed: the head closes the script data and opens the body, so everything written
  // after it lands in the body.
  write_head(outcome, tables, view, uses);
  overlay::write_page_forms(view);
  write_elements(tables, view);
  write_footer(settings);
  overlay::write_overlay(request, outcome, tables, view, pages, versions);
  overlay::write_tool_settings(settings);
  frame::write_piece(frame::kPageEnd, frame::kStateComplete);
}

}  // namespace editor_page
