// A private redis-server for the tests: on 127.0.0.1 at a free port, with no
// persistence, started in the foreground and stopped by its process id.
// Also the bad Redis servers of the tests: a port that refuses, a listener
// that never answers, one that answers garbage.
#ifndef KORVADEX_TESTS_SUPPORT_REDIS_SERVER_H_
#define KORVADEX_TESTS_SUPPORT_REDIS_SERVER_H_

#include <sys/types.h>

#include <string>

namespace redis_server {

// Where Debian's package installs the server.
constexpr const char kServerPath[] = "/usr/bin/redis-server";

struct Server {
  pid_t pid = -1;
  int port = 0;
  std::string dir;     // its working directory and unix socket
  std::string socket;  // the unix socket's path
};

// True when the server program is installed.
bool available();

// Starts a server and waits until it answers PING (at most 5 s).
bool start(Server* server);

// Empties every database of |server|: a case that counts what its views
// ask starts with nothing an earlier case stored.
bool flush(const Server& server);

// Stops it by its process id (SIGTERM, then SIGKILL) and removes its folder.
void stop(Server* server);

// A TCP port on 127.0.0.1 that was free a moment ago (nothing listens).
int free_tcp_port();

// A fake server on 127.0.0.1 in a child process: it accepts connections and
// never answers (|garbage| false) or answers every read with bytes that are
// no Redis reply (|garbage| true).  |port| gets its port; returns its pid.
pid_t start_fake(bool garbage, int* port);

// A fake server like start_fake()'s that answers a connection's first read
// with a Redis status line sent one byte every |gap_ms|, |bytes| bytes in
// all: each read comes well within a time-out, the whole answer does not.
pid_t start_trickling(int gap_ms, int bytes, int* port);

// Stops a fake server by its pid.
void stop_fake(pid_t pid);

}  // namespace redis_server

#endif  // KORVADEX_TESTS_SUPPORT_REDIS_SERVER_H_
