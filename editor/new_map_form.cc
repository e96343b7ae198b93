#include "editor/new_map_form.h"

#include <cstdlib>

#include "common/html.h"
#include "common/request_words.h"
#include "common/response.h"
#include "editor/intake.h"
#include "editor/overlay.h"

namespace new_map_form {

void write_new_map_form(const std::string& refusal) {
  frame::write_piece("KORVADEXed - Create a new Map File</title></head>\n",
                     frame::kStateBodyOpen);
  frame::write("<body BGCOLOR=\"#ececb0\" topmargin=\"8\" leftmargin=\"0\" "
               "marginwidth=\"0\" marginheight=\"0\">\n");
  if (!refusal.empty()) frame::writef(kRefusalFormat, refusal.c_str());
  frame::write("<table border=\"0\" cellpadding=\"0\" cellspacing=\"0\" "
               "width=\"100%\" height=\"75\">\n");
  frame::write("<tr>\n<td valign=\"bottom\" width=\"43\">&nbsp;</td>\n");
  frame::write("<td valign=\"bottom\" width=\"86%\"><font size=\"3\">"
               "<font width=\"60\" height=\"75\"><br></font>\n");
  // The form posts back to the editor's own address and query.
  const char* query = std::getenv(words::kQueryStringVariable);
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
  // The document ends twice: the main menu and its closing tags follow the
  // form's own, as they always have.
  frame::write_piece(
      "</table>\n</div>\n</form>\n</font>\n</td>\n</tr>\n</table>\n</body>\n</html>\n",
      frame::kStateComplete);
  overlay::write_main_menu(nullptr, "");
  frame::write(frame::kPageEnd);
}

}  // namespace new_map_form
