// rss_launch: runs a program as the child of this small process, so that
// the child's peak resident set (ru_maxrss) is its own and not the size of
// the test process that started the launcher (a forked child starts with
// its parent's pages); writes that figure to a file and ends as the child
// ended, with its exit status or by its signal.
//
//   rss_launch RSS_FILE PROGRAM [ARGS...]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

namespace {

// Exit status when the launcher itself cannot do its work.
constexpr int kLaunchFailed = 126;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return kLaunchFailed;
  const pid_t pid = fork();
  if (pid < 0) return kLaunchFailed;
  if (pid == 0) {
    execv(argv[2], argv + 2);
    _exit(127);
  }
  int status = 0;
  struct rusage usage = {};
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) return kLaunchFailed;
  }
  if (std::FILE* file = std::fopen(argv[1], "w")) {
    std::fprintf(file, "%ld\n", usage.ru_maxrss);
    std::fclose(file);
  }
  if (WIFSIGNALED(status)) {
    std::signal(WTERMSIG(status), SIG_DFL);
    raise(WTERMSIG(status));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : kLaunchFailed;
}
