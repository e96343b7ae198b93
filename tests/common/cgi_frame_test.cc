/*
 * Checks how the frame module writes a CGI document and reads its input: how finish_document
 * completes a page from each document state, the line readers' piece sizes and line ends, how
 * request words come from QUERY_STRING or the arguments, and the usage pages. Capture sends the
 * frame's output to an in-memory stream and resets the frame, so each test reads exactly what it
 * caused. The document state only rises, and reaching 5 means the document is finished: later
 * calls write nothing.
 */
#include "common/cgi_frame.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Captures what the frame writes during one test.
struct Capture {
  // open_memstream owns data and size and updates them only on fflush or fclose, which is why
  // text() flushes before reading them.
  char* data = nullptr;
  size_t size = 0;
  std::FILE* file = nullptr;
  Capture() {
    file = open_memstream(&data, &size);
    frame::set_output(file);
    frame::reset_for_test();
  }
  std::string text() {
    std::fflush(file);
    return std::string(data, size);
  }
  // Output is detached before fclose so the frame keeps no pointer to a closed stream; data stays
  // valid until fclose and is freed only after it.
  ~Capture() {
    frame::set_output(nullptr);
    std::fclose(file);
    std::free(data);
  }
};

// These are the pieces finish_document writes, and each state skips more of them: state 0 writes
// all four, 1 drops the header, 2 drops the head too, 3 writes only kEnd, 4 only "</html>", 5
// nothing.
const std::string kHeader =
    "Content-type: text/html\n\n"
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n";
const std::string kHead = "<html>\n<head>\n<title>\n";
const std::string kBody = "</title>\n</head>\n<body>\n";
const std::string kEnd = "</body>\n</html>\n";

TEST(FinishDocument, WritesWhatEachStateMisses) {
  struct Case {
    int state;
    int code;
    std::string expected;
  } cases[] = {
      {0, 0, kHeader + kHead + kBody + kEnd},
      {1, 0, kHead + kBody + kEnd},
      {1, 1, kHead + kBody + "Error 1 Could not open file\n" + kEnd},
      {1, 2, kHead + kBody + "Error 2 File is empty\n" + kEnd},
      {1, 3,
       kHead + kBody +
           "Error 3 Invalid KORVADEX file - first line is not 'korvadex v1,'\n" +
           kEnd},
      {2, 4, kBody + "Error 4 Invalid page start\n" + kEnd},
      {2, 6, kBody + "Error 6 Out of Memory\n" + kEnd},
      {2, 7, kBody + "Error 7 Delimiter not found\n" + kEnd},
      {2, 8, kBody + "Error 8 Page not found\n" + kEnd},
      {2, 9, kBody + "Error 9 File already exists\n" + kEnd},
      {2, 10, kBody + "Error 10 . / \\ not allowed in file name\n" + kEnd},
      // Code 13's text ends in its own newline: an empty line follows.
      {1, 13, kHead + kBody + "Error 13 Application not in registry\n\n" + kEnd},
      // Codes without text print the empty text after a blank.
      {1, 14, kHead + kBody + "Error 14 \n" + kEnd},
      {1, 5, kHead + kBody + "Error 5 \n" + kEnd},
      {1, 99, kHead + kBody + "Error 99 \n" + kEnd},
      // Once the program opened the body, only the closing tags follow.
      {3, 3, kEnd},
      {4, 3, "</html>\n"},
      {5, 3, ""},
  };
  // A fresh Capture per case keeps the cases' output apart; whatever the starting state, it ends
  // at 5.
  for (const Case& c : cases) {
    Capture capture;
    frame::set_document_state(c.state);
    EXPECT_EQ(c.code, frame::finish_document(c.code));
    EXPECT_EQ(c.expected, capture.text()) << "state " << c.state << " code "
                                          << c.code;
    EXPECT_EQ(5, frame::document_state());
  }
}

// The second call still returns its code, but the state is already 5, so the output is unchanged.
TEST(FinishDocument, SecondCallWritesNothing) {
  Capture capture;
  frame::set_document_state(1);
  EXPECT_EQ(7, frame::finish_document(7));
  std::string first = capture.text();
  EXPECT_EQ(2, frame::finish_document(2));
  EXPECT_EQ(first, capture.text());
}

// A lower state is ignored: 3 followed by 1 stays 3.
TEST(DocumentState, NeverGoesDown) {
  Capture capture;
  frame::set_document_state(3);
  frame::set_document_state(1);
  EXPECT_EQ(3, frame::document_state());
}

// The result is the length before trimming minus one, so the empty string gives -1 and only one
// trailing newline is removed ("a\n\n" keeps "a\n").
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
    EXPECT_EQ(c.result, frame::trim_newline(&text)) << c.in;
    EXPECT_EQ(c.out, text);
  }
}

// Reads every line of |content| and returns "result:text|" for each call
// until read_line gives 0 with nothing left.
std::string read_all(const std::string& content) {
  // The stream is opened only for reading, so the const_cast string is never written through.
  std::FILE* file = fmemopen(const_cast<char*>(content.data()),
                             content.size(), "r");
  std::string out, line;
  // The guard caps the calls at 100 so a reader that never reaches end of file cannot hang the
  // test.
  for (int guard = 0; guard < 100; ++guard) {
    int n = frame::read_line(file, &line);
    out += std::to_string(n) + ":" + line + "|";
    // A 0 alone can be an empty line; only 0 together with feof ends the reading.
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

// read_line returns the characters read minus one: a full piece of 1023 gives 1022, and the rest,
// 977 characters plus the newline, gives 978 - 1 = 977.
TEST(ReadLine, LongLineComesInPiecesOf1023) {
  std::string content(2000, 'a');
  content += "\n";
  std::FILE* file = fmemopen(content.data(), content.size(), "r");
  std::string line;
  EXPECT_EQ(1022, frame::read_line(file, &line));
  EXPECT_EQ(1023u, line.size());
  EXPECT_EQ(977, frame::read_line(file, &line));
  EXPECT_EQ(977u, line.size());
  EXPECT_EQ(0, frame::read_line(file, &line));
  std::fclose(file);
}

// The CR of CR LF does not take room in the piece, so 1022 characters plus CR LF still read as one
// line of 1022.
TEST(ReadLine, CrBeforeLfDoesNotCountTowardsThePiece) {
  // 1022 characters, CR LF: one line, the CR belonging to the line end.
  std::string content(1022, 'b');
  content += "\r\nnext\r\n";
  std::FILE* file = fmemopen(content.data(), content.size(), "r");
  std::string line;
  EXPECT_EQ(1022, frame::read_line(file, &line));
  EXPECT_EQ(std::string(1022, 'b'), line);
  EXPECT_EQ(4, frame::read_line(file, &line));
  EXPECT_EQ("next", line);
  std::fclose(file);
}

// 1023 characters fill the piece exactly, so the newline left behind reads as an empty line
// returning 0 before "d" returns 1.
TEST(ReadLine, ExactPieceLeavesAnEmptyRest) {
  // 1023 characters and a line end: the empty rest is an empty line.
  std::string content(1023, 'c');
  content += "\nd\n";
  std::FILE* file = fmemopen(content.data(), content.size(), "r");
  std::string line;
  EXPECT_EQ(1022, frame::read_line(file, &line));
  EXPECT_EQ(0, frame::read_line(file, &line));
  EXPECT_EQ("", line);
  EXPECT_EQ(1, frame::read_line(file, &line));
  std::fclose(file);
}

// Runs request_words with the given QUERY_STRING (nullptr: unset).
std::vector<std::string> words_for(const char* query,
                                   std::vector<std::string> args) {
  // A set QUERY_STRING stands for a run under a web server; it is unset afterwards so later tests
  // start without one.
  if (query) setenv("QUERY_STRING", query, 1); else unsetenv("QUERY_STRING");
  std::vector<char*> argv;
  std::string program = "korvadex";
  // argv[0] is the program name, and the count passed includes it.
  argv.push_back(program.data());
  for (std::string& a : args) argv.push_back(a.data());
  std::vector<std::string> words =
      frame::request_words(static_cast<int>(argv.size()), argv.data());
  unsetenv("QUERY_STRING");
  return words;
}

TEST(RequestWords, FromQueryStringOrArguments) {
  using V = std::vector<std::string>;
  EXPECT_EQ((V{"plan", "Home"}), words_for(nullptr, {"plan", "Home"}));
  EXPECT_EQ((V{}), words_for(nullptr, {}));
  // Under a web server the arguments are ignored.
  EXPECT_EQ((V{"plan", "Home"}), words_for("plan+Home", {"pl\\an"}));
  // Words are split at '+' before %XX is decoded, so %2B gives a literal '+' inside the word.
  EXPECT_EQ((V{"my map", "a+b"}), words_for("my%20map+a%2Bb", {}));
  EXPECT_EQ((V{}), words_for("", {"plan"}));
  // A query containing '=' yields no words, and the arguments are not used instead.
  EXPECT_EQ((V{}), words_for("MapFile=x", {"plan"}));
  EXPECT_EQ((V{"plan", "", ""}), words_for("plan++", {}));
  // A broken escape stays as it stands.
  EXPECT_EQ((V{"100%", "%zz"}), words_for("100%+%zz", {}));
}

TEST(Usage, ViewerUnderWebServerAndFromShell) {
  {
    Capture capture;
    frame::set_document_state(1);
    // Under a web server the usage is wrapped in HTML with <BR> line breaks; the viewer returns 1
    // and finishing from state 1 adds head, body and end.
    EXPECT_EQ(1, frame::print_viewer_usage(true));
    EXPECT_EQ("<HTML>Usage: korvadex?mapfile start_map<BR>       "
              "korvadex?mapfile start_map</HTML>\n" +
                  kHead + kBody + kEnd,
              capture.text());
  }
  {
    Capture capture;
    frame::set_document_state(1);
    EXPECT_EQ(1, frame::print_viewer_usage(false));
    EXPECT_EQ("Usage: korvadex?mapfile start_map\n       "
              "korvadex?mapfile start_map\n" +
                  kHead + kBody + kEnd,
              capture.text());
  }
}

TEST(Usage, Editor) {
  Capture capture;
  frame::set_document_state(1);
  // The editor's usage returns 0 and finishes the document itself, leaving state 5.
  EXPECT_EQ(0, frame::print_editor_usage());
  EXPECT_EQ(
      "<HTML><body>\nUsage:<br>\n"
      " http://localhost/cgi-bin/korvadexed<br>\n Create a new map file<br>\n"
      " http://localhost/cgi-bin/korvadexed?mapfile<br>\n Edit the existing "
      "map file 'mapfile'<br>\n"
      " http://localhost/cgi-bin/korvadexed?mapfile+pagname<br>\n Edit the "
      "existing page 'pagnam' in the existing map file 'mapfile'<br>\n"
      "</body>\n</html>\n",
      capture.text());
  EXPECT_EQ(5, frame::document_state());
}

}  // namespace

namespace {

// read_whole_line has no piece limit and drops the CR of CR LF: 3000 characters read as one line
// returning 3000, while a last line without a newline ("y") returns 0, told apart from end only by
// its text.
TEST(ReadWholeLine, KeepsLongLinesWhole) {
  std::string content = std::string(3000, 'w') + "\r\n\r\nx\ny";
  std::FILE* file = fmemopen(content.data(), content.size(), "r");
  std::string line;
  EXPECT_EQ(3000, frame::read_whole_line(file, &line));
  EXPECT_EQ(std::string(3000, 'w'), line);
  EXPECT_EQ(0, frame::read_whole_line(file, &line));
  EXPECT_EQ(1, frame::read_whole_line(file, &line));
  EXPECT_EQ("x", line);
  EXPECT_EQ(0, frame::read_whole_line(file, &line));
  EXPECT_EQ("y", line);
  EXPECT_EQ(0, frame::read_whole_line(file, &line));
  EXPECT_EQ("", line);
  std::fclose(file);
}

}  // namespace
