#include "common/html.h"

#include "common/frame.h"

namespace html {

namespace {

// The digits of a percent-encoded byte.
constexpr const char kHexDigits[] = "0123456789ABCDEF";

// Escapes |text| for a double-quoted script string; |quotes_escaped|: the
// text's double quotes already carry their backslash.
std::string escape_script(std::string_view text, bool quotes_escaped) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\') {
      // The tokenizer's own backslash before a double quote stays single.
      const bool escapes_quote =
          quotes_escaped && i + 1 < text.size() && text[i + 1] == '"';
      out += escapes_quote ? "\\" : "\\\\";
    } else if (c == '"') {
      out += quotes_escaped ? "\"" : "\\\"";
    } else if (c == '/' && i > 0 && text[i - 1] == '<') {
      out += "\\/";
    } else if (c == '\n' || c == '\r') {
      // A line break ends a string literal, and the page's whole script
      // with it: a page word of a link can hold one.
      out += c == '\n' ? "\\n" : "\\r";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

std::string escape_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      // A NUL is no character of a page (a request word may decode to
      // one): written as the replacement character browsers show for it.
      case '\0': out += "&#xFFFD;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string attribute_value(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '"') {
      out += "&quot;";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string script_string(std::string_view text) {
  return escape_script(text, false);
}

std::string script_test_part(std::string_view text) {
  return escape_script(text, true);
}

std::string query_word(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                       (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                       c == '_' || c == '~' || c == ',';
    if (plain) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHexDigits[byte >> 4]);
      out.push_back(kHexDigits[byte & 15]);
    }
  }
  return out;
}

void write_attribute(std::string_view text) {
  frame::write(attribute_value(text));
}

void write_script(std::string_view text) { frame::write(script_string(text)); }

}  // namespace html
