/*
 * Reads text lines one character at a time with getc(), folding CR LF into one LF. read_piece()
 * stops after kMaxLineLength characters, read_line() trims the newline off a piece, and
 * read_whole_line() has no length limit.
 */
#include "common/line_reader.h"

namespace lines {

namespace {

// Reads one character in text mode: CR LF comes back as LF.
int get_text_char(std::FILE* file) {
  int c = std::getc(file);
  if (c != '\r') return c;
  int next = std::getc(file);
  if (next == '\n') return '\n';
  // A lone CR stays a CR, and the character after it goes back to the stream for the next read; at
  // end of file nothing goes back.
  if (next != EOF) std::ungetc(next, file);
  return '\r';
}

}  // namespace

int trim_newline(std::string* text) {
  int n = static_cast<int>(text->size()) - 1;
  if (n >= 0 && (*text)[n] == '\n') text->erase(n);
  return n;
}

int read_piece(std::FILE* file, std::string* piece) {
  piece->clear();
  // A line longer than the limit leaves its rest in the stream for the next call.
  while (piece->size() < kMaxLineLength) {
    int c = get_text_char(file);
    if (c == EOF) break;
    piece->push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  return static_cast<int>(piece->size());
}

int read_line(std::FILE* file, std::string* line) {
  if (read_piece(file, line) == 0) return 0;
  return trim_newline(line);
}

int read_whole_line(std::FILE* file, std::string* line) {
  line->clear();
  for (;;) {
    int c = get_text_char(file);
    if (c == EOF) break;
    line->push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  // Empty only at end of file, since a newline read on its own is kept.
  if (line->empty()) return 0;
  return trim_newline(line);
}

}  // namespace lines
