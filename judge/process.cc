/*
 * Starts a program in a process group of its own, then polls for its end until it exits or its
 * time is up. The group makes the clean-up possible: one kill reaches the program and the children
 * that stayed in its group. The Outcome's `code` depends on its `kind`, and describe_end() reads
 * the two together.
 */
#include "judge/process.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace judge {

namespace {

double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void pause_briefly() {
  timespec t{0, 250000};  // 0.25 ms: fine enough for limits in seconds
  nanosleep(&t, nullptr);
}

}  // namespace

Outcome run_process(const std::vector<std::string>& argv, const std::string& in,
                    const std::string& out, const std::string& err, double limit_seconds) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, STDIN_FILENO, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&files, STDERR_FILENO, err.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  // An ignored signal stays ignored across exec, so SIGPIPE is put back to its default for the
  // program.
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // Group 0 means a new group numbered by the child's own pid, which is why kill(-pid) below
  // reaches it.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);

  double start = now();
  pid_t pid;
  int rc = posix_spawnp(&pid, args[0], &files, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return {Outcome::Kind::not_started, rc, 0};

  int status = 0;
  bool timed_out = false;
  for (;;) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) break;
    // A limit of 0 or less means no limit.
    if (limit_seconds > 0 && now() - start >= limit_seconds) {
      timed_out = true;
      kill(-pid, SIGKILL);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    pause_briefly();
  }
  double seconds = now() - start;
  kill(-pid, SIGKILL);  // whatever it left running in its group

  // Tested before the signal, because a program killed at the limit also shows as ended by
  // SIGKILL.
  if (timed_out) return {Outcome::Kind::timed_out, 0, seconds};
  if (WIFSIGNALED(status)) return {Outcome::Kind::killed_by_signal, WTERMSIG(status), seconds};
  return {Outcome::Kind::exited, WEXITSTATUS(status), seconds};
}

std::string describe_end(const Outcome& o) {
  switch (o.kind) {
    case Outcome::Kind::exited:
      return "exit code " + std::to_string(o.code);
    case Outcome::Kind::killed_by_signal: {
      // Signal 6 gives "ABRT" and so "SIGABRT"; a signal without a name gives null and is shown by
      // number.
      const char* name = sigabbrev_np(o.code);
      return name ? std::string("SIG") + name : "signal " + std::to_string(o.code);
    }
    case Outcome::Kind::timed_out:
      return "killed at the time limit";
    case Outcome::Kind::not_started:
      return std::string("not started: ") + std::strerror(o.code);
  }
  return "";
}

}  // namespace judge
