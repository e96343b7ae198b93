/*
 * Writes the hidden and pop-up forms and the menus of the editor page. write_overlay writes them
 * in a fixed order, starting with the Results form, which carries the page's whole state back to
 * the editor as hidden fields: map and page, header line, revision, HREF and SNMP tables, agent
 * versions, link scale and element lines. The pop-up forms that follow have empty actions and
 * buttons that call page script functions by name, so the form, field and div names here must
 * match that script. write_page_forms and write_tool_settings are called on their own.
 */
#include "editor/overlay.h"

#include "common/frame.h"
#include "common/html.h"
#include "editor/agents.h"
#include "editor/link_scale.h"
#include "editor/picture_list.h"
#include "mapfile/link_line.h"
#include "mapfile/map_file.h"

namespace overlay {

namespace {

using editor_page::EditorTables;
using working_image::PageView;

// The Update and Cancel buttons that close the page header forms.
void write_form_end(const char* div) {
  // This closes the div and the form that the caller opened, so each caller opens exactly one form
  // and one div before calling it. The Cancel button hands the same div id to cancelf.
  frame::write("<input type=\"submit\" name=\"dob\" value=\"Update\" "
               "style=\"position:relative;left:70\"> ");
  frame::writef("<input type=\"button\" name=\"nogo\" value=\"Cancel\" "
                "style=\"position:relative;left:140\" "
                "OnClick=\"javascript:cancelf('%s')\"><br>\n</div>\n</form>\n",
                div);
}

// One text input with its value as it stands and its label.
void write_text_input(const char* name, const std::string& value,
                      const char* label) {
  frame::writef("<input type=\"text\" name=\"%s\" value=\"", name);
  // Only the value is escaped; the name and the label are written as given.
  html::write_attribute(value);
  frame::writef("\"> %s<br>\n", label);
}

// The display form "%s,%s=%s=%s,%s" of an SNMP test's five parts.
std::string test_display(const snmp_parts::TestParts& test) {
  // For example, parts "a", "b", "c", "d", "e" give "a,b=c=d,e". The parts are joined as they
  // stand.
  return test.part[0] + "," + test.part[1] + "=" + test.part[2] + "=" + test.part[3] + "," +
         test.part[4];
}

bool snmp_present(const EditorTables& tables, int n) {
  // SNMP tests share the slot table with the HREFs, starting at kSnmpSlotBase, so test n is
  // present when slot kSnmpSlotBase + n is not empty. Callers pass n up to kTableCapacity - 1, so
  // the table needs room for that many slots past the base.
  return tables.table.slots[mapfile::kSnmpSlotBase + n].state != mapfile::kSlotEmpty;
}

// Writes the SNMP version chosen for each agent as a field of Results
// ("agent:HOST", its value "1" or "2c"), so the SNMP form shows it and a
// change travels with the page's state; a posted choice of the library's
// version (an empty value) for an agent the map has no line for any more
// travels on as well.  A map without agent lines gets none.
void write_agent_versions(const intake::Request& request, const EditorTables& tables) {
  std::vector<std::pair<std::string, std::string>> versions;
  // choose keeps one entry per host in first-seen order: a later agent line for the same host
  // replaces the version but keeps the first position.
  auto choose = [&versions](const std::string& host, const std::string& version) {
    for (auto& known : versions) {
      if (known.first == host) {
        known.second = version;
        return;
      }
    }
    versions.emplace_back(host, version);
  };
  for (const std::string& line : tables.table.link_lines) {
    const std::string_view word = link_line::kAgentWord;
    // Only lines made of kAgentWord, then kDelimiter right after it, then more text are agent
    // lines. The bare word, or the word followed by any other character, is skipped.
    if (line.compare(0, word.size(), word) != 0 || line.size() <= word.size() ||
        line[word.size()] != mapfile::kDelimiter) {
      continue;
    }
    std::string host;
    link_line::Version version = link_line::kLibraryVersion;
    // The text after the delimiter is parsed, and lines that fail to parse are dropped. Any
    // version other than kVersion1 is written as the 2c word.
    if (link_line::parse_agent(std::string_view(line).substr(word.size() + 1), &host,
                               &version) != link_line::kOk) {
      continue;
    }
    choose(host, std::string(version == link_line::kVersion1 ? link_line::kVersion1Word
                                                            : link_line::kVersion2cWord));
  }
  // Posted choices are looked at only when the request merges posted fields, and only those with
  // an empty version. A host already taken from an agent line keeps that line's version; an
  // unknown host is added with an empty value after all the map's hosts.
  if (request.merge_posted) {
    for (const agents::VersionChoice& choice : agents::posted_versions(request.fields)) {
      if (!choice.version.empty()) continue;
      bool known = false;
      for (const auto& v : versions) known = known || v.first == choice.host;
      if (!known) versions.emplace_back(choice.host, "");
    }
  }
  // Each field's name is kVersionFieldPrefix followed by the host; its value is "1", "2c" or
  // empty.
  for (const auto& v : versions) {
    frame::write("<input type=\"hidden\" name=\"");
    html::write_attribute(std::string(agents::kVersionFieldPrefix) + v.first);
    frame::write("\" value=\"");
    html::write_attribute(v.second);
    frame::write("\">\n");
  }
}

void write_results(const intake::Request& request, const intake::Outcome& outcome,
                   const EditorTables& tables, const PageView& view) {
  // The action is the script's address, then "?", the map name, "+" and the page name, each
  // escaped as a query word. The "+" keeps the two names apart in the query.
  frame::write("<form name=\"Results\" method=\"post\" action=\"");
  html::write_attribute(intake::script_name());
  frame::write("?");
  html::write_attribute(html::query_word(request.map_name));
  frame::write("+");
  html::write_attribute(html::query_word(view.name));
  frame::write("\">\n");
  // cmd is written empty, and pt carries the page's header line as it stands.
  frame::write("<input type=\"hidden\" name=\"cmd\" value=\"\">\n"
               "<input type=\"hidden\" name=\"pt\" value=\"");
  html::write_attribute(view.header_line);
  frame::write("\">\n<input type=\"hidden\" name=\"rev\" value=\"");
  // The outcome's revision travels with the state, so the next post names the revision this page
  // was built from.
  html::write_attribute(outcome.revision);
  frame::write("\">\n");
  // Field names use the slot index n, not a running count, so an empty slot leaves a gap: slots 0
  // and 2 in use give href0 and href2.
  for (int n = 0; n < editor_page::kTableCapacity; ++n) {
    const mapfile::Slot& slot = tables.table.slots[n];
    if (slot.state == mapfile::kSlotEmpty) continue;
    frame::writef("<input type=\"hidden\" name=\"href%d\" value=\"", n);
    html::write_attribute(slot.text);
    frame::write("\">\n");
  }
  // SNMP fields use the test index n in the same way, and their values take the joined form of
  // test_display.
  for (int n = 0; n < editor_page::kTableCapacity; ++n) {
    if (!snmp_present(tables, n)) continue;
    frame::writef("<input type=\"hidden\" name=\"snmp%d\" value=\"", n);
    html::write_attribute(test_display(tables.tests[n]));
    frame::write("\">\n");
  }
  write_agent_versions(request, tables);
  // The link scale field comes from the same link lines that gave the agent versions.
  link_scale::write_field(tables.table.link_lines);
  // Element lines are numbered from 1 with no gaps, in the order of view.element_lines: v1, v2 and
  // so on.
  int k = 1;
  for (const std::string& line : view.element_lines) {
    frame::writef("<input type=\"hidden\" name=\"v%d\" value=\"", k++);
    html::write_attribute(line);
    frame::write("\">\n");
  }
  frame::write("</form>\n");
}

void write_updates() {
  frame::write("<form name=\"Updates\" method=\"post\" action=\"\">\n");
  frame::write("<div id='menu2' class='AltBox'>\n");
  frame::write("<input type=\"text\" name=\"nam\" value=\"\" size=\"21\"> Name of Element<br>\n");
  frame::write("<select name=\"etype\" size=\"1\" onchange=\"javascript:doit('Modify')\">\n");
  // Each element label is both the value and the text of its option.
  for (const char* label : kElementLabels) {
    frame::writef("<option value=\"%s\">%s</option>\n", label, label);
  }
  frame::write("</select> Type of Element<br>\n");
  frame::write("<div id='menu2aref'><select name=\"aref\" size=\"1\">\n");
  // The SNMP test list holds only the "no" option here.
  frame::write("<option value=\"no\">no</option>\n");
  frame::write("</select> SNMP Test<br></div>\n");
  frame::write("<div id=\"urlabel\"><input type=\"text\" id=\"urlid\" name=\"url\" "
               "size=\"21\" value=\"\">URL/Txt</div>\n");
  frame::write("<div id=\"cols\">");
  frame::write("<input type=\"text\" name=\"fcol\" value=\"\" size=\"10\"> Foreground Color<br>\n");
  frame::write("<input type=\"text\" name=\"bcol\" value=\"\" size=\"10\"> "
               "Background Color<br></div>\n");
  frame::write("<input type=\"submit\" name=\"dod\" value=\"Update\" "
               "style=\"position:relative;left:70\">");
  frame::write("<input type=\"button\" name=\"nogo\" value=\"Cancel\"  "
               "style=\"position:relative;left:140\" OnClick=\"javascript:cancelm()\">"
               "<br>\n</div>\n</form>\n");
}

void write_upd_href(const EditorTables& tables) {
  frame::write("<form name=\"UpdHref\" method=\"post\" action=\"\">\n");
  frame::write("<div id='mupdh' class='AltBox' style=\"width:500\">\n");
  frame::write("<select name=\"mupdhlst\" size=\"1\" onchange=\"javascript:showh()\">\n");
  // Each option's value is the slot index, so the index survives gaps in the table.
  for (int n = 0; n < editor_page::kTableCapacity; ++n) {
    const mapfile::Slot& slot = tables.table.slots[n];
    if (slot.state == mapfile::kSlotEmpty) continue;
    frame::writef("<option value=\"%d\">", n);
    frame::write(slot.text);
    frame::write("</option>\n");
  }
  frame::write("</select><br>\n");
  frame::write("<input type=\"text\" name=\"mupdhind\" value=\"\" size=\"3\"> "
               "Index of selected HREF<br>\n");
  frame::write("<input type=\"text\" name=\"mupdhval\" value=\"\" size=\"55\"> HREF value<br>\n");
  // Add is disabled once href_count reaches kTableCapacity; below that an empty string takes the
  // place of kDisabled.
  frame::writef("<input type=\"button\" name=\"mupdhad\" %s value=\"Add\" "
                "style=\"position:relative;left:50\" OnClick=\"javascript:doit('Hcopy')\">",
                tables.href_count >= editor_page::kTableCapacity ? kDisabled : "");
  frame::write("<input type=\"button\" name=\"mupdhmo\" value=\"Update\" "
               "style=\"position:relative;left:100\" OnClick=\"javascript:doit('Hmod')\">");
  frame::write("<input type=\"button\" name=\"mupdhde\" value=\"Delete\" "
               "style=\"position:relative;left:150\" OnClick=\"javascript:doit('Hdel')\">");
  frame::write("<input type=\"button\" name=\"mupdhno\" value=\"Cancel\" "
               "style=\"position:relative;left:200\" OnClick=\"javascript:cancelf('mupdh')\">"
               "<br>\n</div>\n</form>\n");
}

void write_upd_snmp(const EditorTables& tables) {
  frame::write("<form name=\"UpdSnmp\" method=\"post\" action=\"\">\n");
  frame::write("<div id='mupds' class='AltBox' style=\"width:500\">\n");
  frame::write("<select name=\"mupdslst\" size=\"1\" onchange=\"javascript:shows()\">\n");
  // The same index-valued list as for HREFs, over the SNMP tests present and shown in their joined
  // form.
  for (int n = 0; n < editor_page::kTableCapacity; ++n) {
    if (!snmp_present(tables, n)) continue;
    frame::writef("<option value=\"%d\">", n);
    frame::write(test_display(tables.tests[n]));
    frame::write("</option>\n");
  }
  frame::write("</select><br>\n");
  frame::write("<input type=\"text\" name=\"mupdsind\" value=\"\" size=\"3\"> "
               "Index of selected SNMP test<br>\n");
  frame::write("<input type=\"text\" name=\"mupdsval\" value=\"\" size=\"55\"> HREF<br>\n");
  frame::write("<input type=\"text\" name=\"mupdstst\" value=\"\" size=\"55\"> Expected<br>\n");
  frame::write("<input type=\"text\" name=\"mupdsoid\" value=\"\" size=\"55\"> from OID<br>\n");
  frame::write("<input type=\"text\" name=\"mupdsimg\" value=\"\" size=\"55\"> Pass image<br>\n");
  frame::write("<input type=\"text\" name=\"mupdsimb\" value=\"\" size=\"55\"> Fail image<br>\n");
  // Add for SNMP tests is disabled once snmp_count reaches kTableCapacity.
  frame::writef("<input type=\"button\" name=\"mupdsad\" %s value=\"Add\" "
                "style=\"position:relative;left:50\" OnClick=\"javascript:doit('Scopy')\">",
                tables.snmp_count >= editor_page::kTableCapacity ? kDisabled : "");
  frame::write("<input type=\"button\" name=\"mupdsmo\" value=\"Update\" "
               "style=\"position:relative;left:100\" OnClick=\"javascript:doit('Smod')\">");
  frame::write("<input type=\"button\" name=\"mupdsde\" value=\"Delete\" "
               "style=\"position:relative;left:150\" OnClick=\"javascript:doit('Sdel')\">");
  frame::write("<input type=\"button\" name=\"mupdsno\" value=\"Cancel\" "
               "style=\"position:relative;left:200\" OnClick=\"javascript:cancelf('mupds')\">"
               "<br>\n</div>\n</form>\n");
}

void write_ac_file() {
  frame::write("<form name=\"ACFile\" method=\"post\" action=\"\">\n");
  frame::write("<div id='macf' class='AltBox' style=\"width:500\">\n");
  // The name is asked for without the extension.
  frame::write("<input type=\"text\" name=\"macfile\" value=\"\" size=\"30\"> "
               "Mapfile name (no extension)<br>\n");
  frame::write("<input type=\"submit\" name=\"macfdo\" value=\"Add-Copy\" "
               "style=\"position:relative;left:70\"\n>");
  frame::write("<input type=\"button\" name=\"macfno\" value=\"Cancel\" "
               "style=\"position:relative;left:140\" OnClick=\"javascript:cancelf('macf')\">"
               "<br>\n</div>\n</form>\n");
}

// The map's kept versions, newest first, to restore one.
void write_history(const std::vector<history::Version>& versions) {
  frame::write("<form name=\"History\" method=\"post\" action=\"\">\n");
  frame::write("<div id='mhist' class='AltBox' style=\"width:500\">\n");
  frame::write("<select name=\"hver\" size=\"8\">\n");
  // With no versions, a single option with an empty value shows kNoVersions, so the list is never
  // without options.
  if (versions.empty()) frame::writef("<option value=\"\">%s</option>\n", kNoVersions);
  for (const history::Version& version : versions) {
    frame::write("<option value=\"");
    // The option value is the version id, escaped; the text shows when the version was kept and
    // its size.
    html::write_attribute(version.id);
    frame::writef("\">%s, %lld bytes</option>\n", version.when.c_str(), version.size);
  }
  frame::write("</select><br>\n");
  frame::write("<input type=\"button\" name=\"hisre\" value=\"Restore\" "
               "style=\"position:relative;left:50\" OnClick=\"javascript:dohist()\">");
  frame::write("<input type=\"button\" name=\"hisno\" value=\"Cancel\" "
               "style=\"position:relative;left:100\" OnClick=\"javascript:cancelf('mhist')\">"
               "<br>\n</div>\n</form>\n");
}

// The element menu, written twice with the divs "menuHS" and "menu1".
void write_element_menu(const char* div) {
  // Both copies hold the same four links and differ only in the div id passed in.
  frame::writef("<div id='%s' class='menuBox'>\n", div);
  frame::write("  <a class=\"m\" href=\"javascript:doit('Save')\">Save All</a><br>\n");
  frame::write("  <a class=\"m\" href=\"javascript:seefrm('Modify')\">Modify this element</a><br>\n");
  frame::write("  <a class=\"m\" href=\"javascript:seefrm('Copy')\">Copy element</a><br>\n");
  frame::write("  <a class=\"m\" href=\"javascript:chkdel()\">Delete this element</a><br>\n");
  frame::write("</div>\n");
}

}  // namespace

// Both forms submit to javascript:dopt() and reuse the field names titl, head, refr and back, so
// their fields are told apart by form, not by name. The Pges form's Page Name field starts from
// view.title.
void write_page_forms(const PageView& view) {
  frame::write("<form name=\"Title\" method=\"post\" action=\"javascript:dopt()\">\n");
  frame::write("<div id='menum2' class='AltBox'>\n");
  write_text_input("titl", view.title, "Page Title");
  write_text_input("head", view.header, "Header");
  write_text_input("refr", view.refresh, "Refresh Rate");
  write_text_input("back", view.background, "Background Image");
  write_form_end("menum2");
  frame::write("<form name=\"Pges\" method=\"post\" action=\"javascript:dopt()\">\n");
  frame::write("<div id='menumPg' class='AltBox'>\n");
  write_text_input("page", view.title, "Page Name");
  write_text_input("titl", view.title, "Page Title");
  write_text_input("head", view.header, "Header");
  write_text_input("refr", view.refresh, "Refresh");
  write_text_input("back", view.background, "Background Image");
  write_form_end("menumPg");
}

void write_overlay(const intake::Request& request, const intake::Outcome& outcome,
                   const EditorTables& tables, const PageView& view,
                   const std::vector<std::string>& pages,
                   const std::vector<history::Version>& versions) {
  // Results is written first, then each pop-up form, then the two element menus, and the main menu
  // last.
  write_results(request, outcome, tables, view);
  write_updates();
  write_upd_href(tables);
  write_upd_snmp(tables);
  write_ac_file();
  write_history(versions);
  write_element_menu("menuHS");
  write_element_menu("menu1");
  // Passing the pages by address makes the main menu show the page selector, with the current page
  // chosen.
  write_main_menu(&pages, view.name);
}

std::string viewer_address(const std::string& configured, std::string_view script_name) {
  // A configured viewer address is used as it stands.
  if (!configured.empty()) return configured;
  const size_t slash = script_name.rfind('/');
  // With no slash in the script name, the last segment starts at 0.
  const size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  // The test is a prefix match on the script's last segment. A segment that does not start with
  // kEditorProgram gives the bare kViewerProgram, which is a relative address.
  if (script_name.substr(start, kEditorProgram.size()) != kEditorProgram) {
    return std::string(kViewerProgram);
  }
  // The editor program name is swapped for the viewer's and the rest is kept. For example, the
  // directory "/cgi-bin/", then kEditorProgram, then ".cgi" becomes "/cgi-bin/", then
  // kViewerProgram, then ".cgi".
  return std::string(script_name.substr(0, start)) + std::string(kViewerProgram) +
         std::string(script_name.substr(start + kEditorProgram.size()));
}

void write_tool_settings(const config::Settings& settings) {
  // The script name is read once and used for both variables.
  const std::string self = intake::script_name();
  frame::write("<script type='text/javascript'><!--\nvar kxviewer=\"");
  // Both values go through write_script because they sit inside script string literals.
  html::write_script(viewer_address(settings.viewer_url, self));
  frame::write("\";\nvar kxpictures=\"");
  // The picture list address is the editor's own address with kListQuery as its query.
  html::write_script(self + "?" + std::string(picture_list::kListQuery));
  frame::write("\";\n//--></script>\n");
}

void write_main_menu(const std::vector<std::string>* pages,
                     std::string_view current) {
  frame::write("<form name=\"MenumF\" method=\"post\" action=\"\">\n");
  frame::write("<div id='menum' class='menuBoxm'>\n");
  frame::write("  <a class=\"m\" href=\"javascript:doit('Save')\">Save All</a><br>\n");
  frame::write("  <a class=\"m\" href=\"javascript:undo()\">Undo</a><br>\n");
  frame::write("  <a class=\"m\" href=\"javascript:redo()\">Redo</a><br>\n");
  frame::write("  <a class=\"m\" href=\"javascript:discard()\">Discard changes</a><hr>\n");
  frame::write("  <a class=\"m\" href=\"javascript:doit('Add')\">Add Element</a><br>\n");
  frame::write("  <a class=\"m\" href=\"javascript:seeform('menum2')\">"
               "Modify Title, Background</a><hr>\n");
  // Callers that pass nullptr get no Open Page link or page selector; the other menu links are
  // written either way.
  if (pages != nullptr) {
    frame::write("<a class=\"m\" href=\"javascript:pgop()\">Open Page </a>\n");
    frame::write("<select name=\"page\" size=\"1\" onchange=\"javascript:pgop()\">\n");
    for (const std::string& name : *pages) {
      // The option whose name equals current, compared as exact strings, is marked selected.
      frame::write(name == current ? "<option selected value=\"" : "<option value=\"");
      html::write_attribute(name);
      frame::write("\">");
      frame::write(name);
      frame::write("</option>\n");
    }
    frame::write("</select><br>\n");
  }
  frame::write("  <a class=\"m\" href=\"javascript:seePgfrm('Add')\">New page</a><br>\n");
  frame::write("  <a class=\"m\" href=\"javascript:seePgfrm('Copy')\">Copy page</a><br>\n");
  frame::write("  <a class=\"m\" href=\"javascript:chkdelp()\">Delete page</a><hr>\n");
  frame::write("  <a class=\"m\" href=\"javascript:showh()\">Modify HREFs</a><br>\n");
  frame::write("  <a class=\"m\" href=\"javascript:shows()\">Modify SNMPs</a><br>\n");
  frame::write("  <a class=\"m\" href=\"javascript:viewpg()\">View this page</a><br>\n");
  frame::write("  <a class=\"m\" href=\"javascript:seehist()\">History of this map</a><hr>\n");
  frame::write("  <a class=\"m\" href=\"javascript:showf('Fadd','Add')\">New file</a><br>\n");
  frame::write("  <a class=\"m\" href=\"javascript:showf('Fcopy','Copy')\">Copy file</a><br>\n");
  frame::write("  <a class=\"m\" href=\"javascript:chkdelf()\">Delete file</a><br>\n");
  frame::write("</div>\n");
  frame::write("</form>\n");
}

}  // namespace overlay
