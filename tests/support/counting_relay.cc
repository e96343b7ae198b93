/*
 * Runs a UDP relay in a thread of the test process. start binds the clients' socket and a stop
 * pipe, then serve polls both and forwards each client's datagrams to the agent through one
 * upstream socket per client, counting every datagram received. take_count reads and resets the
 * atomic counter from the test's thread, and stop writes to the pipe so the poll wakes, then joins
 * the thread and closes the descriptors. Both threads use the same Relay, so it has to stay alive
 * and in place until stop returns.
 */
#include "counting_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <vector>

namespace counting_relay {

namespace {

// The largest datagram relayed (an SNMP message fits well within it).
constexpr size_t kMaxDatagram = 65536;

int loopback_socket(int port) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  struct sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // With port zero the system picks the port; start reads it back with getsockname.
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Forwards every client's datagrams to the agent through a socket of its
// own, and the agent's answers back, until the stop pipe is written.
void serve(Relay* relay) {
  // The two maps mirror each other: each new client gets an upstream socket of its own, so an
  // answer arriving on that socket can be sent back to the client it belongs to.
  std::map<uint64_t, int> upstream_of;        // client address -> socket
  std::map<int, sockaddr_in> client_of;       // socket -> client address
  std::vector<char> buffer(kMaxDatagram);
  struct sockaddr_in agent = {};
  agent.sin_family = AF_INET;
  agent.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  agent.sin_port = htons(static_cast<uint16_t>(relay->agent_port));
  for (;;) {
    // The list is rebuilt every round because a new client adds an upstream socket; index 0 is the
    // stop pipe, index 1 the clients' socket, the rest follow client_of's order.
    std::vector<pollfd> fds = {{relay->stop_fds[0], POLLIN, 0}, {relay->fd, POLLIN, 0}};
    for (const auto& entry : client_of) fds.push_back({entry.first, POLLIN, 0});
    // A failed poll, for example one interrupted by a signal, just starts the round again.
    if (poll(fds.data(), fds.size(), -1) < 0) continue;
    if (fds[0].revents != 0) break;
    if (fds[1].revents & POLLIN) {
      struct sockaddr_in client = {};
      socklen_t length = sizeof client;
      const ssize_t n = recvfrom(relay->fd, buffer.data(), buffer.size(), 0,
                                 reinterpret_cast<sockaddr*>(&client), &length);
      if (n >= 0) {
        // Counted on receipt, before forwarding, so a datagram counts even if sending it on fails.
        ++relay->count;
        // The address shifted up 16 bits with the port below it, both as stored in network byte
        // order, so each address and port pair gives a key of its own.
        const uint64_t id = (static_cast<uint64_t>(client.sin_addr.s_addr) << 16) |
                            client.sin_port;
        auto found = upstream_of.find(id);
        if (found == upstream_of.end()) {
          const int up = loopback_socket(0);
          found = upstream_of.emplace(id, up).first;
          client_of[up] = client;
        }
        sendto(found->second, buffer.data(), static_cast<size_t>(n), 0,
               reinterpret_cast<sockaddr*>(&agent), sizeof agent);
      }
    }
    for (size_t i = 2; i < fds.size(); ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      const ssize_t n = recv(fds[i].fd, buffer.data(), buffer.size(), 0);
      if (n < 0) continue;
      const sockaddr_in& client = client_of[fds[i].fd];
      sendto(relay->fd, buffer.data(), static_cast<size_t>(n), 0,
             reinterpret_cast<const sockaddr*>(&client), sizeof client);
    }
  }
  // Only the upstream sockets are closed here; stop closes the clients' socket and the pipe.
  for (const auto& entry : client_of) close(entry.first);
}

}  // namespace

bool start(Relay* relay, int agent_port) {
  relay->agent_port = agent_port;
  relay->fd = loopback_socket(0);
  if (relay->fd < 0 || pipe(relay->stop_fds) != 0) return false;
  struct sockaddr_in address = {};
  socklen_t length = sizeof address;
  getsockname(relay->fd, reinterpret_cast<sockaddr*>(&address), &length);
  relay->port = ntohs(address.sin_port);
  relay->thread = std::thread(serve, relay);
  return true;
}

// exchange reads and zeroes in one atomic step, so a datagram counted between reading and
// resetting is never lost.
long take_count(Relay* relay) { return relay->count.exchange(0); }

void stop(Relay* relay) {
  if (relay->thread.joinable()) {
    // The byte makes the pipe's read end readable, which ends serve's loop.
    if (write(relay->stop_fds[1], "x", 1) != 1) {
      // The thread would never end; leave it to the process's end.
      relay->thread.detach();
    } else {
      relay->thread.join();
    }
  }
  // Each descriptor is set to -1 after closing, so a second stop closes nothing twice.
  for (int* fd : {&relay->fd, &relay->stop_fds[0], &relay->stop_fds[1]}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

}  // namespace counting_relay
