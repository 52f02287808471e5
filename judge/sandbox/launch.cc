// judge-launch: the first program of a sandboxed run, and its process 1.
// It starts the solution as its child and tells judge, on its pipe
// (judge/run/launch_protocol.h), that the sandbox is set up, then either
// why the solution could not be started or how it ended (its wait
// status). The sandbox's own exit status
// cannot say that: it folds a death by a signal into an exit code.
//
// A compile runs through it too, in the sandbox or not: with --program it
// takes the program that the compiler made, a file NAME in the working
// folder, out to launch::program_fd, a file of judge's, once the compiler has
// exited with status 0; judge never opens a file that a contestant's step
// could have made a link. A program it cannot take (none made, a link, too
// large) is said on its standard error, and the compile then ends as a
// compiler that failed (exit status 1).
//
// The pipe is judge's alone: the solution never holds it, and the launcher
// is not dumpable, so that no process of the same user can open it through
// /proc/1/fd. As the sandbox's process 1 it takes no signal that a process
// inside sends it, SIGKILL included, so the solution cannot silence it;
// when it exits, every process left in the sandbox is killed.
//
//   judge-launch [--file-limit BYTES] PROGRAM [ARG...]   (launch::report_fd: judge's pipe)
//   judge-launch [--file-limit BYTES] --program NAME PROGRAM [ARG...]
//                                         (and launch::program_fd: the program's file)
//
// --file-limit caps each file that PROGRAM and all it starts write
// (RLIMIT_FSIZE), and the program taken out: in a sandbox the launcher sets
// it, so that it holds the run and not bubblewrap's copies of the run's
// own files.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "judge/run/launch_protocol.h"
#include "judge/sandbox/box_service.h"

namespace {

namespace launch = judge::launch;

constexpr int judge_pipe = launch::report_fd;
constexpr int program_file = launch::program_fd;
constexpr int exit_cannot_start = 127;
constexpr int exit_compile_failed = 1;

// Writes `text` and the error of errno on standard error.
void say(const char* what, const char* name) {
  const char* error = std::strerror(errno);
  for (const char* part : {"judge-launch: ", what, " ", name, ": ", error, "\n"}) {
    if (write(STDERR_FILENO, part, std::strlen(part)) < 0) return;
  }
}

// Copies the regular file `name` of the working folder, not a link, to
// the program's file; false (and why on standard error) when it cannot.
bool take_program(const char* name) {
  int in = open(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat s;
  if (in < 0 || fstat(in, &s) != 0 || !S_ISREG(s.st_mode)) {
    if (in >= 0) errno = EINVAL;
    say("cannot take the program", name);
    if (in >= 0) close(in);
    return false;
  }
  char buffer[64 * 1024];
  for (;;) {
    ssize_t n = read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) break;
    for (ssize_t done = 0; n > 0 && done < n;) {
      ssize_t w = write(program_file, buffer + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        n = -1;
        break;
      }
      done += w;
    }
    if (n < 0) {
      say("cannot take the program", name);
      close(in);
      return false;
    }
  }
  close(in);
  return true;
}

bool tell(char kind, int value) {
  char message[launch::message_size];
  launch::encode(kind, value, message);
  return write(judge_pipe, message, sizeof message) == static_cast<ssize_t>(sizeof message);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--serve") == 0) return serve(argc, argv);
  const char* program = nullptr;
  int first = 1;
  for (; first + 1 < argc && argv[first][0] == '-'; first += 2) {
    if (std::strcmp(argv[first], "--program") == 0) {
      program = argv[first + 1];
    } else if (std::strcmp(argv[first], "--file-limit") == 0) {
      char* end = nullptr;
      rlim_t bytes = std::strtoull(argv[first + 1], &end, 10);
      rlimit files{bytes, bytes};
      if (*end != '\0' || setrlimit(RLIMIT_FSIZE, &files) != 0) return exit_cannot_start;
    } else {
      return exit_cannot_start;
    }
  }
  if (argc <= first) return exit_cannot_start;
  if (prctl(PR_SET_DUMPABLE, 0) != 0) return exit_cannot_start;
  // Nothing but the streams, the pipe and a compile's program file goes on.
  close_range(program ? program_file + 1 : judge_pipe + 1, ~0U, 0);
  if (write(judge_pipe, &launch::started, 1) != 1) return exit_cannot_start;
  // The solution never sees the pipe, nor a compiler the program's file.
  fcntl(judge_pipe, F_SETFD, FD_CLOEXEC);
  if (program) fcntl(program_file, F_SETFD, FD_CLOEXEC);
  pid_t solution = fork();
  if (solution == 0) {
    execvp(argv[first], argv + first);
    tell(launch::cannot_start, errno);
    _exit(exit_cannot_start);
  }
  if (solution < 0) {
    tell(launch::cannot_start, errno);
    return exit_cannot_start;
  }
  // A program larger than the compile may write fails to be taken: a
  // failed write, not a death by SIGXFSZ.
  if (program) signal(SIGXFSZ, SIG_IGN);
  int status = 0;
  while (waitpid(solution, &status, 0) < 0) {
    if (errno != EINTR) return exit_cannot_start;
  }
  if (program && WIFEXITED(status) && WEXITSTATUS(status) == 0 && !take_program(program)) {
    status = exit_compile_failed << 8;  // a wait status: exited with it
  }
  tell(launch::ended, status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
