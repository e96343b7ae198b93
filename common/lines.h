// The line reader every text file of the system is read with: map files and
// configuration files, written with CR LF or LF line ends.
#ifndef KORVADEX_COMMON_LINES_H_
#define KORVADEX_COMMON_LINES_H_

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace lines {

// A line of any text file is read in pieces of at most this many characters
// (a 1024-byte buffer with its terminator in the original design).
constexpr size_t kMaxLineLength = 1023;

// Removes one trailing newline from |text|.  Returns its length minus one
// (before the removal), so a newline-terminated line gives its length
// without the newline and an empty text gives -1.
int trim_newline(std::string* text);

// Reads one line piece of at most kMaxLineLength characters from |file|
// into |piece| in text mode, its newline kept.  Returns the piece's length;
// 0 only at the end of the file.
int read_piece(std::FILE* file, std::string* piece);

// Reads one line piece of at most kMaxLineLength characters from |file| into
// |line|, in text mode: a CR right before LF belongs to the line end.
// Returns 0 when nothing could be read (|line| empty), else trim_newline()'s
// result, so an empty line and a one-character last line without newline
// also give 0.  A longer line comes back piece by piece.
int read_line(std::FILE* file, std::string* line);

// Reads one whole line of any length from |file| into |line|, in text mode,
// and returns as read_line() does.  The editor reads map files this way so
// that saving never splits a line longer than a piece into two lines.
int read_whole_line(std::FILE* file, std::string* line);

// Reads the lines of a file from where it stands through a block of its
// own: for reading through many lines (the pages before the one asked for)
// at the cost of a memchr() per line and no copy.
struct BlockReader {
  std::FILE* file = nullptr;
  std::vector<char> block;  // read from the file, kBlockSize long
  size_t start = 0;         // the first unread character in |block|
  size_t end = 0;           // the end of what |block| holds
  bool drained = false;     // the file has nothing more to read
  long base = 0;            // the file position of block[0]
};

// The block a BlockReader reads the file in.  More than a piece and its
// CR LF, so that every piece is decided within the block; large enough that
// a map is read in a few system calls.
constexpr size_t kBlockSize = 64 * 1024;

// Starts reading |file| from its current position through |reader|.
void start_block_reader(std::FILE* file, BlockReader* reader);

// The file position of the next unread character: where the line that
// read_block_line() returns next begins.
long block_position(const BlockReader& reader);

// Moves |reader| to file position |position| of its file, which must be a
// position where a line piece begins (block_position() told it).  A
// position within the block already read costs no read, so pages near each
// other are read from one block; anything else is a seek and a fresh
// block.  Returns false when the file cannot be positioned there.
bool seek_block_reader(BlockReader* reader, long position);

// Reads the next line piece as read_line() reads it and returns what
// read_line() returns.  |line| views the piece without its line end, valid
// until the next call.  |at_file_end| becomes what feof() would tell after
// read_line(): the piece met the end of the file.
int read_block_line(BlockReader* reader, std::string_view* line,
                    bool* at_file_end);

}  // namespace lines

#endif  // KORVADEX_COMMON_LINES_H_
