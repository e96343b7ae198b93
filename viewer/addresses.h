// The host names of the agents a view asks, looked up all at once, each
// within a bound.  The library looks an agent's host name up itself when it
// opens the agent's session, one agent after another, and waits as long as
// the system's resolver does (seconds a name, and again per attempt): with
// the name server down, a page of named agents would take that once per
// name, long past any web server's patience.  Looked up together first, a
// page of such names costs one bound, as a page of silent agents costs one
// time-out.
#ifndef KORVADEX_VIEWER_ADDRESSES_H_
#define KORVADEX_VIEWER_ADDRESSES_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace addresses {

// The host of |agent| when the resolver must look it up: |agent| has the
// library's plain peer-name form "host" or "host:port" (port in digits), and
// host is a name, not a dotted number nor one of the transport names the
// library reads before a ":" ("udp", "tcp6", ...).  Empty otherwise: such
// agents are left to the library as they stand.
std::string host_to_look_up(std::string_view agent);

// Starts looking up the hosts of |agents| that this process has not looked
// up yet, all at once, and returns without waiting.
void look_up(const std::vector<std::string>& agents);

// Whether the library may open a session of |agent| now.  False when its
// host's lookup did not end within |bound_ms| of its start, or ended with
// the resolver unreachable (a temporary failure): the library's own lookup
// would wait as long again for the same failure.  Waits for the lookup at
// most that long (starting it when look_up() did not); once one lookup of
// this process has run out of time, the resolver is taken as silent and a
// lookup still running is waited for only as long as the hosts file takes.
// True for agents without a host
// to look up, for hosts that resolved, for hosts the resolver said do not
// exist (the library finds that at once itself), and when the lookup could
// not be started (the library then looks the name up as it always did).
bool may_open(const std::string& agent, int64_t bound_ms);

}  // namespace addresses

#endif  // KORVADEX_VIEWER_ADDRESSES_H_
