/*
 * Starts a private redis-server as a forked child and runs fake Redis servers for the tests.
 * start() makes a temporary directory, picks a loopback port by binding and closing a socket, and
 * execs the server in the foreground with no persistence. It then polls PING until the server
 * answers, exits or times out. stop() ends it by pid and removes the directory. serve_forked()
 * forks a child that accepts on a listening socket forever. That child ends only when stop_fake()
 * kills it.
 */
#include "redis_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "child.h"
#include "test_files.h"

namespace redis_server {

namespace {

// How long redis-server has to end on SIGTERM before it is killed.
constexpr int kStopGraceMs = 2000;

// Connects to 127.0.0.1:|port|, sends |command| (in Redis's protocol)
// and reads a reply that starts with |reply|.
bool says(int port, const char* command, const char* reply) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  struct sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = false;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      write(fd, command, std::strlen(command)) == static_cast<ssize_t>(std::strlen(command))) {
    // Without this receive time-out, a listener that accepts but never answers (start_fake's)
    // would block the read forever; after 1 s read fails and the check is false.
    struct timeval tv = {1, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char got[16] = {};
    // One read of at most 15 bytes, which is enough for "+PONG" or "+OK"; the zeroed buffer keeps
    // the text terminated.
    ok = read(fd, got, sizeof got - 1) > 0 && std::strncmp(got, reply, std::strlen(reply)) == 0;
  }
  close(fd);
  return ok;
}

// A listening socket on 127.0.0.1 at a free port.
int listen_socket(int* port) {
  int fd = child::loopback_socket(SOCK_STREAM, port);
  if (fd >= 0 && listen(fd, 16) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Sends PING and reads "+PONG".
bool answers_ping(int port) { return says(port, "PING\r\n", "+PONG"); }

}  // namespace

bool flush(const Server& server) {
  // FLUSHALL goes as a one-element array holding one 8-byte bulk string, while PING is sent
  // inline.
  return says(server.port, "*1\r\n$8\r\nFLUSHALL\r\n", "+OK");
}

bool available() { return access(kServerPath, X_OK) == 0; }

int free_tcp_port() {
  int port = 0;
  int fd = listen_socket(&port);
  if (fd < 0) return 0;
  close(fd);
  return port;
}

bool start(Server* server) {
  server->dir = test_files::make_temp_dir();
  if (server->dir.empty()) return false;
  server->socket = server->dir + "/redis.sock";
  // A port of 0 here means no free port was found.
  server->port = free_tcp_port();
  const std::string port = std::to_string(server->port);
  const std::string log = server->dir + "/redis.log";
  server->pid = fork();
  if (server->pid == 0) {
    if (chdir(server->dir.c_str()) != 0) _exit(127);
    execl(kServerPath, kServerPath, "--port", port.c_str(), "--bind", "127.0.0.1",
          "--unixsocket", server->socket.c_str(), "--unixsocketperm", "700",
          "--save", "", "--appendonly", "no", "--daemonize", "no",
          "--loglevel", "warning", "--logfile", log.c_str(), "--dir", server->dir.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  if (server->pid < 0) return false;
  // 500 tries with a 10 ms sleep is about 5 s, but a PING that connects and gets no answer adds up
  // to 1 s more.
  for (int i = 0; i < 500; ++i) {
    if (answers_ping(server->port)) return true;
    int status;
    // A server that exited early, for example with status 127 after a failed exec, is reaped here,
    // so no pid is kept to stop.
    if (waitpid(server->pid, &status, WNOHANG) == server->pid) {
      server->pid = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  stop(server);
  return false;
}

void stop(Server* server) {
  child::stop(&server->pid, kStopGraceMs);
  if (!server->dir.empty()) test_files::remove_tree(server->dir);
  // Clearing dir keeps a second stop() from removing the tree again.
  server->dir.clear();
}

namespace {

// Listens on a free loopback port (|port| gets it) and forks a child that
// hands each connection to |serve|, which tells whether to close it (a
// connection left open is held, never answered).  Returns the child.
template <typename Serve>
pid_t serve_forked(int* port, Serve serve) {
  int fd = listen_socket(port);
  if (fd < 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    for (;;) {
      int client = accept(fd, nullptr, nullptr);
      // A failed accept is retried; the child never leaves this loop and ends only by a signal.
      if (client < 0) continue;
      if (serve(client)) close(client);
    }
  }
  // The parent closes its copy while the child keeps listening; if fork failed, the pid returned
  // is -1.
  close(fd);
  return pid;
}

}  // namespace

pid_t start_fake(bool garbage, int* port) {
  return serve_forked(port, [garbage](int client) {
    if (!garbage) return false;  // held open, never answered
    char buffer[512];
    // This answers every read until the peer closes or the read fails.
    while (read(client, buffer, sizeof buffer) > 0) {
      static const char kGarbage[] = "HTTP/1.0 400 Bad\r\n\r\n\x01\x02";
      if (write(client, kGarbage, sizeof kGarbage - 1) < 0) break;
    }
    return true;
  });
}

pid_t start_trickling(int gap_ms, int bytes, int* port) {
  return serve_forked(port, [gap_ms, bytes](int client) {
    char buffer[512];
    // One '+', then |bytes| 'x' bytes |gap_ms| apart, then CR LF; for example, 20 bytes 100 ms
    // apart take about 2 s in all.
    bool sent = read(client, buffer, sizeof buffer) > 0 && write(client, "+", 1) == 1;
    for (int i = 0; sent && i < bytes; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(gap_ms));
      sent = write(client, "x", 1) == 1;
    }
    if (sent && write(client, "\r\n", 2) != 2) sent = false;
    return true;
  });
}

void stop_fake(pid_t pid) {
  // A pid of 0 or below is skipped, because kill(0) would signal the whole process group.
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  int status;
  waitpid(pid, &status, 0);
}

}  // namespace redis_server
