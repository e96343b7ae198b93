// The viewer's page rendering: the page head, one positioned block per
// element, the page-not-found page and the footer, each written where it is
// built.
#ifndef KORVADEX_VIEWER_RENDER_H_
#define KORVADEX_VIEWER_RENDER_H_

#include <string>

#include "mapfile/map_file.h"
#include "viewer/evaluate.h"

namespace render {

// The directory of the footer's logo image.
constexpr const char kImageDirectory[] = "/images/";
// The HTML validation service the footer's logo links to; it checks the
// page that refers to it.
constexpr const char kValidatorAddress[] =
    "http://validator.w3.org/check/referer";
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

// Writes the page head from the page's first |line| (a page header line of
// |page| or any other line of the page) and sets the document state to 3.
void write_page_head(const std::string& line, const std::string& page);

// Writes one element block for |element| with the running |number| (raised
// by one); writes nothing for an element whose type is not found.  An SNMP
// Test or SNMP Value element takes the next ticket of |queries| (its query
// is started on the spot when there is none).
void write_element(const mapfile::Element& element,
                   evaluation::MapSource* source,
                   evaluation::PageQueries* queries, int* number);

// Scans the page section of |source| from its first page line for |page|
// and writes the page head and its elements.  The queries of all the
// page's SNMP Test and SNMP Value elements are started right after the
// head; each element is written when its answer is in.  Returns true when
// the page was met.
bool render_page(evaluation::MapSource* source, const std::string& page);

// Writes the page-not-found page for |page|.
void write_page_not_found(const std::string& page);

// Writes the footer: |company_html| or the default footer line, the
// validation logo, the version line and the closing tags.
void write_footer(const std::string& company_html);

}  // namespace render

#endif  // KORVADEX_VIEWER_RENDER_H_
