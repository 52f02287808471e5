#include "judge/run/run.h"

#include <cerrno>
#include <csignal>
#include <string>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "judge/run/launch_protocol.h"

namespace {

using judge::RunEnd;
namespace launch = judge::launch;

// What a launcher wrote on its pipe before it ended: nothing, only that it
// started, or that and a message.
struct Said {
  bool started = false;
  char kind = 0;  // 0: no message
  int value = 0;
  char first = launch::started;  // the first byte, when it started
};

// The read end of a pipe holding what the launcher said, its write end
// closed, as classify() finds it once the launcher has ended.
int pipe_with(const Said& said) {
  int p[2];
  EXPECT_EQ(pipe(p), 0);
  if (said.started) {
    EXPECT_EQ(write(p[1], &said.first, 1), 1);
  }
  if (said.kind) {
    char message[launch::message_size];
    launch::encode(said.kind, said.value, message);
    EXPECT_EQ(write(p[1], message, sizeof message), static_cast<ssize_t>(sizeof message));
  }
  close(p[1]);
  return p[0];
}

int exited(int code) { return W_EXITCODE(code, 0); }
int killed(int signal) { return W_EXITCODE(0, signal); }

// A run's wait status (its launcher's, in a sandbox), the cap that ended
// it, what its launcher said, and how the run is taken to have ended. The
// launcher's word wins over its own status, which folds a signal into an
// exit code; a cap wins over both; a launcher that never said it started
// is a sandbox that failed.
struct Case {
  const char* label;
  int status;
  std::optional<RunEnd::How> capped;
  bool launcher;
  Said said;
  RunEnd::How how;
  int code;
};

const Said started{true};
const Case cases[] = {
    {"a program that exits", exited(3), {}, false, {}, RunEnd::How::exited, 3},
    {"a program that is killed", killed(SIGSEGV), {}, false, {}, RunEnd::How::signaled, SIGSEGV},
    {"a program at its wall cap", killed(SIGKILL), RunEnd::How::wall_cap, false, {},
     RunEnd::How::wall_cap, 0},
    {"a launched program that exits", exited(3), {}, true, {true, launch::ended, exited(3)},
     RunEnd::How::exited, 3},
    {"a launched program that is killed", exited(128 + SIGSEGV), {}, true,
     {true, launch::ended, killed(SIGSEGV)}, RunEnd::How::signaled, SIGSEGV},
    {"a launched program that exits 139", exited(139), {}, true,
     {true, launch::ended, exited(139)}, RunEnd::How::exited, 139},
    {"a program the launcher cannot start", exited(127), {}, true,
     {true, launch::cannot_start, ENOENT}, RunEnd::How::not_started, ENOENT},
    {"a sandbox that never started", exited(1), {}, true, {}, RunEnd::How::setup_failed, 1},
    {"a sandbox killed before it started", killed(SIGKILL), {}, true, {},
     RunEnd::How::setup_failed, 0},
    {"a launcher that said something else", exited(1), {}, true, {true, 0, 0, 'X'},
     RunEnd::How::setup_failed, 1},
    {"a launcher killed after it started", killed(SIGKILL), {}, true, started,
     RunEnd::How::signaled, SIGKILL},
    {"a launched program at the CPU cap", killed(SIGKILL), RunEnd::How::cpu_cap, true,
     {true, launch::ended, killed(SIGKILL)}, RunEnd::How::cpu_cap, 0},
};

// A program that cannot be started, run as a solution is: its own failure,
// but where it is a sandbox (it has a launcher) judge's.
TEST(Run, AProgramThatCannotStart) {
  for (bool launcher : {false, true}) {
    judge::RunRequest request;
    request.argv = {"/nonexistent/program"};
    request.stdin_path = request.stdout_path = request.stderr_path = "/dev/null";
    request.limits = judge::tool_limits();
    request.launcher = launcher;
    RunEnd end = judge::run(request);
    if (launcher) {
      EXPECT_EQ(static_cast<int>(end.how), static_cast<int>(RunEnd::How::judge_fault));
      EXPECT_EQ(end.fault.text(), (judge::Fault{"execve", ENOENT}.text()));
    } else {
      EXPECT_EQ(static_cast<int>(end.how), static_cast<int>(RunEnd::How::not_started));
      EXPECT_EQ(end.code, ENOENT);
    }
  }
}

TEST(Classify, Table) {
  for (const Case& c : cases) {
    int fd = c.launcher ? pipe_with(c.said) : -1;
    RunEnd end;
    judge::classify(end, c.status, c.capped, fd);
    if (fd >= 0) close(fd);
    EXPECT_EQ(static_cast<int>(end.how), static_cast<int>(c.how)) << c.label << ": "
                                                                 << judge::describe(end);
    EXPECT_EQ(end.code, c.code) << c.label;
  }
}

}  // namespace
