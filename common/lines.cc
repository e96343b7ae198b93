#include "common/lines.h"

#include <algorithm>
#include <cstring>

namespace lines {

namespace {

// A piece is read with fgets(), which finds the newline in the stream's
// buffer with memchr(): reading a large map up to its last page this way
// costs a fraction of reading it a character at a time.  fgets() writes the
// characters and one NUL and leaves the rest of the buffer as it was, so
// the buffer is kept filled with newlines between reads: the first newline
// followed by a NUL ends a piece that has its newline, and otherwise the
// last NUL does (a line may hold NUL bytes).
constexpr char kUnwritten = '\n';
// One buffer for every read (the programs read from one thread), with room
// for the terminating NUL.
char g_buffer[kMaxLineLength + 1];
bool g_buffer_ready = false;

// The length of what the last fgets() into g_buffer wrote.
size_t written_length() {
  const char* newline =
      static_cast<const char*>(std::memchr(g_buffer, '\n', sizeof g_buffer));
  if (newline != nullptr && newline + 1 < g_buffer + sizeof g_buffer &&
      newline[1] == '\0') {
    return static_cast<size_t>(newline + 1 - g_buffer);
  }
  const void* end = memrchr(g_buffer, '\0', sizeof g_buffer);
  return static_cast<size_t>(static_cast<const char*>(end) - g_buffer);
}

}  // namespace

int trim_newline(std::string* text) {
  int n = static_cast<int>(text->size()) - 1;
  if (n >= 0 && (*text)[n] == '\n') text->erase(n);
  return n;
}

int read_piece(std::FILE* file, std::string* piece) {
  if (!g_buffer_ready) {
    std::memset(g_buffer, kUnwritten, sizeof g_buffer);
    g_buffer_ready = true;
  }
  piece->clear();
  if (std::fgets(g_buffer, sizeof g_buffer, file) == nullptr) return 0;
  size_t n = written_length();
  char* text = g_buffer;
  // Text mode: CR LF is one newline, and counts as one character.  A full
  // piece that ends in CR has its LF, if any, still in the stream.
  if (n >= 2 && text[n - 2] == '\r' && text[n - 1] == '\n') {
    piece->assign(text, n - 2);
    piece->push_back('\n');
  } else if (n == kMaxLineLength && text[n - 1] == '\r') {
    piece->assign(text, n - 1);
    int next = getc_unlocked(file);
    if (next == '\n') {
      piece->push_back('\n');
    } else {
      piece->push_back('\r');
      if (next != EOF) std::ungetc(next, file);
    }
  } else {
    piece->assign(text, n);
  }
  // Back to newlines for the next read, as far as this one wrote.
  std::memset(g_buffer, kUnwritten, n + 1);
  return static_cast<int>(piece->size());
}

int read_line(std::FILE* file, std::string* line) {
  if (read_piece(file, line) == 0) return 0;
  return trim_newline(line);
}

int read_whole_line(std::FILE* file, std::string* line) {
  line->clear();
  std::string piece;
  // A whole line is its pieces; only the last one ends with the newline.
  while (read_piece(file, &piece) > 0) {
    line->append(piece);
    if (piece.back() == '\n') break;
  }
  if (line->empty()) return 0;
  return trim_newline(line);
}

void start_block_reader(std::FILE* file, BlockReader* reader) {
  reader->file = file;
  reader->block.resize(kBlockSize);
  reader->start = reader->end = 0;
  reader->drained = false;
  reader->base = std::ftell(file);
}

long block_position(const BlockReader& reader) {
  return reader.base + static_cast<long>(reader.start);
}

bool seek_block_reader(BlockReader* reader, long position) {
  // The block holds the file from |base| to |base| + |end| only while the
  // file stands at that end: a read elsewhere through the same file (as
  // another reader's) moves it, and the block's refill would then read
  // from the wrong place.
  const long block_end = reader->base + static_cast<long>(reader->end);
  if (position >= reader->base && position <= block_end &&
      std::ftell(reader->file) == block_end) {
    reader->start = static_cast<size_t>(position - reader->base);
    return true;
  }
  if (std::fseek(reader->file, position, SEEK_SET) != 0) return false;
  start_block_reader(reader->file, reader);
  return true;
}

int read_block_line(BlockReader* reader, std::string_view* line,
                    bool* at_file_end) {
  // A piece is decided by at most its 1023 characters, a CR and an LF.
  constexpr size_t kDecidingLength = kMaxLineLength + 2;
  std::vector<char>& block = reader->block;
  if (reader->end - reader->start < kDecidingLength && !reader->drained) {
    const size_t rest = reader->end - reader->start;
    std::memmove(block.data(), block.data() + reader->start, rest);
    reader->base += static_cast<long>(reader->start);
    reader->start = 0;
    reader->end = rest;
    while (reader->end < block.size()) {
      const size_t got = std::fread(block.data() + reader->end, 1,
                                    block.size() - reader->end, reader->file);
      if (got == 0) {
        reader->drained = true;
        break;
      }
      reader->end += got;
    }
  }
  const char* text = block.data() + reader->start;
  const size_t available = reader->end - reader->start;
  *at_file_end = false;
  if (available == 0) {
    *line = std::string_view();
    *at_file_end = true;
    return 0;
  }
  // The newline, if the piece has one: within the piece's characters, where
  // a CR LF counts as one.
  const size_t scan = std::min(available, kMaxLineLength + 1);
  const char* newline = static_cast<const char*>(std::memchr(text, '\n', scan));
  if (newline != nullptr) {
    size_t length = static_cast<size_t>(newline - text);
    const bool crlf = length > 0 && newline[-1] == '\r';
    if (crlf) --length;
    if (length < kMaxLineLength) {
      *line = std::string_view(text, length);
      reader->start += static_cast<size_t>(newline - text) + 1;
      return static_cast<int>(length);
    }
  }
  // No line end within the piece: the piece is its first 1023 characters, or
  // what is left of the file.
  size_t length = std::min(available, kMaxLineLength);
  *line = std::string_view(text, length);
  reader->start += length;
  if (length < kMaxLineLength) {
    *at_file_end = true;
  } else if (text[length - 1] == '\r' && available == length) {
    // A full piece ending in CR looks for its LF past the end of the file.
    *at_file_end = true;
  }
  return static_cast<int>(length) - 1;
}

}  // namespace lines
