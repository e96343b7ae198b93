// Tests of the response: the exit routine from every document state, the
// message table and the document state.
#include "common/frame.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Captures what the frame writes during one test.
struct Capture {
  char* data = nullptr;
  size_t size = 0;
  std::FILE* file = nullptr;
  // Output is redirected before the reset, so everything the frame writes in the test is captured.
  Capture() {
    file = open_memstream(&data, &size);
    frame::set_output(file);
    frame::reset_for_test();
  }
  // The flush makes data and size include everything written so far.
  std::string text() {
    std::fflush(file);
    return std::string(data, size);
  }
  ~Capture() {
    frame::set_output(nullptr);
    std::fclose(file);
    std::free(data);
  }
};

// These pieces are in the order a full page needs them; each state skips the pieces already sent.
const std::string kHeader =
    "Content-type: text/html; charset=utf-8\n\n"
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n";
const std::string kHead = "<html>\n<head>\n<title>\n";
const std::string kBody =
    "</title>\n"
    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\n"
    "</head>\n<body>\n";
const std::string kEnd = "</body>\n</html>\n";

// finish_document writes the pieces the current state has not reached. For a nonzero code, it adds
// an "Error N text" line before the closing tags. It returns the code and leaves the state at 5.
// From state 2, for instance, output begins at kBody.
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
      {1, 15, kHead + kBody + "Error 15 Cross-site request refused\n" + kEnd},
      {0, 16, kHeader + kHead + kBody + "Error 16 Address not found\n" + kEnd},
      {1, 17, kHead + kBody + "Error 17 Login required\n" + kEnd},
      {1, 99, kHead + kBody + "Error 99 \n" + kEnd},
      // Once the program opened the body, only the closing tags follow.
      {3, 3, kEnd},
      {4, 3, "</html>\n"},
      {5, 3, ""},
  };
  for (const Case& c : cases) {
    Capture capture;
    frame::set_document_state(static_cast<frame::DocumentState>(c.state));
    EXPECT_EQ(c.code, frame::finish_document(static_cast<frame::Error>(c.code)));
    EXPECT_EQ(c.expected, capture.text()) << "state " << c.state << " code "
                                          << c.code;
    EXPECT_EQ(5, frame::document_state());
  }
}

// At state 5 a further call writes nothing, but still returns its own code.
TEST(FinishDocument, SecondCallWritesNothing) {
  Capture capture;
  frame::set_document_state(frame::kStateHeader);
  EXPECT_EQ(7, frame::finish_document(frame::kDelimiterNotFound));
  std::string first = capture.text();
  EXPECT_EQ(2, frame::finish_document(frame::kFileIsEmpty));
  EXPECT_EQ(first, capture.text());
}

// set_document_state ignores a lower value, so the state stays 3.
TEST(DocumentState, NeverGoesDown) {
  Capture capture;
  frame::set_document_state(frame::kStateBodyOpen);
  frame::set_document_state(frame::kStateHeader);
  EXPECT_EQ(3, frame::document_state());
}

// Each write_piece writes its own text and raises the state. After kPageEnd, finish_document adds
// nothing.
TEST(DocumentState, APieceRaisesTheStateWithItsText) {
  Capture capture;
  frame::write_header_step();
  frame::write_piece(frame::kTitleOpen, frame::kStateTitleOpen);
  frame::write("T");
  frame::write_piece(frame::kBodyOpen, frame::kStateBodyOpen);
  frame::write(">");
  frame::write_piece(frame::kPageEnd, frame::kStateComplete);
  EXPECT_EQ(5, frame::document_state());
  EXPECT_EQ(frame::kOk, frame::finish_document(frame::kOk));
  EXPECT_EQ(kHeader + "<html>\n<head>\n<title>T</head>\n<body></body></html>\n",
            capture.text());
}

// With the flag on, complete UTF-8 characters pass through, even one split across two writes, as
// E2 82 then AC. A byte that forms no complete character becomes a three-byte sequence, including
// the C3 still pending when finish_document runs, which comes out before the closing tags. Outside
// the flag, bytes pass through unchanged.
TEST(Response, BytesGoOutAsCharactersWhenAsked) {
  Capture capture;
  frame::set_document_state(frame::kStateBodyOpen);
  frame::write("M\xFC");
  frame::set_bytes_as_characters(true);
  // A character cut between two pieces, and one cut off at the end.
  frame::write("M\xFCn \xE2\x82");
  frame::writef("\xAC%s", "\xE9");
  frame::write("\xC3");
  frame::finish_document(frame::kOk);
  frame::set_bytes_as_characters(false);
  frame::write("\xFC");
  EXPECT_EQ(capture.text(),
            "M\xFC" "M\xEF\x9F\xBCn \xE2\x82\xAC\xEF\x9F\xA9" "\xEF\x9F\x83"
            "</body>\n</html>\n" "\xFC");
}

}  // namespace
