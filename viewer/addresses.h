// The host names of the agents a view asks, looked up all at once, each
// within a bound.  The library looks an agent's host name up itself when it
// opens the agent's session, one agent after another, and waits as long as
// the system's resolver does (seconds a name, and again per attempt): with
// the name server down, a page of named agents would take that once per
// name, long past any web server's patience.  Looked up together first, a
// page of such names costs one bound, as a page of silent agents costs one
// time-out, and the library is handed the addresses found.
#ifndef KORVADEX_VIEWER_ADDRESSES_H_
#define KORVADEX_VIEWER_ADDRESSES_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace addresses {

// The host of |agent| when the resolver must look it up: |agent| has the
// library's peer-name form "host" or "host:port" (port in digits), either
// plain or after "udp:" or "tcp:" (IPv4 transports), or after "udp6:",
// "udpv6:", "udpipv6:", "tcp6:", "tcpv6:" or "tcpipv6:" (IPv6 transports,
// looked up over IPv6), all in any case, and host
// is a name, not a dotted number nor one of the transport names the
// library reads before a ":" ("udp", "tcp6", ...).  Empty otherwise: such
// agents are left to the library as they stand.
std::string host_to_look_up(std::string_view agent);

// Starts looking up the hosts of |agents| that this process has not looked
// up yet, all at once, and returns without waiting.
void look_up(const std::vector<std::string>& agents);

// What the library is to open for |agent| now: false when no session may
// be opened, because its host lies in the domain "invalid", which by its
// definition never resolves (answered at once, as resolvers should, and
// never asked of a name server), or because its host's lookup did not end
// within |bound_ms| of its start, or ended with the resolver unreachable
// (a temporary failure), as the library's own lookup would, after as long
// a wait again.  Waits for the lookup at most that long (starting it when
// look_up() did not); once one lookup of this process has run out of
// time, the resolver is taken as silent and a lookup still running is
// waited for only as long as the hosts file takes.  Otherwise sets |peer|
// to the peer name to open: |agent| with its host replaced by the address
// resolved, in numbers (the transport and port kept; an IPv6 address
// bracketed when a port follows), which spares the
// library a second lookup, else |agent| as it stands (no host to look up,
// a host the resolver said has no address of the transport's IP version,
// which the library may still find otherwise, or a lookup that could not be started, which the
// library then does itself as it always did).
bool peer_name(const std::string& agent, int64_t bound_ms, std::string* peer);

}  // namespace addresses

#endif  // KORVADEX_VIEWER_ADDRESSES_H_
