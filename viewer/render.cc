// The viewer's page rendering.  Every field of the map file is written as it
// stands, byte for byte, without escaping: it is its author's HTML.  Request
// words and agents' answers are written escaped.
#include "viewer/render.h"

#include <string_view>

#include "common/html.h"
#include "common/frame.h"
#include "mapfile/drawing.h"

namespace render {

namespace {

// The program file's extension in the usage text: none on this platform.
constexpr const char kProgramExtension[] = "";
// The usage text, with the extension twice: under a web server and from a
// shell.
constexpr const char kUsageHtmlFormat[] =
    "<HTML>Usage: korvadex%s?mapfile start_map<BR>       "
    "korvadex%s?mapfile start_map</HTML>\n";
constexpr const char kUsageTextFormat[] =
    "Usage: korvadex%s?mapfile start_map\n       "
    "korvadex%s?mapfile start_map\n";

constexpr const char kTableOpen[] =
    "<table border=\"0\" cellpadding=\"0\" cellspacing=\"0\"><tr><td";
constexpr const char kFormOpen[] = "<form method=\"get\" action=\"";
constexpr const char kAnchorOpen[] = "<a href=\"";
constexpr const char kButtonClose[] = "';return false;\"></form>";
constexpr const char kBlockClose[] = "</div>\n";

// The text an element shows: its own text, or for the SNMP elements what
// their answers make of them.
std::string shown_text(const mapfile::Element& element,
                       evaluation::PageAnswers* answers, size_t index) {
  const evaluation::ElementAnswer& answer = answers->elements[index];
  switch (element.type_code) {
    case mapfile::kSnmpTest:
      return evaluation::finish_question(answer.question, element.type_code)
          .text;
    case mapfile::kSnmpValue:
      // The agent's answer is not the map author's HTML: whoever set a
      // sysName or an ifAlias must not write into the page.
      return html::escape_text(
          evaluation::finish_question(answer.question, element.type_code).text);
    case mapfile::kSnmpSummary:
      return evaluation::summary_image(
          element.text,
          evaluation::summary_passes(&answers->summaries[answer.summary]));
    default:
      return element.text;
  }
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
  frame::write(frame::kCharsetMeta);
  frame::write_piece(frame::kBodyOpen, frame::kStateBodyOpen);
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
                   const mapfile::SlotTable& table,
                   evaluation::PageAnswers* answers, size_t index, int* number) {
  const mapfile::ElementType type = element.type_code;
  if (type == mapfile::kNoType) return;
  const drawing::TypeDrawing& drawn = drawing::kTypeDrawings[type];

  frame::write(drawing::block_open(element, (*number)++));
  if (drawn.image) {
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
    target = link_target(element, table);
    frame::write(target);
  }

  // The answers are waited for after the link's opening is on its way.
  const std::string text = shown_text(element, answers, index);

  frame::write(drawn.viewer.prefix);
  if (drawn.name_as_alt) {
    frame::write(element.name);
    frame::write("\" ");
  }
  if (drawn.image) frame::write(drawing::size_attributes(element));
  frame::write(drawn.viewer.middle);
  frame::write(text);
  frame::write(drawn.viewer.suffix);
  if (type == mapfile::kButton) {
    frame::write(target);
    frame::write(kButtonClose);
  }
  frame::write(kBlockClose);
}

void write_page(const mapfile::Page& page, const std::string& name,
                const mapfile::SlotTable& table,
                evaluation::PageAnswers* answers) {
  write_page(page, name, table, answers, nullptr);
}

void write_page(const mapfile::Page& page, const std::string& name,
                const mapfile::SlotTable& table,
                evaluation::PageAnswers* answers, links::PageLinks* links) {
  write_page_head(page.first_line, name);
  int number = 1;
  for (size_t i = 0; i < page.elements.size(); ++i) {
    // Links and legends are numbered apart, so an element's block keeps
    // its number on a page that gains links.
    if (links != nullptr && page.elements[i].type_code == mapfile::kNoType) {
      links::write_drawing(page, i, links);
      continue;
    }
    write_element(page.elements[i], table, answers, i, &number);
  }
}

void write_page_not_found(const std::string& page) {
  // The page name is a request word.
  const std::string name = html::escape_text(page);
  frame::write("<html>\n<head>\n<title>Page '");
  frame::write(name);
  frame::write("' not found</title>");
  // As a map page declares it.
  frame::write(frame::kCharsetMeta);
  frame::write("</head>\n<body><h1>Page '");
  frame::write(name);
  frame::write("' not found</h1>\n");
}

void write_footer(const std::string& company_html, const std::string& picture_url) {
  if (!company_html.empty()) {
    frame::write(company_html);
    frame::write("\n");
  } else {
    frame::writef(drawing::kFooterFormat, frame::kProductWord);
  }
  frame::write(drawing::kFootLogoOpen);
  frame::writef("<a href=\"%s\"><img border=\"0\" src=\"%s%s\"\n",
                drawing::kValidatorAddress, picture_url.c_str(), drawing::kFootLogoPicture);
  frame::write(drawing::kFootLogoEnd);
  frame::writef(drawing::kFootEndFormat, kVersionText);
  frame::write_piece(frame::kPageEnd, frame::kStateComplete);
}

void write_usage(bool html) {
  frame::writef(html ? kUsageHtmlFormat : kUsageTextFormat, kProgramExtension,
                kProgramExtension);
}

}  // namespace render
