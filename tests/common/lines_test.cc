// Tests of the line reader: line ends, pieces of 1023 characters, whole
// lines.
#include "common/lines.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

TEST(TrimNewline, ReturnsLengthMinusOne) {
  struct Case {
    std::string in;
    int result;
    std::string out;
  } cases[] = {
      {"\n", 0, ""},     {"x", 0, "x"},      {"", -1, ""},
      {"ab\n", 2, "ab"}, {"ab", 1, "ab"},    {"a\n\n", 2, "a\n"},
  };
  for (const Case& c : cases) {
    std::string text = c.in;
    EXPECT_EQ(c.result, lines::trim_newline(&text)) << c.in;
    EXPECT_EQ(c.out, text);
  }
}

// Reads every line of |content| and returns "result:text|" for each call
// until read_line gives 0 with nothing left.
std::string read_all(const std::string& content) {
  std::FILE* file = fmemopen(const_cast<char*>(content.data()),
                             content.size(), "r");
  std::string out, line;
  for (int guard = 0; guard < 100; ++guard) {
    int n = lines::read_line(file, &line);
    out += std::to_string(n) + ":" + line + "|";
    if (n == 0 && std::feof(file)) break;
  }
  std::fclose(file);
  return out;
}

TEST(ReadLine, LineEndsAndPieces) {
  struct Case {
    std::string content;
    std::string expected;
  } cases[] = {
      {"ab\ncd", "2:ab|1:cd|0:|"},
      {"ab\r\ncd\r\n", "2:ab|2:cd|0:|"},
      // A CR not followed by LF is text.
      {"a\rb\n", "3:a\rb|0:|"},
      {"x\r", "1:x\r|0:|"},
      {"\n\nz\n", "0:|0:|1:z|0:|"},
      // A one-character last line without newline reads as 0.
      {"q", "0:q|"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, read_all(c.content));
}

TEST(ReadLine, LongLineComesInPiecesOf1023) {
  std::string content(2000, 'a');
  content += "\n";
  std::FILE* file = fmemopen(content.data(), content.size(), "r");
  std::string line;
  EXPECT_EQ(1022, lines::read_line(file, &line));
  EXPECT_EQ(1023u, line.size());
  EXPECT_EQ(977, lines::read_line(file, &line));
  EXPECT_EQ(977u, line.size());
  EXPECT_EQ(0, lines::read_line(file, &line));
  std::fclose(file);
}

TEST(ReadLine, CrBeforeLfDoesNotCountTowardsThePiece) {
  // 1022 characters, CR LF: one line, the CR belonging to the line end.
  std::string content(1022, 'b');
  content += "\r\nnext\r\n";
  std::FILE* file = fmemopen(content.data(), content.size(), "r");
  std::string line;
  EXPECT_EQ(1022, lines::read_line(file, &line));
  EXPECT_EQ(std::string(1022, 'b'), line);
  EXPECT_EQ(4, lines::read_line(file, &line));
  EXPECT_EQ("next", line);
  std::fclose(file);
}

TEST(ReadLine, ExactPieceLeavesAnEmptyRest) {
  // 1023 characters and a line end: the empty rest is an empty line.
  std::string content(1023, 'c');
  content += "\nd\n";
  std::FILE* file = fmemopen(content.data(), content.size(), "r");
  std::string line;
  EXPECT_EQ(1022, lines::read_line(file, &line));
  EXPECT_EQ(0, lines::read_line(file, &line));
  EXPECT_EQ("", line);
  EXPECT_EQ(1, lines::read_line(file, &line));
  std::fclose(file);
}

TEST(ReadWholeLine, KeepsLongLinesWhole) {
  std::string content = std::string(3000, 'w') + "\r\n\r\nx\ny";
  std::FILE* file = fmemopen(content.data(), content.size(), "r");
  std::string line;
  EXPECT_EQ(3000, lines::read_whole_line(file, &line));
  EXPECT_EQ(std::string(3000, 'w'), line);
  EXPECT_EQ(0, lines::read_whole_line(file, &line));
  EXPECT_EQ(1, lines::read_whole_line(file, &line));
  EXPECT_EQ("x", line);
  EXPECT_EQ(0, lines::read_whole_line(file, &line));
  EXPECT_EQ("y", line);
  EXPECT_EQ(0, lines::read_whole_line(file, &line));
  EXPECT_EQ("", line);
  std::fclose(file);
}

// The reader as a character loop: CR LF is one newline, pieces stop at
// 1023 characters.  The reader itself works on whole buffers, so it is
// checked against this plain model where buffers and line ends meet.
std::string model_pieces(const std::string& content) {
  std::string out;
  size_t i = 0;
  while (i < content.size()) {
    std::string piece;
    while (piece.size() < lines::kMaxLineLength && i < content.size()) {
      char c = content[i++];
      if (c == '\r' && i < content.size() && content[i] == '\n') c = content[i++];
      piece.push_back(c);
      if (c == '\n') break;
    }
    out += std::to_string(piece.size()) + ":" + piece + "|";
  }
  return out;
}

std::string reader_pieces(const std::string& content) {
  std::FILE* file = fmemopen(const_cast<char*>(content.data()),
                             content.size(), "r");
  std::string out, piece;
  for (int guard = 0; guard < 100000; ++guard) {
    int n = lines::read_piece(file, &piece);
    if (n == 0) break;
    out += std::to_string(n) + ":" + piece + "|";
  }
  std::fclose(file);
  return out;
}

// Contents whose CR, LF or NUL falls just before, on and after the end of a
// piece, followed by more lines so that a wrong split shows, and short
// oddities.
std::vector<std::string> edge_contents() {
  const std::string nul(1, '\0');
  std::vector<std::string> contents = {
      "", "\n", "\r", "\r\n", "\r\r\n", "a" + nul + "b\n" + nul + "\n",
      nul, "x" + nul, "end" + nul + "\r", "\n\n\r\n\n", "q", "ab\ncd"};
  for (size_t length = 1020; length <= 1026; ++length) {
    for (const std::string& end : {std::string("\r\n"), std::string("\n"),
                                   std::string("\r"), std::string("\rx\n"),
                                   nul + "\n", std::string("")}) {
      contents.push_back(std::string(length, 'a') + end + "next\r\nlast");
      contents.push_back(std::string(length, 'a') + end);
    }
  }
  // Pieces that straddle the block the block reader reads in.
  std::string lines;
  while (lines.size() < 2 * lines::kBlockSize) lines += "page,el,t,1,2\r\n";
  contents.push_back(lines);
  contents.push_back(std::string(lines::kBlockSize - 1, 'b') + "\r\n" + lines);
  return contents;
}

TEST(ReadPiece, AgreesWithTheCharacterModelAtEveryEdge) {
  for (const std::string& content : edge_contents()) {
    EXPECT_EQ(model_pieces(content), reader_pieces(content))
        << "content of " << content.size() << " characters";
  }
}

// "result:line:end|" for each read_line() call, with feof() after it.
std::string file_lines(const std::string& content) {
  std::FILE* file = fmemopen(const_cast<char*>(content.data()),
                             content.size(), "r");
  std::string out, line;
  for (int guard = 0; guard < 100000; ++guard) {
    int n = lines::read_line(file, &line);
    if (line.empty() && n == 0 && std::feof(file)) break;
    out += std::to_string(n) + ":" + line + ":" +
           (std::feof(file) ? "end" : "") + "|";
  }
  std::fclose(file);
  return out;
}

// The same through a block reader.
std::string block_lines(const std::string& content) {
  std::FILE* file = fmemopen(const_cast<char*>(content.data()),
                             content.size(), "r");
  lines::BlockReader reader;
  lines::start_block_reader(file, &reader);
  std::string out;
  std::string_view line;
  bool end = false;
  for (int guard = 0; guard < 100000; ++guard) {
    int n = lines::read_block_line(&reader, &line, &end);
    if (line.empty() && n == 0 && end) break;
    out += std::to_string(n) + ":" + std::string(line) + ":" +
           (end ? "end" : "") + "|";
  }
  std::fclose(file);
  return out;
}

TEST(BlockReader, ReadsAsReadLineAndFeofTell) {
  for (const std::string& content : edge_contents()) {
    EXPECT_EQ(file_lines(content), block_lines(content))
        << "content of " << content.size() << " characters";
  }
}

// One read_block_line() call as "result:line:end".
std::string block_line(lines::BlockReader* reader) {
  std::string_view line;
  bool end = false;
  const int n = lines::read_block_line(reader, &line, &end);
  return std::to_string(n) + ":" + std::string(line) + ":" + (end ? "end" : "");
}

// A piece read after seek_block_reader() to the position block_position()
// told before it is the piece read then: forwards and backwards, within the
// block and beyond it, and after the file was moved by another reader.
TEST(BlockReader, SeeksBackToThePositionsItTold) {
  for (const std::string& content : edge_contents()) {
    if (content.empty()) continue;  // no memory file of no bytes
    std::FILE* file = fmemopen(const_cast<char*>(content.data()),
                               content.size(), "r");
    ASSERT_NE(nullptr, file);
    lines::BlockReader reader;
    lines::start_block_reader(file, &reader);
    std::vector<long> positions;
    std::vector<std::string> pieces;
    for (int guard = 0; guard < 100000; ++guard) {
      positions.push_back(lines::block_position(reader));
      pieces.push_back(block_line(&reader));
      if (pieces.back() == "0::end") break;
    }
    EXPECT_EQ(static_cast<long>(content.size()), positions.back());
    // Last to first, then every third from the first.
    std::vector<size_t> order;
    for (size_t i = pieces.size(); i-- > 0;) order.push_back(i);
    for (size_t i = 0; i < pieces.size(); i += 3) order.push_back(i);
    for (size_t i : order) {
      ASSERT_TRUE(lines::seek_block_reader(&reader, positions[i]));
      EXPECT_EQ(positions[i], lines::block_position(reader));
      EXPECT_EQ(pieces[i], block_line(&reader))
          << "piece " << i << " of content of " << content.size();
    }
    std::fclose(file);
  }
}

// A read of the same file elsewhere moves the file under the block: a seek
// into the block then starts a fresh one, or its refill would read the
// wrong part of the file.
TEST(BlockReader, SeekAfterAnotherReadOfTheFile) {
  std::string content;
  for (int i = 0; content.size() < 3 * lines::kBlockSize; ++i) {
    content += "page" + std::to_string(i) + ",el,t,1,2\r\n";
  }
  std::FILE* file = fmemopen(&content[0], content.size(), "r");
  ASSERT_NE(nullptr, file);
  lines::BlockReader reader;
  lines::start_block_reader(file, &reader);
  std::vector<std::string> pieces;
  for (;;) {
    pieces.push_back(block_line(&reader));
    if (pieces.back() == "0::end") break;
  }
  const long second = static_cast<long>(content.find('\n') + 1);
  ASSERT_TRUE(lines::seek_block_reader(&reader, second));
  block_line(&reader);
  std::fseek(file, 0, SEEK_SET);
  std::string other;
  lines::read_line(file, &other);
  ASSERT_TRUE(lines::seek_block_reader(&reader, second));
  for (size_t i = 1; i < pieces.size(); ++i) {
    ASSERT_EQ(pieces[i], block_line(&reader)) << "piece " << i;
  }
  std::fclose(file);
}
}  // namespace
