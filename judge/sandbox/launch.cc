// judge-launch: the first program of a sandboxed run, and its process 1.
// It starts the solution as its child and tells judge, on its pipe
// (judge/run/launch_protocol.h), that the sandbox is set up, then either
// why the solution could not be started or how it ended (its wait
// status). The sandbox's own exit status
// cannot say that: it folds a death by a signal into an exit code.
//
// The pipe is judge's alone: the solution never holds it, and the launcher
// is not dumpable, so that no process of the same user can open it through
// /proc/1/fd. As the sandbox's process 1 it takes no signal that a process
// inside sends it, SIGKILL included, so the solution cannot silence it;
// when it exits, every process left in the sandbox is killed.
//
//   judge-launch PROGRAM [ARG...]     (launch::report_fd: judge's pipe)
#include <cerrno>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "judge/run/launch_protocol.h"

namespace {

namespace launch = judge::launch;

constexpr int judge_pipe = launch::report_fd;
constexpr int exit_cannot_start = 127;

bool tell(char kind, int value) {
  char message[launch::message_size];
  launch::encode(kind, value, message);
  return write(judge_pipe, message, sizeof message) == static_cast<ssize_t>(sizeof message);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return exit_cannot_start;
  if (prctl(PR_SET_DUMPABLE, 0) != 0) return exit_cannot_start;
  close_range(judge_pipe + 1, ~0U, 0);  // nothing but the streams and the pipe goes on
  if (write(judge_pipe, &launch::started, 1) != 1) return exit_cannot_start;
  fcntl(judge_pipe, F_SETFD, FD_CLOEXEC);  // the solution never sees the pipe
  pid_t solution = fork();
  if (solution == 0) {
    execvp(argv[1], argv + 1);
    tell(launch::cannot_start, errno);
    _exit(exit_cannot_start);
  }
  if (solution < 0) {
    tell(launch::cannot_start, errno);
    return exit_cannot_start;
  }
  int status = 0;
  while (waitpid(solution, &status, 0) < 0) {
    if (errno != EINTR) return exit_cannot_start;
  }
  tell(launch::ended, status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
