// Agents reached with non-blocking sockets, watched with poll().
#include "viewer/reach.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <map>

#include "common/str.h"

namespace reach {

namespace {

using Clock = std::chrono::steady_clock;

// The transports the library reads before a ":" of a peer name that reach
// an agent by an address in numbers or a path.  A peer name without one
// is sent datagrams over IPv4.
struct Transport {
  std::string_view prefix;
  int family;
  bool stream;
};
constexpr Transport kTransports[] = {
    {"udp:", AF_INET, false},     {"tcp:", AF_INET, true},
    {"udp6:", AF_INET6, false},   {"udpv6:", AF_INET6, false},
    {"udpipv6:", AF_INET6, false}, {"tcp6:", AF_INET6, true},
    {"tcpv6:", AF_INET6, true},   {"tcpipv6:", AF_INET6, true},
    {"unix:", AF_UNIX, true},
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

// The least time between sendings of a discovery, whatever it is given.
constexpr int64_t kMinTryMs = 10;

// The longest single poll() of a wait, far within an int of milliseconds
// (a bound may be a day's time-out times its retries).
constexpr int64_t kMaxPollMs = 60 * 1000;

// An SNMPv3 GET of no variables from no user, which an agent answers with
// a Report that names its engine: how a manager discovers it.  Message id
// and request id are fixed, as any answer from the agent will do.
constexpr unsigned char kEngineDiscovery[] = {
    0x30, 0x3e,                                      // the message
    0x02, 0x01, 0x03,                                // version 3
    0x30, 0x11,                                      // its header:
    0x02, 0x04, 0x4b, 0x56, 0x44, 0x58,              //   message id
    0x02, 0x03, 0x00, 0xff, 0xe3,                    //   largest answer, 65507
    0x04, 0x01, 0x04,                                //   reportable, no keys
    0x02, 0x01, 0x03,                                //   user-based security
    0x04, 0x10, 0x30, 0x0e,                          // security: no engine,
    0x04, 0x00, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00,  //   boots 0, time 0,
    0x04, 0x00, 0x04, 0x00, 0x04, 0x00,              //   no user, no keys
    0x30, 0x14, 0x04, 0x00, 0x04, 0x00,              // no context
    0xa0, 0x0e,                                      // GetRequest
    0x02, 0x04, 0x4b, 0x56, 0x44, 0x58,              //   request id
    0x02, 0x01, 0x00, 0x02, 0x01, 0x00,              //   no error
    0x30, 0x00,                                      //   no variables
};

// The largest datagram read as the discovery's answer; any answer will do.
constexpr size_t kAnswerBuffer = 1500;

// One peer's attempt.
struct Attempt {
  PeerAddress address;
  int fd = -1;  // the socket while it is being tried
  Clock::time_point started;
  Clock::time_point sent;   // the discovery's last sending
  int64_t try_ms = 0;       // the time between sendings
  bool queue_full = false;  // a local socket's queue was full: try again
  bool over = false;        // its outcome is taken
  Outcome outcome = kMayOpen;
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

// Reads the local socket path |path| into |address|; false when the
// address cannot hold it whole (the library is left to it).
bool read_local(std::string_view path, PeerAddress* address) {
  auto* un = reinterpret_cast<sockaddr_un*>(&address->address);
  if (path.empty() || path.size() >= sizeof(un->sun_path) ||
      path.find('\0') != std::string_view::npos) {
    return false;
  }
  un->sun_family = AF_UNIX;
  memcpy(un->sun_path, path.data(), path.size());
  address->size =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return true;
}

// Reads "HOST" or "HOST:PORT", HOST a dotted IPv4 address, into |address|.
bool read_inet(std::string_view text, PeerAddress* address) {
  uint16_t port = kDefaultAgentPort;
  const size_t colon = text.find(':');
  const std::string host(text.substr(0, colon));
  if (colon != std::string_view::npos && !read_port(text.substr(colon + 1), &port)) {
    return false;
  }
  auto* in = reinterpret_cast<sockaddr_in*>(&address->address);
  // inet_aton() reads the short dotted forms ("127.1") the library's
  // lookup reads as numbers too.
  if (host.empty() || inet_aton(host.c_str(), &in->sin_addr) == 0) return false;
  in->sin_family = AF_INET;
  in->sin_port = htons(port);
  address->size = sizeof(*in);
  return true;
}

// Reads "[HOST]", "[HOST]:PORT" or a bare HOST, an IPv6 address in
// numbers, into |address|.
bool read_inet6(std::string_view text, PeerAddress* address) {
  uint16_t port = kDefaultAgentPort;
  std::string host;
  if (text.front() == '[') {
    const size_t close = text.find(']');
    if (close == std::string_view::npos) return false;
    host = std::string(text.substr(1, close - 1));
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty() && (rest.front() != ':' || !read_port(rest.substr(1), &port))) {
      return false;
    }
  } else {
    host = std::string(text);  // the library reads it whole first
  }
  auto* in6 = reinterpret_cast<sockaddr_in6*>(&address->address);
  if (inet_pton(AF_INET6, host.c_str(), &in6->sin6_addr) != 1) return false;
  in6->sin6_family = AF_INET6;
  in6->sin6_port = htons(port);
  address->size = sizeof(*in6);
  return true;
}

// Sends the engine discovery of |attempt|'s open socket.
void send_discovery(Attempt* attempt) {
  attempt->sent = Clock::now();
  send(attempt->fd, kEngineDiscovery, sizeof(kEngineDiscovery), MSG_NOSIGNAL);
}

// Tries to reach the agent of |attempt|, which has no socket: connects it
// or sends it the discovery.  An attempt that connects, or fails but for
// a full queue, is over at once: the library is left to meet the same
// outcome.
void try_reach(Attempt* attempt) {
  attempt->queue_full = false;
  const PeerAddress& peer = attempt->address;
  const int type = peer.stream ? SOCK_STREAM : SOCK_DGRAM;
  attempt->fd = socket(peer.address.ss_family, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (attempt->fd < 0) {
    attempt->over = true;
    return;
  }
  const int connected = connect(
      attempt->fd, reinterpret_cast<const sockaddr*>(&peer.address), peer.size);
  if (!peer.stream && connected == 0) {
    send_discovery(attempt);
    return;
  }
  if (connected != 0 && errno == EINPROGRESS) return;
  attempt->queue_full = peer.address.ss_family == AF_UNIX && errno == EAGAIN;
  close(attempt->fd);
  attempt->fd = -1;
  attempt->over = !attempt->queue_full;
}

// The attempt of |peer|, started when it was not; nullptr when there is
// nothing to try (no address, or datagrams without |discover|).
Attempt* attempt_of(const std::string& peer, bool discover, int64_t try_ms) {
  auto found = attempts().find(peer);
  if (found != attempts().end()) return &found->second;
  PeerAddress address;
  if (!peer_address(peer, &address) || (!address.stream && !discover)) {
    return nullptr;
  }
  Attempt* attempt = &attempts()[peer];
  attempt->address = address;
  attempt->try_ms = std::max(try_ms, kMinTryMs);
  attempt->started = Clock::now();
  try_reach(attempt);
  return attempt;
}

// Takes the discovery's answer when one came: true when the agent
// answered, or refused it.
bool take_answer(Attempt* attempt) {
  unsigned char answer[kAnswerBuffer];
  const ssize_t got = recv(attempt->fd, answer, sizeof(answer), 0);
  if (got >= 0) return true;
  if (errno == ECONNREFUSED) {
    attempt->outcome = kSilent;
    return true;
  }
  return false;  // nothing after all (EAGAIN), or an error to wait out
}

}  // namespace

bool peer_address(std::string_view peer, PeerAddress* address) {
  memset(&address->address, 0, sizeof(address->address));
  int family = AF_INET;
  address->stream = false;
  for (const Transport& transport : kTransports) {
    if (peer.size() > transport.prefix.size() &&
        strncasecmp(peer.data(), transport.prefix.data(), transport.prefix.size()) == 0) {
      family = transport.family;
      address->stream = transport.stream;
      peer.remove_prefix(transport.prefix.size());
      break;
    }
  }
  if (peer.empty()) return false;
  if (family == AF_UNIX) return read_local(peer, address);
  if (all_digits(peer)) return false;
  return family == AF_INET ? read_inet(peer, address) : read_inet6(peer, address);
}

void start(const std::vector<std::string>& peers, bool discover, int64_t try_ms) {
  for (const std::string& peer : peers) attempt_of(peer, discover, try_ms);
}

Outcome wait(const std::string& peer, bool discover, int64_t try_ms, int64_t bound_ms) {
  Attempt* attempt = attempt_of(peer, discover, try_ms);
  if (attempt == nullptr) return kMayOpen;
  const Clock::time_point deadline =
      attempt->started + std::chrono::milliseconds(bound_ms);
  // What arrived while another was waited for is taken even when the
  // bound has passed since.
  while (!attempt->over) {
    const Clock::time_point now = Clock::now();
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    int64_t wait_ms = std::max<int64_t>(0, std::min(left.count(), kMaxPollMs));
    if (attempt->queue_full) {
      if (left.count() <= 0) {
        attempt->outcome = kSilent;
        break;
      }
      poll(nullptr, 0, static_cast<int>(std::min(wait_ms, kFullQueueRetryMs)));
      try_reach(attempt);
      continue;
    }
    const bool stream = attempt->address.stream;
    if (!stream) {
      const auto next_send = attempt->sent + std::chrono::milliseconds(attempt->try_ms);
      if (now >= next_send && now < deadline) send_discovery(attempt);
      const auto until_send = std::chrono::duration_cast<std::chrono::milliseconds>(
          attempt->sent + std::chrono::milliseconds(attempt->try_ms) - Clock::now());
      wait_ms = std::min<int64_t>(wait_ms, std::max<int64_t>(0, until_send.count()));
    }
    pollfd ready = {attempt->fd, static_cast<short>(stream ? POLLOUT : POLLIN), 0};
    const int got = poll(&ready, 1, static_cast<int>(wait_ms));
    if (got < 0 && errno != EINTR) break;
    // Connected or failed: either way the library may connect.
    if (got > 0 && (stream || take_answer(attempt))) break;
    if (Clock::now() >= deadline && (got == 0 || !stream)) {
      // A last look: an answer may have come in the meantime.
      pollfd last = {attempt->fd, static_cast<short>(stream ? POLLOUT : POLLIN), 0};
      if (poll(&last, 1, 0) > 0 && (stream || take_answer(attempt))) break;
      attempt->outcome = kSilent;
      break;
    }
  }
  if (attempt->fd >= 0) {
    close(attempt->fd);
    attempt->fd = -1;
  }
  attempt->over = true;
  return attempt->outcome;
}

}  // namespace reach
