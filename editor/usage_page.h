// The editor's usage page, shown when a request carries more than two words.
#ifndef KORVADEX_EDITOR_USAGE_PAGE_H_
#define KORVADEX_EDITOR_USAGE_PAGE_H_

namespace usage_page {

// The editor's own address in its usage page; the host word is ours.
constexpr const char kEditorAddress[] = "http://localhost/cgi-bin/korvadexed";
// The program file's extension in usage texts: none on this platform.
constexpr const char kProgramExtension[] = "";

// Writes the usage page's body, which it opens itself (state 3).
void write_usage_page();

}  // namespace usage_page

#endif  // KORVADEX_EDITOR_USAGE_PAGE_H_
