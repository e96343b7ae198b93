// Fuzz target: the decoding of stored entries (a shared Redis may hold
// anything under our keys) and the split of an OID item into its display
// form.  A decoded entry of either kind must encode back to the same bytes;
// a split must leave the OID a prefix of the item.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "descriptors.h"
#include "state/entry.h"
#include "viewer/valueform.h"

namespace {

int run_input(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  entry::Answer answer;
  if (entry::decode_answer(text, &answer)) {
    if (entry::encode_answer(answer) != text) std::abort();
  }
  entry::Samples samples;
  if (entry::decode_samples(text, &samples)) {
    if (entry::encode_samples(samples) != text) std::abort();
  }
  std::string oid;
  valueform::Form form;
  valueform::split(text, &oid, &form);
  if (text.substr(0, oid.size()) != oid) std::abort();
  if (form.per_cent && !(form.maximum > 0)) std::abort();
  (void)valueform::shown(form, static_cast<double>(size) - 3);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return descriptors::run_checked(run_input, data, size);
}
