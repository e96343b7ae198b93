// Host names looked up at once with the C library's asynchronous lookup,
// which runs them in threads of its own.
#include "viewer/addresses.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <map>

#include "common/str.h"

namespace addresses {

namespace {

using Clock = std::chrono::steady_clock;

// The transport names the library reads before a ":" of a peer name
// ("udp:host:161", "tcp6:host"): the text before the ":" is then no host.
constexpr const char* kTransportNames[] = {
    "udp",      "udp6",    "udpv6",    "udpipv6", "tcp",    "tcp6",
    "tcpv6",    "tcpipv6", "ipv6",     "unix",    "ipx",    "dtls",
    "dtls6",    "dtlsudp", "dtlsudp6", "tls",     "tlstcp", "ssh",
    "callback", "alias",   "aal5pvc",  "pvc",     "std"};

// The transports whose peer names the viewer looks up itself, as it does
// plain "host" and "host:port" agents: the library reads the same
// "host[:port]" after them and looks host up over IPv4, or over IPv6.
struct LookedUpTransport {
  std::string_view prefix;
  int family;
};
constexpr LookedUpTransport kLookedUpTransports[] = {
    {"udp:", AF_INET},       {"tcp:", AF_INET},     {"udp6:", AF_INET6},
    {"udpv6:", AF_INET6},    {"udpipv6:", AF_INET6}, {"tcp6:", AF_INET6},
    {"tcpv6:", AF_INET6},    {"tcpipv6:", AF_INET6}};

// The top-level domain that never resolves: resolvers answer for its names
// at once that they do not exist, without asking a name server.
constexpr std::string_view kInvalidDomain = "invalid";

// Once a lookup has run out of time, a lookup that starts later is waited
// for this long: enough for the hosts file, not for a name server.
constexpr int64_t kSilentResolverWaitMs = 100;

// A port is at most this many digits (65535).
constexpr size_t kMaxPortDigits = 5;

// One host's lookup.  Never freed: once started, the C library's thread
// writes into it until it ends, which may be after the process stopped
// waiting for it.
struct Lookup {
  addrinfo hints;
  gaicb request;
  Clock::time_point started;
  bool running = false;  // started, and its end not yet taken
  int result = 0;        // its outcome (gai_error()) once it ended
  std::string address;   // the first address it found, in numbers
  std::string name;      // the host asked for (the request points into it)
};

// The lookups of this process by lookup_key(); each is never freed, so the
// pointers stay valid as the map grows.
std::map<std::string, Lookup*>& lookups() {
  static auto* all = new std::map<std::string, Lookup*>;
  return *all;
}

// True once a lookup ran out of time: the resolver is not answering.
bool g_resolver_silent = false;

// True when |c| may stand in a host name (with "_", which some networks'
// names use).
bool is_name_char(char c) {
  return str::is_ascii_letter(c) || str::is_digit(c) || c == '-' || c == '.' ||
         c == '_';
}

// True when |name| is one of kTransportNames, in any case.
bool is_transport_name(std::string_view name) {
  for (const char* transport : kTransportNames) {
    if (name.size() == strlen(transport) &&
        strncasecmp(name.data(), transport, name.size()) == 0) {
      return true;
    }
  }
  return false;
}

// True when |host| lies in kInvalidDomain, in any case.
bool is_invalid_name(std::string_view host) {
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  if (host.size() < kInvalidDomain.size()) return false;
  const std::string_view last = host.substr(host.size() - kInvalidDomain.size());
  return strncasecmp(last.data(), kInvalidDomain.data(), last.size()) == 0 &&
         (host.size() == last.size() || host[host.size() - last.size() - 1] == '.');
}

// Takes the outcome of |lookup| when it has ended; returns false while it
// runs.  A resolved lookup keeps its first address, in numbers.
bool take_end(Lookup* lookup) {
  if (!lookup->running) return true;
  const int error = gai_error(&lookup->request);
  if (error == EAI_INPROGRESS) return false;
  lookup->running = false;
  lookup->result = error;
  addrinfo* found = lookup->request.ar_result;
  if (error == 0 && found != nullptr && found->ai_family == AF_INET) {
    char text[INET_ADDRSTRLEN];
    const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof(text)) != nullptr) {
      lookup->address = text;
    }
  } else if (error == 0 && found != nullptr && found->ai_family == AF_INET6) {
    char text[INET6_ADDRSTRLEN];
    const auto* address = reinterpret_cast<const sockaddr_in6*>(found->ai_addr);
    if (inet_ntop(AF_INET6, &address->sin6_addr, text, sizeof(text)) != nullptr) {
      lookup->address = text;
    }
  }
  if (found != nullptr) freeaddrinfo(found);
  lookup->request.ar_result = nullptr;
  return true;
}

// The host of |agent| to look up, where it starts in |agent| and the
// address family it is looked up in: an empty host when there is none (see
// host_to_look_up()).
std::string_view host_in(std::string_view agent, size_t* start, int* family) {
  *start = 0;
  *family = AF_INET;
  for (const LookedUpTransport& transport : kLookedUpTransports) {
    const std::string_view prefix = transport.prefix;
    if (agent.size() > prefix.size() &&
        strncasecmp(agent.data(), prefix.data(), prefix.size()) == 0) {
      *start = prefix.size();
      *family = transport.family;
      break;
    }
  }
  std::string_view host = agent.substr(*start);
  const size_t colon = host.find(':');
  if (colon != std::string_view::npos) {
    const std::string_view port = host.substr(colon + 1);
    host = host.substr(0, colon);
    if (port.empty() || port.size() > kMaxPortDigits) return std::string_view();
    for (char c : port) {
      if (!str::is_digit(c)) return std::string_view();
    }
  }
  if (host.empty() || is_transport_name(host)) return std::string_view();
  bool has_letter = false;
  for (char c : host) {
    if (!is_name_char(c)) return std::string_view();
    if (str::is_ascii_letter(c) || c == '-' || c == '_') has_letter = true;
  }
  return has_letter ? host : std::string_view();
}

// The key of |host|'s lookup in |family|: a host is looked up once per
// family it is asked in.
std::string lookup_key(std::string_view host, int family) {
  return (family == AF_INET6 ? "6 " : "4 ") + std::string(host);
}

}  // namespace

std::string host_to_look_up(std::string_view agent) {
  size_t start = 0;
  int family = AF_INET;
  return std::string(host_in(agent, &start, &family));
}

void look_up(const std::vector<std::string>& agents) {
  std::vector<Lookup*> batch;
  std::vector<gaicb*> requests;
  for (const std::string& agent : agents) {
    size_t start = 0;
    int family = AF_INET;
    const std::string host(host_in(agent, &start, &family));
    if (host.empty() || is_invalid_name(host)) continue;
    const std::string key = lookup_key(host, family);
    if (lookups().count(key) > 0) continue;
    Lookup* lookup = new Lookup;
    memset(&lookup->hints, 0, sizeof(lookup->hints));
    // What the library asks for an agent's name (UDP over the transport's
    // IP version), so the address is the one it would have taken.
    lookup->hints.ai_family = family;
    lookup->hints.ai_socktype = SOCK_DGRAM;
    memset(&lookup->request, 0, sizeof(lookup->request));
    lookups().emplace(key, lookup);
    lookup->name = host;
    lookup->request.ar_name = lookup->name.c_str();
    lookup->request.ar_request = &lookup->hints;
    lookup->started = Clock::now();
    batch.push_back(lookup);
    requests.push_back(&lookup->request);
  }
  if (batch.empty()) return;
  // When the C library cannot start them, the lookups stay as not running
  // with no failure: the library then looks each name up itself.
  if (getaddrinfo_a(GAI_NOWAIT, requests.data(),
                    static_cast<int>(requests.size()), nullptr) != 0) {
    return;
  }
  for (Lookup* lookup : batch) lookup->running = true;
}

bool peer_name(const std::string& agent, int64_t bound_ms, std::string* peer) {
  *peer = agent;
  size_t start = 0;
  int family = AF_INET;
  const std::string host(host_in(agent, &start, &family));
  if (host.empty()) return true;
  if (is_invalid_name(host)) return false;
  const std::string key = lookup_key(host, family);
  if (lookups().count(key) == 0) look_up({agent});
  Lookup* lookup = lookups().at(key);
  // Once the resolver has been found silent, a later lookup waits only for
  // what the system knows without asking it (its hosts file).
  const int64_t wait_ms =
      g_resolver_silent ? std::min(bound_ms, kSilentResolverWaitMs) : bound_ms;
  const Clock::time_point deadline =
      lookup->started + std::chrono::milliseconds(wait_ms);
  while (!take_end(lookup)) {
    const Clock::time_point now = Clock::now();
    if (now >= deadline) {
      g_resolver_silent = true;
      return false;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now);
    const struct timespec wait = {
        static_cast<time_t>(left.count() / 1000000000),
        static_cast<long>(left.count() % 1000000000)};
    const gaicb* list[] = {&lookup->request};
    gai_suspend(list, 1, &wait);  // ends early on its end or a signal
  }
  if (lookup->result == EAI_AGAIN) return false;
  if (!lookup->address.empty()) {
    // An IPv6 address before a port is bracketed, so that its own colons
    // are not read as the port's.
    const bool port_follows = start + host.size() < agent.size();
    peer->replace(start, host.size(),
                  family == AF_INET6 && port_follows ? "[" + lookup->address + "]"
                                                     : lookup->address);
  }
  return true;
}

}  // namespace addresses
