// The agents a view asks, reached first without blocking, all at once and
// each within a bound, where the library would block for each in turn
// when it opens the agent's session:
// - over TCP it connects, and waits as long as the system does: a host
//   that drops the connection's first packets (down behind a router, or
//   filtered) holds the page for the kernel's retries, two minutes and
//   more, once per such agent;
// - at a local socket it connects too, and a local agent that no longer
//   accepts holds the page for ever once its queue is full;
// - for SNMPv3 it discovers the agent's engine with a request of its own
//   and waits for the answer through all its tries, once per agent.
// Reached first, a page of such agents costs one bound, as a page of
// silent SNMPv1 or SNMPv2c agents costs one time-out.
#ifndef KORVADEX_VIEWER_REACH_H_
#define KORVADEX_VIEWER_REACH_H_

#include <sys/socket.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace reach {

// How the library reaches the agent of a peer name.
struct PeerAddress {
  sockaddr_storage address;
  socklen_t size = 0;
  bool stream = false;  // connected (TCP, local socket), else datagrams
};

// The address the library reaches |peer| at: a dotted IPv4 host, plain or
// after "udp:" (datagrams) or "tcp:" ("10.0.0.1", "udp:10.0.0.1:1161",
// "tcp:127.1"); an IPv6 host in numbers after "udp6", "udpv6", "udpipv6"
// (datagrams), "tcp6", "tcpv6" or "tcpipv6", bracketed when a port
// follows ("tcp6:[::1]:1161", "udp6:::1"); the port 161 when none is
// given; or a local socket's path after "unix" ("unix:/run/agent.sock").
// False for any other peer (a host still named, a port alone, a form the
// library reads otherwise), which is left to the library.
bool peer_address(std::string_view peer, PeerAddress* address);

// Starts reaching each of |peers| that has a peer_address() and has not
// been tried by this process: a connection over a stream, and over
// datagrams an SNMPv3 engine discovery when |discover|, sent again every
// |try_ms|.  Returns without waiting.
void start(const std::vector<std::string>& peers, bool discover,
           int64_t try_ms);

// Whether the library may open |peer|'s session and wait for it.
enum Outcome {
  kMayOpen,  // reached, refused at once over a stream, or nothing to try
  kSilent,   // not reached within the bound
};

// Waits until |peer| is reached (starting as start() does when it did
// not) or |bound_ms| after the start, and closes what it opened.  kSilent
// when a connection had neither connected nor failed by then, or when an
// engine discovery got no answer (or was refused: the library, whose
// socket is not told so, would wait its time-out): no session is to be
// opened, as for an agent that does not answer.  Otherwise kMayOpen: the
// library then reaches the agent itself and meets the same outcome at
// once.  A peer's outcome is kept for the rest of the process.
Outcome wait(const std::string& peer, bool discover, int64_t try_ms,
             int64_t bound_ms);

}  // namespace reach

#endif  // KORVADEX_VIEWER_REACH_H_
