// The servers and agents the tests start: a socket on a free loopback port
// for them, and stopping one by its PID.
#ifndef KORVADEX_TESTS_SUPPORT_CHILD_H_
#define KORVADEX_TESTS_SUPPORT_CHILD_H_

#include <sys/types.h>

namespace child {

// A socket of |type| (SOCK_DGRAM or SOCK_STREAM) bound to 127.0.0.1 at a
// port the system chose, written to |port|; -1 on error.  Close-on-exec,
// so no child of the test inherits it.
int loopback_socket(int type, int* port);

// Ends the child |*pid| (nothing when it is not positive): SIGTERM, up to
// |grace_ms| for it to go, then SIGKILL; reaps it and sets |*pid| to -1.
void stop(pid_t* pid, int grace_ms);

}  // namespace child

#endif  // KORVADEX_TESTS_SUPPORT_CHILD_H_
