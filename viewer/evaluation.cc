// The evaluation of SNMP Test, SNMP Value and SNMP Tests Summary elements.
#include "viewer/evaluation.h"

#include <algorithm>
#include <cstdint>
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

// One summary's walk over the request's page set.  A page it visited bears
// its mark, so telling a visited page costs no search of |visited|.
struct Walk {
  const MapSource* source;
  std::vector<std::string>* visited;  // the pages visited, in walk order
  std::vector<Question>* tests;
  unsigned mark;
};

// walk_summarised_page() for page number |page| of the set.
void walk_page(Walk* walk, int page, int depth) {
  page_index::PageSet* pages = walk->source->pages;
  page_index::SetPage& here = pages->pages[page];  // stays in place
  // A page whose mark equals this walk's mark was reached earlier in this walk, or was listed in
  // |visited| before the walk began, so it adds nothing; this is also what stops a summary that
  // names its own page or loops back.
  if (here.mark == walk->mark) return;
  // Depth is 1 for the summarised page, so the 101st page of a chain lands here: its ticketless
  // Question is later shown by unsendable_display() and never passes, failing the whole summary.
  if (depth > kMaxSummaryDepth) {  // a chain this deep is broken
    walk->tests->push_back(Question());
    return;
  }
  // The page is marked before its elements are walked, so a summary on it that leads back here
  // stops at the check above instead of recursing.
  here.mark = walk->mark;
  walk->visited->push_back(here.name);

  // A page that does not exist has no tests, so it passes.
  std::vector<page_index::WalkElement> scratch;
  for (const page_index::WalkElement& element :
       page_index::walk_elements(pages, page, &scratch)) {
    // Only SNMP Test elements decide a summary; SNMP Value elements on a summarised page start no
    // question here.
    if (element.type_code == mapfile::kSnmpTest) {
      walk->tests->push_back(start_question(
          element.name, element.text,
          test_of_slot(*walk->source->table, element.slot)));
    } else if (element.type_code == mapfile::kSnmpSummary) {
      // Each nested summary goes one level deeper, so recursion stops at kMaxSummaryDepth + 1
      // frames at most.
      walk_page(walk, element.page, depth + 1);
    }
  }
}

}  // namespace

const mapfile::SnmpTest* test_of_slot(const mapfile::SlotTable& table,
                                      int slot) {
  // Negative slots, slots below kSnmpSlotBase and slots past the table all give nullptr, so
  // callers never index the table out of range.
  if (slot < mapfile::kSnmpSlotBase || slot >= mapfile::kSlotCount) {
    return nullptr;
  }
  // A slot in range that no table line filled has no record to evaluate.
  if (table.slots[slot].state == mapfile::kSlotEmpty) return nullptr;
  return &table.slots[slot].test;
}

bool sendable_oid(const mapfile::SnmpTest& test, oid_text::Oid* oid) {
  if (!test.has_oid) return false;
  return oid_text::parse_oid_text(test.oid, oid) == oid_text::kOidOk;
}

double number_of_text(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && str::is_space(text[i])) ++i;
  // The sign is kept inside [begin, i), so strtod() sees it.
  size_t begin = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  size_t digits = 0;
  while (i < text.size() && str::is_digit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && str::is_digit(text[i])) ++i, ++digits;
  }
  // A sign or point with no digit, such as "-" or ".", is not a number and gives 0.
  if (digits == 0) return 0.0;
  // The exponent counts only when digits follow it.
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    // The exponent is taken only when a digit follows: for "1e" or "1e+" i stays after "1"; for
    // "2.5e3" j passes the "3" and i reaches the end.
    size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    if (j < text.size() && str::is_digit(text[j])) {
      while (j < text.size() && str::is_digit(text[j])) ++j;
      i = j;
    }
  }
  // The prefix is copied because a string_view need not end in a null byte, which strtod() needs.
  std::string number(text.substr(begin, i - begin));
  return strtod(number.c_str(), nullptr);
}

bool integer_of_text(std::string_view text, Integer* integer) {
  size_t i = 0;
  while (i < text.size() && str::is_space(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const size_t begin = i;
  uint64_t magnitude = 0;
  for (; i < text.size() && str::is_digit(text[i]); ++i) {
    const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
    // Integer division keeps this exact: magnitude * 10 + digit fits in 64 bits only when
    // magnitude <= (UINT64_MAX - digit) / 10, so "18446744073709551616" (2^64) fails at its last
    // digit.
    if (magnitude > (UINT64_MAX - digit) / 10) return false;  // beyond 64 bits
    magnitude = magnitude * 10 + digit;
  }
  if (i == begin) return false;  // no digits: "U", "", ".5"
  if (i < text.size() && text[i] == '.') return false;  // a decimal
  // An exponent with digits makes a decimal; without them it is not read.
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    // "1e3" is a decimal and is refused, but "1e" or "1ex" stays the integer 1, matching
    // number_of_text().
    if (j < text.size() && str::is_digit(text[j])) return false;
  }
  // "-9223372036854775808" is allowed; one more in magnitude is refused.
  if (negative && magnitude > kMostNegativeMagnitude) return false;
  // "-0" is stored as non-negative, so it compares equal to "0".
  integer->negative = negative && magnitude != 0;
  integer->magnitude = magnitude;
  return true;
}

int compare_integers(const Integer& a, const Integer& b) {
  // This relies on zero never being negative, otherwise -0 and 0 would differ.
  if (a.negative != b.negative) return a.negative ? -1 : 1;
  if (a.magnitude == b.magnitude) return 0;
  const bool smaller = a.magnitude < b.magnitude;
  // Among negatives the larger magnitude is the smaller number.
  return smaller != a.negative ? -1 : 1;
}

bool test_item_holds(const mapfile::TestItem& item, double number,
                     std::string_view value) {
  switch (item.op) {
    case mapfile::kOpStringEqual:
      // String operators compare the raw text, so "1.0" does not equal "1".
      return value == item.value;
    case mapfile::kOpStringNotEqual:
      return value != item.value;
    default:
      break;
  }
  // Two integers are compared exactly: a double holds only 53 bits, and a
  // Counter64 passes that within weeks.
  Integer x_integer;
  Integer v_integer;
  // Both texts must be integers; "10" against "2.5" falls through to the double comparison below.
  if (integer_of_text(item.value, &x_integer) &&
      integer_of_text(value, &v_integer)) {
    // The order is of constant to value, so kOpLess holds when x < v: constant "100", value "150"
    // gives -1 and the item holds.
    const int order = compare_integers(x_integer, v_integer);
    switch (item.op) {
      case mapfile::kOpEqual:
        return order == 0;
      case mapfile::kOpLessEqual:
        return order <= 0;
      case mapfile::kOpLess:
        return order < 0;
      case mapfile::kOpGreaterEqual:
        return order >= 0;
      case mapfile::kOpGreater:
        return order > 0;
      case mapfile::kOpNotEqual:
        return order != 0;
      default:
        return false;
    }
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

Display judge_answer(const mapfile::SnmpTest& test, mapfile::ElementType type,
                     snmpquery::QueryStatus status, const std::string& value) {
  if (type == mapfile::kSnmpValue) {
    Display display;
    // An SNMP Value passes whenever the agent answered; its items are not checked.
    display.pass = status == snmpquery::kQueryAnswered;
    display.text = display.pass ? value : kNotAvailable;
    return display;
  }
  if (status != snmpquery::kQueryAnswered) return image_of(test, false);
  // The number is worked out once and shared by every item; a test with no items passes on any
  // answer.
  double number = number_of_text(value);
  for (const mapfile::TestItem& item : test.items) {
    if (!test_item_holds(item, number, value)) return image_of(test, false);
  }
  return image_of(test, true);
}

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

Question start_question(const std::string& name, const std::string& community,
                        const mapfile::SnmpTest* test) {
  Question question;
  question.test = test;
  question.agent = name;
  // A ticket is made only with a record that has an OID, which is what lets finish_question()
  // dereference |test| whenever a ticket exists.
  if (test != nullptr && test->has_oid) {
    question.ticket = answers::start(name, community, test->oid);
  }
  return question;
}

Display finish_question(const Question& question, mapfile::ElementType type) {
  // Without a ticket there is nothing to wait for.
  if (question.ticket == kNoTicket) {
    return unsendable_display(question.test, type);
  }
  std::string value;
  const snmpquery::QueryStatus status =
      answers::wait(question.ticket, type == mapfile::kSnmpValue, &value);
  Display display = judge_answer(*question.test, type, status, value);
  // Only SNMP Test results are recorded; an SNMP Value keeps since at 0.
  if (type == mapfile::kSnmpTest) {
    display.since = answers::note_test_result(question.ticket, *question.test,
                                              display.pass);
  }
  return display;
}

void walk_summarised_page(const MapSource& source, const std::string& page,
                          int depth, std::vector<std::string>* visited,
                          std::vector<Question>* tests) {
  // begin_walk() supplies this walk's mark, so marks left by earlier walks do not count as
  // visited.
  Walk walk{&source, visited, tests, page_index::begin_walk(source.pages)};
  // Pages already in |visited| are marked first, so walk_page() skips them without searching the
  // list.
  for (const std::string& name : *visited) {
    source.pages->pages[page_index::page_number(source.pages, name)].mark =
        walk.mark;
  }
  walk_page(&walk, page_index::page_number(source.pages, page), depth);
}

void start_page_questions(const MapSource& given, const mapfile::Page& page,
                          PageAnswers* answers) {
  // The summaries of this page share one index of the map.
  page_index::PageSet own_pages;
  MapSource source = given;
  if (source.pages == nullptr) {
    page_index::start_page_set(source.file, source.first_page, &own_pages);
    source.pages = &own_pages;
  }
  // One entry per element keeps index i aligned with page order; non-SNMP elements keep the
  // default: no ticket, summary -1.
  answers->elements.assign(page.elements.size(), ElementAnswer());
  answers->summaries.clear();
  // Maps a summarised page name to its index in summaries, so summary elements naming the same
  // page share one walk and one set of questions.
  std::map<std::string, int> summary_of_page;
  for (size_t i = 0; i < page.elements.size(); ++i) {
    const mapfile::Element& element = page.elements[i];
    ElementAnswer& answer = answers->elements[i];
    if (asks_question(element.type_code)) {
      answer.question = start_question(
          element.name, element.text, test_of_slot(*source.table, element.slot));
    } else if (element.type_code == mapfile::kSnmpSummary) {
      auto walked = summary_of_page.find(element.name);
      if (walked == summary_of_page.end()) {
        walked = summary_of_page
                     .emplace(element.name,
                              static_cast<int>(answers->summaries.size()))
                     .first;
        answers->summaries.emplace_back();
        // Each distinct summarised page starts with an empty visited list, so one summary's walk
        // does not hide pages from another.
        std::vector<std::string> visited;
        // Depth 1: the summarised page itself is the first level.
        walk_summarised_page(source, element.name, 1, &visited,
                             &answers->summaries.back().tests);
      }
      answer.summary = walked->second;
    }
  }
}

bool tests_pass(const std::vector<Question>& tests) {
  for (const Question& test : tests) {
    // Tickets are waited on in order; after the first failure the remaining tests are not
    // finished.
    if (!finish_question(test, mapfile::kSnmpTest).pass) return false;
  }
  return true;
}

bool summary_passes(Summary* summary) {
  if (!summary->judged) {
    // Caching the result means elements sharing this summary wait on its tickets only once.
    summary->pass = tests_pass(summary->tests);
    summary->judged = true;
  }
  return summary->pass;
}

std::string summary_image(const std::string& text, bool pass) {
  // find() gives the first delimiter; with a comma delimiter, "up.png,down.png" shows "up.png" on
  // pass and "down.png" on fail, and a text without one shows whole on pass and empty on fail.
  size_t comma = text.find(mapfile::kDelimiter);
  if (pass) return comma == std::string::npos ? text : text.substr(0, comma);
  return comma == std::string::npos ? std::string() : text.substr(comma + 1);
}

}  // namespace evaluation
