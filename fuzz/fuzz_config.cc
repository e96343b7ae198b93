// Fuzz target: the configuration reader over any configuration file.  The
// input is the application configuration file of a fixed installation.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/cgi_frame.h"
#include "common/config.h"
#include "descriptors.h"
#include "installation.h"

namespace {

// The configuration lines the installation starts with.
constexpr const char kConfigExtra[] = "";

int run_input(const uint8_t* data, size_t size) {
  const fuzzinst::Installation& inst = fuzzinst::installation(kConfigExtra);
  std::string path = inst.config;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  frame::set_output(fuzzinst::output_sink());
  frame::reset_for_test();
  frame::set_document_state(frame::kStateHeader);
  config::Settings settings;
  std::string message;
  const frame::Error code = config::read_configuration(&settings, &message);
  if (code == frame::kOk && settings.configdir.empty()) std::abort();
  if (code != frame::kOk && code != frame::kNotInRegistry) std::abort();
  if ((code == frame::kOk) != message.empty()) std::abort();
  if (settings.configdir.size() + settings.company_html.size() +
          settings.passwords.size() + 3 >
      config::kStoreSize)
    std::abort();
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Kept for the whole process: made before the descriptors are counted.
  fuzzinst::installation(kConfigExtra);
  fuzzinst::output_sink();
  return descriptors::run_checked(run_input, data, size);
}
