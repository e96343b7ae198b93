// The evaluation of SNMP Test, SNMP Value and SNMP Tests Summary elements.
#include "viewer/evaluate.h"

#include <algorithm>
#include <cstdlib>
#include <map>

#include "common/str.h"

namespace evaluation {

namespace {

// The display of a test judged |pass|: its pass or fail image.
Display image_of(const mapfile::SnmpTest& test, bool pass) {
  Display display;
  display.pass = pass;
  display.text = pass ? test.pass : test.fail;
  return display;
}

// True for the two element types that ask their own question.
bool asks_question(mapfile::ElementType type) {
  return type == mapfile::kSnmpTest || type == mapfile::kSnmpValue;
}

}  // namespace

// Null for a slot outside kSnmpSlotBase up to kSlotCount or for an empty slot; otherwise a pointer
// into |table|, good only while the table lives.
const mapfile::SnmpTest* test_of_slot(const mapfile::SlotTable& table,
                                      int slot) {
  if (slot < mapfile::kSnmpSlotBase || slot >= mapfile::kSlotCount) {
    return nullptr;
  }
  if (table.slots[slot].state == mapfile::kSlotEmpty) return nullptr;
  return &table.slots[slot].test;
}

// False when the test has no OID or its text does not parse; only then may |oid| be left unfilled.
bool sendable_oid(const mapfile::SnmpTest& test, snmpquery::Oid* oid) {
  if (!test.has_oid) return false;
  return snmpquery::parse_oid_text(test.oid, oid) == snmpquery::kOidOk;
}

// Reads only a leading decimal number: blanks, a sign, digits with an optional fraction and an
// exponent, and ignores the rest, so " 42.5 kB" gives 42.5, "0x10" gives 0 and "inf" gives 0,
// forms strtod alone would read otherwise.
double number_of_text(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && str::is_space(text[i])) ++i;
  size_t begin = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  size_t digits = 0;
  while (i < text.size() && str::is_digit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && str::is_digit(text[i])) ++i, ++digits;
  }
  // No digit in the integer or fraction part, as in "-" or ".", means 0 rather than a parse.
  if (digits == 0) return 0.0;
  // The exponent counts only when digits follow it.
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    if (j < text.size() && str::is_digit(text[j])) {
      while (j < text.size() && str::is_digit(text[j])) ++j;
      // "1e" or "1e+" keeps i before the 'e', so only "1" is converted.
      i = j;
    }
  }
  // Copied because strtod needs a terminated string and the view need not be one.
  std::string number(text.substr(begin, i - begin));
  return strtod(number.c_str(), nullptr);
}

// String operators compare the raw answer; the others put the item's own number on the left, so an
// item "10" with kOpLess holds for an answer of 12.
bool test_item_holds(const mapfile::TestItem& item, double number,
                     std::string_view value) {
  switch (item.op) {
    case mapfile::kOpStringEqual:
      return value == item.value;
    case mapfile::kOpStringNotEqual:
      return value != item.value;
    default:
      break;
  }
  double x = number_of_text(item.value);
  switch (item.op) {
    case mapfile::kOpEqual:
      return x == number;
    case mapfile::kOpLessEqual:
      return x <= number;
    case mapfile::kOpLess:
      return x < number;
    case mapfile::kOpGreaterEqual:
      return x >= number;
    case mapfile::kOpGreater:
      return x > number;
    case mapfile::kOpNotEqual:
      return x != number;
    default:
      return false;  // the parser gives no other operator before the OID
  }
}

// A Value element passes whenever it was answered and shows the answer; a Test fails on any other
// status, and otherwise passes only when every item holds, so a test with no items passes once
// answered.
Display judge_answer(const mapfile::SnmpTest& test, mapfile::ElementType type,
                     snmpquery::QueryStatus status, const std::string& value) {
  if (type == mapfile::kSnmpValue) {
    Display display;
    display.pass = status == snmpquery::kQueryAnswered;
    display.text = display.pass ? value : kNotAvailable;
    return display;
  }
  if (status != snmpquery::kQueryAnswered) return image_of(test, false);
  double number = number_of_text(value);
  for (const mapfile::TestItem& item : test.items) {
    if (!test_item_holds(item, number, value)) return image_of(test, false);
  }
  return image_of(test, true);
}

// Used when no question went out: a Value shows kNotAvailable, a Test its fail image, and a null
// test leaves the Display as constructed.
Display unsendable_display(const mapfile::SnmpTest* test,
                           mapfile::ElementType type) {
  Display display;
  if (type == mapfile::kSnmpValue) {
    display.text = kNotAvailable;
  } else if (test != nullptr) {
    display.text = test->fail;
  }
  return display;
}

// A test without an OID, or no test, leaves the ticket at its default, which finish_question takes
// as kNoTicket.
Question start_question(const std::string& name, const std::string& community,
                        const mapfile::SnmpTest* test) {
  Question question;
  question.test = test;
  if (test != nullptr && test->has_oid) {
    question.ticket = answers::start(name, community, test->oid);
  }
  return question;
}

Display finish_question(const Question& question, mapfile::ElementType type) {
  if (question.ticket == kNoTicket) {
    return unsendable_display(question.test, type);
  }
  std::string value;
  const snmpquery::QueryStatus status =
      answers::wait(question.ticket, type == mapfile::kSnmpValue, &value);
  Display display = judge_answer(*question.test, type, status, value);
  // Only SNMP Test elements record their result, which yields the time since which it has held.
  if (type == mapfile::kSnmpTest) {
    display.since = answers::note_test_result(question.ticket, *question.test,
                                              display.pass);
  }
  return display;
}

// Depth-first over summarised pages; |visited| is shared by one summary's whole walk, so a page
// reached twice, or a cycle, contributes its tests once.
void walk_summarised_page(const MapSource& source, const std::string& page,
                          int depth, std::vector<std::string>* visited,
                          std::vector<Question>* tests) {
  if (std::find(visited->begin(), visited->end(), page) != visited->end()) {
    return;
  }
  if (depth > kMaxSummaryDepth) {  // a chain this deep is broken
    // The empty Question has neither ticket nor test, so finish_question judges it through
    // unsendable_display.
    tests->push_back(Question());
    return;
  }
  visited->push_back(page);

  // A page that does not exist has no tests, so it passes.
  mapfile::Page read;
  mapfile::read_page(source.file, source.first_page, page, &read);
  for (const mapfile::Element& element : read.elements) {
    if (element.type_code == mapfile::kSnmpTest) {
      tests->push_back(start_question(element.name, element.text,
                                      test_of_slot(*source.table, element.slot)));
    } else if (element.type_code == mapfile::kSnmpSummary) {
      walk_summarised_page(source, element.name, depth + 1, visited, tests);
    }
  }
}

// Fills answers->elements in step with page.elements; an element that is neither a question nor a
// summary keeps a default ElementAnswer.
void start_page_questions(const MapSource& source, const mapfile::Page& page,
                          PageAnswers* answers) {
  answers->elements.assign(page.elements.size(), ElementAnswer());
  answers->summaries.clear();
  std::map<std::string, int> summary_of_page;
  for (size_t i = 0; i < page.elements.size(); ++i) {
    const mapfile::Element& element = page.elements[i];
    ElementAnswer& answer = answers->elements[i];
    if (asks_question(element.type_code)) {
      answer.question = start_question(
          element.name, element.text, test_of_slot(*source.table, element.slot));
    } else if (element.type_code == mapfile::kSnmpSummary) {
      // Several summary elements naming the same page share one walk and one index into
      // answers->summaries.
      auto walked = summary_of_page.find(element.name);
      if (walked == summary_of_page.end()) {
        walked = summary_of_page
                     .emplace(element.name,
                              static_cast<int>(answers->summaries.size()))
                     .first;
        answers->summaries.emplace_back();
        // Each summary walk starts its own visited list, so two summaries of different pages may
        // both reach, and ask, the same page.
        std::vector<std::string> visited;
        walk_summarised_page(source, element.name, 1, &visited,
                             &answers->summaries.back().tests);
      }
      answer.summary = walked->second;
    }
  }
}

// Stops at the first failing test; the later questions are not waited for here.
bool tests_pass(const std::vector<Question>& tests) {
  for (const Question& test : tests) {
    if (!finish_question(test, mapfile::kSnmpTest).pass) return false;
  }
  return true;
}

// Judged once, so a summary shown by several elements waits for its tests only the first time.
bool summary_passes(Summary* summary) {
  if (!summary->judged) {
    summary->pass = tests_pass(summary->tests);
    summary->judged = true;
  }
  return summary->pass;
}

// The text holds the pass image before the first delimiter and the fail image after it; with no
// delimiter a pass shows the whole text and a failure shows nothing.
std::string summary_image(const std::string& text, bool pass) {
  size_t comma = text.find(mapfile::kDelimiter);
  if (pass) return comma == std::string::npos ? text : text.substr(0, comma);
  return comma == std::string::npos ? std::string() : text.substr(comma + 1);
}

}  // namespace evaluation
