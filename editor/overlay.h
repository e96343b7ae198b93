// The editor page's overlay: the forms and menus that the page's client
// script shows over the drawn page, and the hidden form "Results" that
// carries the whole editing state back to the editor with a command.
#ifndef KORVADEX_EDITOR_OVERLAY_H_
#define KORVADEX_EDITOR_OVERLAY_H_

#include <string>
#include <string_view>
#include <vector>

#include "editor/editor_page.h"
#include "editor/history.h"
#include "editor/intake.h"

namespace overlay {

// Number of element types the Updates form offers.
constexpr int kElementLabelCount = 6;
// The element types the Updates form offers, as value and text.
constexpr const char* kElementLabels[kElementLabelCount] = {
    "Button", "Image", "Text", "SNMP Test", "SNMP Tests Summary", "SNMP Value"};
// Written into an Add button when its table is full.
constexpr const char kDisabled[] = "disabled";

// Writes the page header forms "Title" and "Pges" with the page's title,
// header text, refresh and background.
void write_page_forms(const working_image::PageView& view);

// The entry of the History form's list when the map has no version yet.
constexpr const char kNoVersions[] = "No versions kept yet";

// Writes what follows the footer: "Results" (with each agent's SNMP
// version and the revision of |outcome|), "Updates", "UpdHref", "UpdSnmp",
// "ACFile", "History" (the map's kept |versions|), the element menus and
// the main menu.
void write_overlay(const intake::Request& request,
                   const intake::Outcome& outcome,
                   const editor_page::EditorTables& tables,
                   const working_image::PageView& view,
                   const std::vector<std::string>& pages,
                   const std::vector<history::Version>& versions);

// The program name of the editor and of the viewer beside it, as their
// addresses end ("korvadexed.exe" has the viewer "korvadex.exe").
constexpr std::string_view kEditorProgram = "korvadexed";
constexpr std::string_view kViewerProgram = "korvadex";

// The viewer's address for the editor's live canvas: |configured| (the
// installation's viewer_url) when set, else the editor's own address
// |script_name| with its program name changed to the viewer's, else the
// viewer's name relative to the editor's address.
std::string viewer_address(const std::string& configured, std::string_view script_name);

// Writes the script data of the editor's tools: the viewer's address and
// the address of the picture folder's listing.
void write_tool_settings(const config::Settings& settings);

// Writes the main menu block; with |pages| it offers them to open, the
// |current| one selected (the new map file form has no page list).
void write_main_menu(const std::vector<std::string>* pages,
                     std::string_view current);

}  // namespace overlay

#endif  // KORVADEX_EDITOR_OVERLAY_H_
