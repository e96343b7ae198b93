// Connections tried with non-blocking sockets, watched with poll().
#include "viewer/connects.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/un.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <chrono>
#include <cstring>
#include <map>

#include "common/str.h"

namespace connects {

namespace {

using Clock = std::chrono::steady_clock;

// The transports over TCP the library reads before a ":" of a peer name,
// with the address family each connects in.
struct StreamTransport {
  std::string_view prefix;
  int family;
};
constexpr StreamTransport kStreamTransports[] = {
    {"tcp:", AF_INET},
    {"tcp6:", AF_INET6},
    {"tcpv6:", AF_INET6},
    {"tcpipv6:", AF_INET6},
    {"unix:", AF_UNIX},
};

// The port an agent listens on when its peer name gives none.
constexpr uint16_t kDefaultAgentPort = 161;

// A port is at most this many digits, and at most this number.
constexpr size_t kMaxPortDigits = 5;
constexpr long kMaxPort = 65535;

// How often a connection to a local socket whose queue is full is tried
// again: such a connection is refused at once (EAGAIN) where the library's
// would block until the agent makes room.
constexpr int64_t kFullQueueRetryMs = 20;

// The longest single poll() of a wait, far within an int of milliseconds
// (a bound may be a day's time-out times its retries).
constexpr int64_t kMaxPollMs = 60 * 1000;

// One peer's connection.
struct Attempt {
  int fd = -1;  // the socket while it is being tried
  Clock::time_point started;
  bool queue_full = false;  // a local socket's queue was full: try again
  bool over = false;        // its outcome is taken
  Outcome outcome = kMayConnect;
};

// The attempts of this process by peer name.
std::map<std::string, Attempt>& attempts() {
  static auto* all = new std::map<std::string, Attempt>;
  return *all;
}

// Reads |text| as a port: digits only, at most kMaxPort.
bool read_port(std::string_view text, uint16_t* port) {
  if (text.empty() || text.size() > kMaxPortDigits) return false;
  long value = 0;
  for (char c : text) {
    if (!str::is_digit(c)) return false;
    value = value * 10 + (c - '0');
  }
  if (value == 0 || value > kMaxPort) return false;
  *port = static_cast<uint16_t>(value);
  return true;
}

// True when |text| is all digits: the library reads it as a port alone.
bool all_digits(std::string_view text) {
  for (char c : text) {
    if (!str::is_digit(c)) return false;
  }
  return !text.empty();
}

// Tries to connect |peer|'s attempt, which has no socket.  An attempt that
// connects, or fails but for a full queue, is over at once: the library is
// left to meet the same outcome.
void try_connect(const std::string& peer, Attempt* attempt) {
  attempt->queue_full = false;
  sockaddr_storage address;
  socklen_t size = 0;
  if (!stream_address(peer, &address, &size)) {
    attempt->over = true;
    return;
  }
  attempt->fd = socket(address.ss_family,
                       SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (attempt->fd < 0) {
    attempt->over = true;
    return;
  }
  if (connect(attempt->fd, reinterpret_cast<const sockaddr*>(&address),
              size) != 0 &&
      errno == EINPROGRESS) {
    return;
  }
  attempt->queue_full = address.ss_family == AF_UNIX && errno == EAGAIN;
  close(attempt->fd);
  attempt->fd = -1;
  attempt->over = !attempt->queue_full;
}

// Starts |peer|'s attempt, which has not started.
void begin(const std::string& peer, Attempt* attempt) {
  attempt->started = Clock::now();
  try_connect(peer, attempt);
}

}  // namespace

bool stream_address(std::string_view peer, sockaddr_storage* address,
                    socklen_t* size) {
  int family = 0;
  for (const StreamTransport& transport : kStreamTransports) {
    if (peer.size() > transport.prefix.size() &&
        strncasecmp(peer.data(), transport.prefix.data(),
                    transport.prefix.size()) == 0) {
      family = transport.family;
      peer.remove_prefix(transport.prefix.size());
      break;
    }
  }
  if (family == 0) return false;
  memset(address, 0, sizeof(*address));
  if (family == AF_UNIX) {
    auto* un = reinterpret_cast<sockaddr_un*>(address);
    // A path the address cannot hold whole is left to the library.
    if (peer.empty() || peer.size() >= sizeof(un->sun_path) ||
        peer.find('\0') != std::string_view::npos) {
      return false;
    }
    un->sun_family = AF_UNIX;
    memcpy(un->sun_path, peer.data(), peer.size());
    *size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + peer.size() + 1);
    return true;
  }
  if (all_digits(peer)) return false;
  uint16_t port = kDefaultAgentPort;
  std::string host;
  if (family == AF_INET) {
    const size_t colon = peer.find(':');
    host = std::string(peer.substr(0, colon));
    if (colon != std::string_view::npos &&
        !read_port(peer.substr(colon + 1), &port)) {
      return false;
    }
    auto* in = reinterpret_cast<sockaddr_in*>(address);
    // inet_aton() reads the short dotted forms ("127.1") the library's
    // lookup reads as numbers too.
    if (host.empty() || inet_aton(host.c_str(), &in->sin_addr) == 0) {
      return false;
    }
    in->sin_family = AF_INET;
    in->sin_port = htons(port);
    *size = sizeof(*in);
    return true;
  }
  if (peer.front() == '[') {
    const size_t close = peer.find(']');
    if (close == std::string_view::npos) return false;
    host = std::string(peer.substr(1, close - 1));
    const std::string_view rest = peer.substr(close + 1);
    if (!rest.empty() &&
        (rest.front() != ':' || !read_port(rest.substr(1), &port))) {
      return false;
    }
  } else {
    host = std::string(peer);  // the library reads it whole first
  }
  auto* in6 = reinterpret_cast<sockaddr_in6*>(address);
  if (inet_pton(AF_INET6, host.c_str(), &in6->sin6_addr) != 1) return false;
  in6->sin6_family = AF_INET6;
  in6->sin6_port = htons(port);
  *size = sizeof(*in6);
  return true;
}

void start(const std::vector<std::string>& peers) {
  for (const std::string& peer : peers) {
    sockaddr_storage address;
    socklen_t size = 0;
    if (attempts().count(peer) > 0 || !stream_address(peer, &address, &size)) {
      continue;
    }
    begin(peer, &attempts()[peer]);
  }
}

Outcome wait(const std::string& peer, int64_t bound_ms) {
  auto found = attempts().find(peer);
  if (found == attempts().end()) {
    sockaddr_storage address;
    socklen_t size = 0;
    if (!stream_address(peer, &address, &size)) return kMayConnect;
    found = attempts().emplace(peer, Attempt()).first;
    begin(peer, &found->second);
  }
  Attempt& attempt = found->second;
  const Clock::time_point deadline =
      attempt.started + std::chrono::milliseconds(bound_ms);
  // A connection that ended while another was waited for is taken even
  // when its bound has passed since.
  while (!attempt.over) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - Clock::now());
    const int64_t wait_ms = std::max<int64_t>(0, std::min(left.count(), kMaxPollMs));
    if (attempt.queue_full) {
      if (left.count() <= 0) {
        attempt.outcome = kSilent;
        break;
      }
      poll(nullptr, 0, static_cast<int>(std::min(wait_ms, kFullQueueRetryMs)));
      try_connect(peer, &attempt);
      continue;
    }
    pollfd ready = {attempt.fd, POLLOUT, 0};
    const int got = poll(&ready, 1, static_cast<int>(wait_ms));
    if (got > 0) break;  // connected or failed: either way the library may
    if (got < 0 && errno != EINTR) break;
    if (got == 0 && Clock::now() >= deadline) {
      attempt.outcome = kSilent;
      break;
    }
  }
  if (attempt.fd >= 0) {
    close(attempt.fd);
    attempt.fd = -1;
  }
  attempt.over = true;
  return attempt.outcome;
}

}  // namespace connects
