#include "common/cross_origin.h"

#include <cstdlib>

namespace cross_origin {

namespace {

// Methods that never act, so they need no check.
constexpr std::string_view kSafeMethods[] = {"GET", "HEAD", "OPTIONS"};
// Sec-Fetch-Site values of a request the user made on this site, or
// typed themselves.
constexpr std::string_view kSameOrigin = "same-origin";
constexpr std::string_view kUserInitiated = "none";
// What separates an Origin's scheme from its host.
constexpr std::string_view kSchemeEnd = "://";

// The host[:port] of an Origin value "scheme://host[:port]"; empty when it
// has none ("null", or no scheme).
std::string_view origin_host(std::string_view origin) {
  const size_t start = origin.find(kSchemeEnd);
  if (start == std::string_view::npos) return std::string_view();
  std::string_view rest = origin.substr(start + kSchemeEnd.size());
  return rest.substr(0, rest.find('/'));
}

}  // namespace

Headers request_headers() {
  Headers headers;
  headers.method = std::getenv(kRequestMethodVariable);
  headers.sec_fetch_site = std::getenv(kSecFetchSiteVariable);
  headers.origin = std::getenv(kOriginVariable);
  headers.host = std::getenv(kHostVariable);
  return headers;
}

bool refused(const Headers& headers) {
  if (headers.method == nullptr) return false;  // not a web request
  for (std::string_view safe : kSafeMethods) {
    if (headers.method == safe) return false;
  }
  return from_another_site(headers);
}

bool from_another_site(const Headers& headers) {
  // An empty header counts as absent, as Go reads headers.
  if (headers.sec_fetch_site != nullptr && *headers.sec_fetch_site != '\0') {
    const std::string_view site = headers.sec_fetch_site;
    return site != kSameOrigin && site != kUserInitiated;
  }
  if (headers.origin == nullptr || *headers.origin == '\0') return false;
  const std::string_view host = origin_host(headers.origin);
  return host.empty() || headers.host == nullptr || host != headers.host;
}

}  // namespace cross_origin
