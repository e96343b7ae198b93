// Tests of the cross-origin rule, decided as Go's CrossOriginProtection.
#include "common/cross_origin.h"

#include <gtest/gtest.h>

namespace {

TEST(CrossOrigin, RefusesOnlyRequestsThatActFromAnotherSite) {
  const char* kHost = "noc.example:8080";
  const struct {
    const char* what;
    const char* method;
    const char* sec_fetch_site;
    const char* origin;
    const char* host;
    bool refused;
  } cases[] = {
      {"a shell run", nullptr, "cross-site", "http://evil.example", kHost, false},
      {"GET never acts", "GET", "cross-site", "http://evil.example", kHost, false},
      {"HEAD", "HEAD", "cross-site", nullptr, kHost, false},
      {"OPTIONS", "OPTIONS", "cross-site", nullptr, kHost, false},
      {"no header: curl", "POST", nullptr, nullptr, kHost, false},
      {"same-origin", "POST", "same-origin", "http://evil.example", kHost, false},
      {"typed by the user", "POST", "none", nullptr, kHost, false},
      {"same-site", "POST", "same-site", "http://noc.example:8080", kHost, true},
      {"cross-site", "POST", "cross-site", "http://noc.example:8080", kHost, true},
      {"an unknown value", "POST", "cross-origin", nullptr, kHost, true},
      {"an empty one is absent", "POST", "", "http://evil.example", kHost, true},
      {"empty, and no origin", "POST", "", nullptr, kHost, false},
      {"origin is the host", "POST", nullptr, "http://noc.example:8080", kHost, false},
      {"https origin of the host", "POST", nullptr, "https://noc.example:8080", kHost,
       false},
      {"another port", "POST", nullptr, "http://noc.example:9090", kHost, true},
      {"no port", "POST", nullptr, "http://noc.example", kHost, true},
      {"another host", "POST", nullptr, "http://evil.example", kHost, true},
      {"a host name's case", "POST", nullptr, "http://NOC.example:8080", kHost, true},
      {"null origin", "POST", nullptr, "null", kHost, true},
      {"an empty origin is absent", "POST", nullptr, "", kHost, false},
      {"origin without host", "POST", nullptr, "http://", kHost, true},
      {"no Host header", "POST", nullptr, "http://noc.example:8080", nullptr, true},
      {"PUT acts too", "PUT", nullptr, "http://evil.example", kHost, true},
      {"a lower-case post is not GET", "get", "cross-site", nullptr, kHost, true},
  };
  // A fresh Headers is built for each case; a null field means the header is absent.
  for (const auto& c : cases) {
    cross_origin::Headers headers;
    headers.method = c.method;
    headers.sec_fetch_site = c.sec_fetch_site;
    headers.origin = c.origin;
    headers.host = c.host;
    EXPECT_EQ(c.refused, cross_origin::refused(headers)) << c.what;
  }
}

}  // namespace
