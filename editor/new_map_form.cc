/*
 * Writes the page for a request that names no map file. It goes on from the open title to the
 * closing tags. In between come an optional refusal message, a form that posts a new map file name
 * back to the editor's own address and query, the list of existing maps, and the deleted maps with
 * a restore form each. frame::write_piece is called with kStateBodyOpen before anything else and
 * with kStateComplete last, so the caller must have opened the title first.
 */
#include "editor/new_map_form.h"

#include <cstdlib>
#include <vector>

#include "common/html.h"
#include "common/words.h"
#include "common/frame.h"
#include "editor/intake.h"
#include "editor/map_list.h"

namespace new_map_form {

namespace {

// The deleted maps with a version list and a Restore button each; plain
// forms that need no script.
void write_deleted_maps(const std::string& configdir) {
  // With no deleted maps, neither the heading nor the table is written.
  const std::vector<std::string> maps = history::deleted_maps(configdir);
  if (maps.empty()) return;
  frame::writef("<h3>%s</h3>\n<table border=\"1\" id=\"deletedmaps\">\n", kDeletedMapsHeading);
  for (const std::string& map : maps) {
    frame::write("<tr><td>");
    frame::write(html::escape_text(map));
    frame::write("</td>\n<td><form method=\"post\" action=\"");
    html::write_attribute(intake::script_name());
    frame::write("?");
    html::write_attribute(html::query_word(map));
    frame::write("\">\n<select name=\"cmd\" size=\"1\">\n");
    for (const history::Version& version : history::list(configdir, map)) {
      frame::write("<option value=\"");
      // Each option's value is the restore command code, a comma and the version id. The code is
      // cut from kCommandCodes at offset 2 * kRestore with length kCommandCodeLength, so the table
      // holds codes two characters apart; for example, an index of 3 would start the cut at 6.
      html::write_attribute(std::string(intake::kCommandCodes.substr(
                                2 * intake::kRestore, intake::kCommandCodeLength)) +
                            "," + version.id);
      frame::writef("\">%s, %lld bytes</option>\n", version.when.c_str(), version.size);
    }
    frame::write("</select>\n<input type=\"submit\" value=\"Restore\"></form></td></tr>\n");
  }
  frame::write("</table>\n");
}

}  // namespace

void write_new_map_form(const std::string& refusal, const std::string& configdir) {
  frame::write_piece("KORVADEXed - Create a new Map File</title></head>\n",
                     frame::kStateBodyOpen);
  frame::write("<body BGCOLOR=\"#ececb0\" topmargin=\"8\" leftmargin=\"0\" "
               "marginwidth=\"0\" marginheight=\"0\">\n");
  // The refusal goes through escape_text before it fills kRefusalFormat, so it shows as text.
  if (!refusal.empty()) frame::writef(kRefusalFormat, html::escape_text(refusal).c_str());
  frame::write("<table border=\"0\" cellpadding=\"0\" cellspacing=\"0\" "
               "width=\"100%\" height=\"75\">\n");
  frame::write("<tr>\n<td valign=\"bottom\" width=\"43\">&nbsp;</td>\n");
  frame::write("<td valign=\"bottom\" width=\"86%\"><font size=\"3\">"
               "<font width=\"60\" height=\"75\"><br></font>\n");
  // The form posts back to the editor's own address and query.
  const char* query = std::getenv(words::kQueryStringVariable);
  // An unset query and an empty one are handled the same way: the action gets no "?". Otherwise
  // the query is written back after a "?", escaped as an attribute.
  const bool has_query = query != nullptr && query[0] != '\0';
  frame::write("<form action=\"");
  html::write_attribute(intake::script_name());
  frame::write(has_query ? "?" : "");
  html::write_attribute(has_query ? query : "");
  frame::write("\" method=\"POST\">\n");
  frame::write("<p align=\"left\" ><font size=\"3\"><b>Please enter the new Map File name. <br>\n");
  frame::write("</b></font></p><div align=\"left\">\n<table border=\"1\">\n<tr>\n");
  frame::write("<td align=\"right\"><font size=\"3\"><b>Map File Name </b></font></td>\n");
  frame::write("<td><font size=\"3\"><b><input type=\"text\" size=\"15\" name=\"MapFile\">"
               "</b></font></td>\n</tr>\n<tr>\n");
  frame::write("<td><p align=\"center\"><font size=\"3\"><b><input type=\"submit\" "
               "value=\"Create File\"></b></font></p></td>\n");
  frame::write("</table>\n</div>\n</form>\n</font>\n</td>\n</tr>\n</table>\n");
  // Both lists write nothing when empty, so a directory with no maps and no history shows only the
  // form.
  map_list::write_map_list(configdir);
  write_deleted_maps(configdir);
  frame::write_piece("</body>\n</html>\n", frame::kStateComplete);
}

}  // namespace new_map_form
