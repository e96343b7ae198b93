// The evaluation of SNMP Test, SNMP Value and SNMP Tests Summary elements.
#include "viewer/evaluate.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "common/cgi_frame.h"

namespace evaluation {

namespace {

bool is_digit(char c) { return isdigit(static_cast<unsigned char>(c)) != 0; }

// The display text for a pass flag: the test's pass or fail image.
Display image_of(const mapfile::SnmpTest& test, int pass) {
  Display display;
  display.pass = pass;
  display.text = pass ? test.pass : test.fail;
  return display;
}

}  // namespace

const mapfile::SnmpTest* test_of_slot(const mapfile::SlotTable& table,
                                      int slot) {
  if (slot < mapfile::kSnmpSlotBase || slot >= mapfile::kSlotCount) {
    return nullptr;
  }
  if (table.slots[slot].state == mapfile::kSlotEmpty) return nullptr;
  return &table.slots[slot].test;
}

bool sendable_oid(const mapfile::SnmpTest& test, snmpquery::Oid* oid) {
  if (!test.has_oid) return false;
  return snmpquery::parse_oid_text(test.oid, oid) == snmpquery::kOidOk;
}

double number_of_text(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && isspace(static_cast<unsigned char>(text[i]))) ++i;
  size_t begin = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  size_t digits = 0;
  while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return 0.0;
  // The exponent counts only when digits follow it.
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    if (j < text.size() && is_digit(text[j])) {
      while (j < text.size() && is_digit(text[j])) ++j;
      i = j;
    }
  }
  std::string number(text.substr(begin, i - begin));
  return strtod(number.c_str(), nullptr);
}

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

Display judge_answer(const mapfile::SnmpTest& test, int type, int status,
                     const std::string& value) {
  if (type == mapfile::kSnmpValue) {
    Display display;
    display.pass = status == snmpquery::kQueryAnswered;
    display.text = display.pass ? value : kNotAvailable;
    return display;
  }
  if (status != snmpquery::kQueryAnswered) return image_of(test, 0);
  double number = number_of_text(value);
  for (const mapfile::TestItem& item : test.items) {
    if (!test_item_holds(item, number, value)) return image_of(test, 0);
  }
  return image_of(test, 1);
}

Display unsendable_display(const mapfile::SnmpTest* test, int type) {
  Display display;
  display.pass = 0;
  if (type == mapfile::kSnmpValue) {
    display.text = kNotAvailable;
  } else if (test != nullptr) {
    display.text = test->fail;
  }
  return display;
}

int read_page_line(std::FILE* file, const std::string& page, bool met,
                   std::string* line) {
  if (frame::read_line(file, line) == 0) return kPageEnded;
  if (feof(file)) return kPageEnded;  // a last line without its line end
  if (mapfile::belongs_to_page(*line, page)) return kPageLine;
  return met ? kPageEnded : kOtherLine;
}

snmpquery::Ticket start_element_query(const std::string& name,
                                      const std::string& community,
                                      const mapfile::SnmpTest* test) {
  snmpquery::Oid oid;
  if (test == nullptr || !sendable_oid(*test, &oid)) return kNoTicket;
  return snmpquery::start_query(name, community, oid);
}

Display finish_snmp_element(const mapfile::SnmpTest* test, int type,
                            snmpquery::Ticket ticket) {
  if (ticket == kNoTicket) return unsendable_display(test, type);
  std::string value;
  int status = snmpquery::wait_for_query(ticket, &value);
  return judge_answer(*test, type, status, value);
}

void start_page_queries(MapSource* source, const std::string& page,
                        PageQueries* queries) {
  long position = ftell(source->file);
  std::string line;
  while (read_page_line(source->file, page, true, &line) == kPageLine) {
    mapfile::Element element =
        mapfile::split_element(std::string_view(line).substr(page.size() + 1));
    if (element.type_code != mapfile::kSnmpTest &&
        element.type_code != mapfile::kSnmpValue) {
      continue;
    }
    queries->tickets.push_back(start_element_query(
        element.name, element.text,
        test_of_slot(*source->table, element.slot)));
  }
  fseek(source->file, position, SEEK_SET);
}

Display evaluate_snmp_element(const std::string& name,
                              const std::string& community,
                              const mapfile::SnmpTest* test, int type) {
  return finish_snmp_element(test, type,
                             start_element_query(name, community, test));
}

namespace {

// summarise_page() for a page |depth| pages down the chain of summaries.
int summarise_at_depth(MapSource* source, const std::string& page, int depth) {
  std::vector<std::string>& visited = source->visited;
  if (std::find(visited.begin(), visited.end(), page) != visited.end()) {
    return 1;
  }
  if (depth > kMaxSummaryDepth) return 0;  // a chain this deep is broken
  visited.push_back(page);
  // A name no page can have: the page does not exist, so it passes.
  if (page.size() > mapfile::kMaxPageNameLength) return 1;

  // The page's SNMP Test and summary elements, in page order; the tests'
  // queries start as they are found.
  struct Part {
    int type;
    std::string name;
    const mapfile::SnmpTest* test;
    snmpquery::Ticket ticket;
  };
  std::vector<Part> parts;
  long position = ftell(source->file);
  fseek(source->file, source->first_page, SEEK_SET);
  bool met = false;
  std::string line;
  for (;;) {
    int found = read_page_line(source->file, page, met, &line);
    if (found == kPageEnded) break;
    if (found == kOtherLine) continue;
    if (!met) {  // the page's first line is its header
      met = true;
      continue;
    }
    mapfile::Element element =
        mapfile::split_element(std::string_view(line).substr(page.size() + 1));
    if (element.type_code == mapfile::kSnmpTest) {
      const mapfile::SnmpTest* test =
          test_of_slot(*source->table, element.slot);
      parts.push_back({mapfile::kSnmpTest, std::string(), test,
                       start_element_query(element.name, element.text, test)});
    } else if (element.type_code == mapfile::kSnmpSummary) {
      parts.push_back({mapfile::kSnmpSummary, element.name, nullptr,
                       kNoTicket});
    }
  }

  int pass = 1;
  for (const Part& part : parts) {
    if (!pass) {  // decided: the rest is not wanted
      if (part.ticket != kNoTicket) snmpquery::cancel_query(part.ticket);
      continue;
    }
    if (part.type == mapfile::kSnmpTest) {
      pass = finish_snmp_element(part.test, mapfile::kSnmpTest, part.ticket)
                 .pass;
    } else {
      pass = summarise_at_depth(source, part.name, depth + 1);
    }
  }
  // Seeking also clears the end-of-file state the scan may have reached.
  fseek(source->file, position, SEEK_SET);
  return pass;
}

}  // namespace

int summarise_page(MapSource* source, const std::string& page) {
  return summarise_at_depth(source, page, 1);
}

std::string evaluate_summary_element(MapSource* source,
                                     const std::string& name,
                                     const std::string& text) {
  source->visited.clear();
  int pass = summarise_page(source, name);
  size_t comma = text.find(mapfile::kDelimiter);
  if (pass) return comma == std::string::npos ? text : text.substr(0, comma);
  return comma == std::string::npos ? std::string() : text.substr(comma + 1);
}

}  // namespace evaluation
