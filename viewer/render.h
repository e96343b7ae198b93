// The viewer's pages: the page head, one positioned block per element, the
// page-not-found page, the footer and the usage page, each written where it
// is built, in document order.
#ifndef KORVADEX_VIEWER_RENDER_H_
#define KORVADEX_VIEWER_RENDER_H_

#include <string>

#include "mapfile/map_file.h"
#include "mapfile/page.h"
#include "viewer/evaluation.h"
#include "viewer/links.h"

namespace render {

// The version text of the footer.
constexpr const char kVersionText[] = "1.13 2004/08/09";
// A page header's refresh value that means "no refresh".
constexpr const char kNoRefresh[] = "0";

// The link target of |element| (types Text link to SNMP Value): the text of
// its slot when the slot is usable, with the first "%s" replaced by the
// element's name when the slot holds the placeholder; otherwise the
// element's text, except for SNMP Test and SNMP Value elements, whose text
// is a community and never leaves the viewer (their target is empty).
std::string link_target(const mapfile::Element& element,
                        const mapfile::SlotTable& table);

// Writes the page head of |page| from its first line |line| (its header
// line, or any other line of the page) up to the header text, and sets the
// document state to 3.
void write_page_head(const std::string& line, const std::string& page);

// Writes element |index| of the page's |answers|, |element|, as one block
// with the running |number| (raised by one); writes nothing for an element
// whose type is not found.  An SNMP element waits for its answers first.
void write_element(const mapfile::Element& element,
                   const mapfile::SlotTable& table,
                   evaluation::PageAnswers* answers, size_t index, int* number);

// Writes page |name|: its head, then each element with its answer.
void write_page(const mapfile::Page& page, const std::string& name,
                const mapfile::SlotTable& table,
                evaluation::PageAnswers* answers);

// The same, drawing the page's link and legend lines from |links| (null:
// they are skipped as lines of no element type).
void write_page(const mapfile::Page& page, const std::string& name,
                const mapfile::SlotTable& table,
                evaluation::PageAnswers* answers, links::PageLinks* links);

// Writes the page-not-found page for |page|.
void write_page_not_found(const std::string& page);

// Writes the footer: |company_html| or the default footer line, the
// validation logo (below |picture_url|, the installation's picture
// address), the version line and the closing tags.
void write_footer(const std::string& company_html, const std::string& picture_url);

// Writes the usage text (HTML under a web server, when |html|).
void write_usage(bool html);

}  // namespace render

#endif  // KORVADEX_VIEWER_RENDER_H_
