// Fuzz target: what the viewer makes of an agent's answer.  The input holds
// the text of an SNMP test line (after "snmp" N ",") and the bytes of an
// answer's value:
//
//   TEST "\n--value--\n" VALUE
//
// The value goes through the forming of a printable OCTET STRING and, as a
// value text of at most 99 characters, through the judging of an SNMP Test
// and an SNMP Value element for each query status.  The viewer's
// fuzz_viewer_page runs offline and never gets an answer; this covers the
// other side.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "descriptors.h"
#include "installation.h"
#include "mapfile/map_file.h"
#include "viewer/evaluation.h"
#include "viewer/snmpquery.h"

namespace {

constexpr std::string_view kValueMarker = "\n--value--\n";

// True when |c| is white space other than the blank.
bool is_other_space(char c) {
  return c != ' ' && isspace(static_cast<unsigned char>(c)) != 0;
}

int run_input(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view test_text, bytes;
  fuzzinst::split_at(input, kValueMarker, &test_text, &bytes);
  mapfile::SnmpTest test;
  mapfile::parse_snmp_test(test_text, &test);

  // A printable string keeps its length up to the cut and has no line
  // break or tab left in it.
  std::string text = "untouched";
  if (snmpquery::format_printable_string(bytes, &text)) {
    if (text.size() != std::min(bytes.size(), snmpquery::kMaxValueLength)) {
      std::abort();
    }
    for (char c : text) {
      if (is_other_space(c)) std::abort();
    }
  } else if (text != "untouched") {
    std::abort();
  }

  // The value text as the query hands it over: at most 99 characters.
  const std::string value(bytes.substr(0, snmpquery::kMaxValueLength));
  const double number = evaluation::number_of_text(value);
  if (std::isnan(number)) std::abort();
  // An integer reads as the double of the number, correctly rounded, and
  // two integers order the same both ways round.
  evaluation::Integer integer;
  const bool is_integer = evaluation::integer_of_text(value, &integer);
  if (is_integer) {
    const double exact = static_cast<double>(integer.magnitude);
    if ((integer.negative ? -exact : exact) != number) std::abort();
    if (evaluation::compare_integers(integer, integer) != 0) std::abort();
  }
  for (const mapfile::TestItem& item : test.items) {
    evaluation::test_item_holds(item, number, value);
    evaluation::Integer constant;
    if (is_integer && evaluation::integer_of_text(item.value, &constant) &&
        evaluation::compare_integers(constant, integer) !=
            -evaluation::compare_integers(integer, constant)) {
      std::abort();
    }
  }
  const snmpquery::QueryStatus statuses[] = {
      snmpquery::kQueryAnswered, snmpquery::kQueryFailed, snmpquery::kQueryNoAnswer};
  for (snmpquery::QueryStatus status : statuses) {
    const evaluation::Display shown =
        evaluation::judge_answer(test, mapfile::kSnmpValue, status, value);
    const bool answered = status == snmpquery::kQueryAnswered;
    if (shown.pass != answered) std::abort();
    if (shown.text != (answered ? value : evaluation::kNotAvailable)) std::abort();

    const evaluation::Display image =
        evaluation::judge_answer(test, mapfile::kSnmpTest, status, value);
    if (image.text != (image.pass ? test.pass : test.fail)) std::abort();
    if (!answered && image.pass) std::abort();
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return descriptors::run_checked(run_input, data, size);
}
