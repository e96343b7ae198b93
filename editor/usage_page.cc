/*
 * Writes the editor's usage page, an HTML body listing the three request forms: no map word, a map
 * name, or a map name joined to a page name by "+".
 */
#include "editor/usage_page.h"

#include "common/frame.h"

namespace usage_page {

void write_usage_page() {
  frame::write("<HTML><body>\nUsage:<br>\n");
  // The extension is empty here, so each form shows the bare editor address.
  frame::writef(" %s%s<br>\n Create a new map file<br>\n", kEditorAddress,
                kProgramExtension);
  frame::writef(" %s%s?mapfile<br>\n Edit the existing map file 'mapfile'<br>\n",
                kEditorAddress, kProgramExtension);
  frame::writef(" %s%s?mapfile+pagname<br>\n Edit the existing page 'pagnam' in the "
                "existing map file 'mapfile'<br>\n",
                kEditorAddress, kProgramExtension);
  // The body was opened by hand above, so the frame is told its state afterwards.
  frame::set_document_state(frame::kStateBodyOpen);
}

}  // namespace usage_page
