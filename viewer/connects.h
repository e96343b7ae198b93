// Connections to the agents a view asks over TCP or a local socket, tried
// all at once, each within a bound.  The library connects such an agent's
// session when it opens it, and waits as long as the system does: a host
// that drops the connection's first packets (down behind a router, or
// filtered) holds the page for the kernel's retries, two minutes and more,
// once per such agent, and a local agent that no longer accepts holds it
// for ever once its queue is full.  Tried first without blocking, a page
// of such agents costs one bound, as a page of silent UDP agents costs one
// time-out.
#ifndef KORVADEX_VIEWER_CONNECTS_H_
#define KORVADEX_VIEWER_CONNECTS_H_

#include <sys/socket.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace connects {

// The address the library connects to for |peer| over a stream: |peer|
// names the transport "tcp" with a dotted IPv4 host ("tcp:10.0.0.1",
// "tcp:10.0.0.1:1161"), or "tcp6", "tcpv6" or "tcpipv6" with an IPv6 host
// in numbers, bracketed when a port follows ("tcp6:[::1]:1161",
// "tcp6:::1"), the port 161 when none is given; or "unix" with a local
// socket's path ("unix:/run/agent.sock").  False for any other peer (UDP,
// a host still named, a form the library reads otherwise).
bool stream_address(std::string_view peer, sockaddr_storage* address,
                    socklen_t* size);

// Starts a connection to each of |peers| that has a stream_address() and
// has not been tried by this process, and returns without waiting.
void start(const std::vector<std::string>& peers);

// Whether the library's own connection to |peer| may be waited for.
enum Outcome {
  kMayConnect,  // connected, refused or failed at once, or no stream peer
  kSilent,      // neither connected nor failed within the bound
};

// Waits for the connection to |peer| (starting it when start() did not)
// until |bound_ms| after it started, and closes it.  kSilent when it had
// neither connected nor failed by then: the library's connection would
// wait the same, so no session is to be opened, as for an agent that
// does not answer.  Otherwise kMayConnect: the library then connects
// itself and meets the same outcome at once.  A peer's outcome is kept
// for the rest of the process.
Outcome wait(const std::string& peer, int64_t bound_ms);

}  // namespace connects

#endif  // KORVADEX_VIEWER_CONNECTS_H_
