/*
 * Gives the tests' servers and agents a socket on a loopback port chosen by the system, and ends
 * such a child by its PID, first asking with SIGTERM and then forcing with SIGKILL.
 */
#include "child.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace child {

namespace {

// How often stop() looks whether the child has gone.
constexpr int kStopPollMs = 10;

}  // namespace

int loopback_socket(int type, int* port) {
  int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  struct sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Binding with port zero lets the system pick a free port, and getsockname reads the chosen one
  // back.
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(fd);
    return -1;
  }
  *port = ntohs(address.sin_port);
  return fd;
}

void stop(pid_t* pid, int grace_ms) {
  if (*pid <= 0) return;
  kill(*pid, SIGTERM);
  int status = 0;
  // The child is checked every kStopPollMs until the grace time is used up: with grace_ms 25 it is
  // checked at 0, 10 and 20 ms, and SIGKILL follows after 30 ms.
  for (int waited = 0; waited < grace_ms; waited += kStopPollMs) {
    if (waitpid(*pid, &status, WNOHANG) == *pid) {
      *pid = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kStopPollMs));
  }
  // The blocking waitpid after SIGKILL reaps the child, so no zombie is left.
  kill(*pid, SIGKILL);
  waitpid(*pid, &status, 0);
  *pid = -1;
}

}  // namespace child
