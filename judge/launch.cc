// judge-launch: the first program of a sandboxed run. It tells judge, on
// file descriptor 3, that the sandbox is set up (one byte) and, if the
// solution cannot be started, why (its errno), so that judge can tell a
// solution that cannot start from a sandbox that failed and from a
// solution that ran and failed.
//
//   judge-launch PROGRAM [ARG...]     (file descriptor 3: judge's pipe)
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace {
constexpr int judge_pipe = 3;
constexpr int exit_cannot_start = 127;
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return exit_cannot_start;
  const char started = 'S';
  if (write(judge_pipe, &started, 1) != 1) return exit_cannot_start;
  fcntl(judge_pipe, F_SETFD, FD_CLOEXEC);  // the solution never sees the pipe
  execvp(argv[1], argv + 1);
  int error = errno;
  if (write(judge_pipe, &error, sizeof error) != sizeof error) return exit_cannot_start;
  return exit_cannot_start;
}
