// A UDP relay on 127.0.0.1 in front of an agent that counts the datagrams
// clients send through it, in a thread of the test process.
#ifndef KORVADEX_TESTS_SUPPORT_COUNTING_RELAY_H_
#define KORVADEX_TESTS_SUPPORT_COUNTING_RELAY_H_

#include <atomic>
#include <thread>

namespace counting_relay {

struct Relay {
  int port = 0;         // where clients send
  int agent_port = 0;   // where it forwards
  int fd = -1;
  int stop_fds[2] = {-1, -1};
  std::atomic<long> count{0};
  std::thread thread;
};

// Starts a relay in front of 127.0.0.1:|agent_port|.
bool start(Relay* relay, int agent_port);

// The datagrams clients sent since the last call, and zero again.
long take_count(Relay* relay);

// Stops the thread and closes every socket.
void stop(Relay* relay);

}  // namespace counting_relay

#endif  // KORVADEX_TESTS_SUPPORT_COUNTING_RELAY_H_
