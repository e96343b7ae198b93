/*
 * Replaces the map's colour-scale line with the one the editor page posted, and writes that field
 * back into the page. Scale lines are link table lines that start with the prefix. last_scale and
 * posted_scale each take their last match, and merge compares the two before rebuilding the table
 * lines.
 */
#include "editor/link_scale.h"

#include "common/frame.h"
#include "common/html.h"
#include "common/str.h"

namespace link_scale {

namespace {

bool is_scale_line(std::string_view line) {
  return str::starts_with(line, kLinePrefix) && link_line::is_link_table_line(line);
}

}  // namespace

// Later matches overwrite |text|, so the last scale line wins; with none, |text| is left as it
// was.
bool last_scale(const std::vector<std::string>& lines, std::string* text) {
  bool found = false;
  for (const std::string& line : lines) {
    if (!is_scale_line(line)) continue;
    *text = line.substr(kLinePrefix.size());
    found = true;
  }
  return found;
}

bool posted_scale(const std::vector<std::string>& fields, std::string* text) {
  bool found = false;
  for (const std::string& field : fields) {
    if (!str::starts_with(field, kField)) continue;
    *text = field.substr(kField.size());
    found = true;
  }
  return found;
}

Result merge(const std::vector<std::string>& table,
             const std::vector<std::string>& fields,
             std::vector<std::string>* out, std::string* why) {
  why->clear();
  std::string posted;
  std::string file;
  Result result = kKept;
  if (posted_scale(fields, &posted)) {
    last_scale(table, &file);
    // With no scale line in the file, |file| stays empty, so an empty posted field equals it and
    // gives kKept rather than kRemoved.
    if (posted == file) {
      result = kKept;
    } else if (posted.empty()) {
      result = kRemoved;
    } else if (kLinePrefix.size() + posted.size() > kMaxLine) {
      *why = kTooLongMessage;
      result = kBadScale;
    } else {
      link_line::Scale scale;
      const link_line::Error error = link_line::parse_scale(posted, &scale);
      if (error != link_line::kOk) *why = link_line::kErrorMessages[error];
      result = error == link_line::kOk ? kChanged : kBadScale;
    }
  }
  bool placed = false;
  // Lines that are not link table lines are dropped. For kKept and kBadScale, every table line
  // passes through unchanged.
  for (const std::string& line : table) {
    if (!link_line::is_link_table_line(line)) continue;
    const bool replaced = (result == kChanged || result == kRemoved) && is_scale_line(line);
    if (!replaced) {
      out->push_back(line);
    } else if (result == kChanged && !placed) {
      out->push_back(std::string(kLinePrefix) + posted);
      placed = true;
    }
  }
  // A changed scale for a file that had no scale line goes at the end.
  if (result == kChanged && !placed) out->push_back(std::string(kLinePrefix) + posted);
  return result;
}

void write_field(const std::vector<std::string>& link_lines) {
  std::string text;
  if (!last_scale(link_lines, &text)) return;
  frame::write("<input type=\"hidden\" name=\"");
  frame::write(kFieldName);
  frame::write("\" value=\"");
  html::write_attribute(text);
  frame::write("\">\n");
}

}  // namespace link_scale
