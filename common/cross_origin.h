// The cross-origin rule of requests that act: a request whose method may
// change something (anything but GET, HEAD and OPTIONS) is refused when the
// browser says it comes from another site.  Decided as Go's net/http
// CrossOriginProtection decides, from the headers a browser sends and a
// page cannot forge: Sec-Fetch-Site, else Origin against Host.  Requests
// without either header (curl, scripts, old browsers) are allowed.
#ifndef KORVADEX_COMMON_CROSS_ORIGIN_H_
#define KORVADEX_COMMON_CROSS_ORIGIN_H_

#include <string_view>

namespace cross_origin {

// The CGI variables the rule reads.
constexpr const char kRequestMethodVariable[] = "REQUEST_METHOD";
constexpr const char kSecFetchSiteVariable[] = "HTTP_SEC_FETCH_SITE";
constexpr const char kOriginVariable[] = "HTTP_ORIGIN";
constexpr const char kHostVariable[] = "HTTP_HOST";
// The method of the only request that may act.
constexpr std::string_view kPostMethod = "POST";

// The headers of one request; nullptr where the header is absent.
struct Headers {
  const char* method = nullptr;
  const char* sec_fetch_site = nullptr;
  const char* origin = nullptr;
  const char* host = nullptr;
};

// The headers of this process's request, from the CGI variables.
Headers request_headers();

// True when |headers| describe a request that must not act: a method other
// than GET, HEAD or OPTIONS, and Sec-Fetch-Site neither "same-origin" nor
// "none", or, without Sec-Fetch-Site, an Origin whose host[:port] is not
// Host ("null" included).  An empty header counts as absent.
bool refused(const Headers& headers);

// True when the browser says |headers| come from another site's page,
// whatever the method: the part of refused() that reads the site headers.
// For reads that another site has no business with either.
bool from_another_site(const Headers& headers);

}  // namespace cross_origin

#endif  // KORVADEX_COMMON_CROSS_ORIGIN_H_
