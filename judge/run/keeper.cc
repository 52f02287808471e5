#include "judge/run/keeper.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <new>
#include <optional>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "judge/run/descriptors.h"
#include "judge/run/reaper.h"
#include "judge/run/run.h"
#include "judge/run/run_kinds.h"
#include "judge/run/tree_cpu.h"

namespace judge {

namespace {

// How often the keeper looks at the run's processes: what a process that
// the kernel reaps unwaited for uses after the last look is not counted.
// A look costs about a millisecond, so a tree that has been idle since the
// last one is looked at less and less often, and again every 20 ms once it
// uses CPU.
constexpr double shortest_look = 0.02, longest_look = 0.5;

// judge has ended without the run's report: its run's whole tree ends, as
// at the run's own end, and the keeper with it, with nobody to tell.
[[noreturn]] void end_with_judge(pid_t run) {
  kill(run, SIGKILL);
  reap_group(run, nullptr);
  end_all_children();
  _exit(1);
}

// Waits, without polling, until `fd` is readable (a pidfd: the process has
// ended) or the monotonic clock reaches `deadline`; true when it ended first.
// Should judge end first (`judge`, its pidfd, readable), the run ends with
// it, and the keeper too.
bool ends_before(int fd, int judge, pid_t run, double deadline) {
  pollfd p[] = {{fd, POLLIN, 0}, {judge, POLLIN, 0}};
  for (;;) {
    double left = deadline - monotonic_seconds();
    if (left <= 0) return false;
    int n = poll(p, 2, static_cast<int>(left * 1000) + 1);
    if (n > 0 && p[1].revents) end_with_judge(run);
    if (n > 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return true;
  }
}

RunEnd keep(SpawnPlan plan, bool launcher, double wall_seconds, int judge) {
  RunEnd end;
  int launch[2] = {-1, -1};
  if (launcher && pipe2(launch, O_CLOEXEC) != 0) return fault_end(Fault{"pipe2", errno});
  plan.launch = launch[1];
  Spawned s = spawn(plan);
  close_all({&launch[1], &plan.in, &plan.out, &plan.err});
  if (s.fault) return fault_end(s.fault);
  if (s.exec_errno) return not_started_end(launcher, s.exec_errno);
  // The tree's CPU time from looks as it runs, held to the limit as a
  // run's cgroup is.
  TreeCpu cpu;
  double deadline = s.start + wall_seconds;
  double cpu_limit = plan.limits ? plan.limits->cpu_seconds : 0;
  std::optional<RunEnd::How> capped;
  double every = shortest_look, seen = 0;
  while (!ends_before(s.pidfd, judge, s.pid,
                      std::min(deadline, monotonic_seconds() + every))) {
    if (monotonic_seconds() >= deadline) {
      capped = RunEnd::How::wall_cap;
      break;
    }
    cpu.look();
    if (cpu_limit > 0 && cpu.seconds() > cpu_limit) {
      capped = RunEnd::How::cpu_cap;
      break;
    }
    // Idle: less than a tenth of a CPU since the last look.
    bool idle = cpu.seconds() - seen < every / 10;
    every = idle ? std::min(every * 2, longest_look) : shortest_look;
    seen = cpu.seconds();
  }
  if (capped) kill(s.pid, SIGKILL);
  int status = reap_group(s.pid, nullptr);
  end.wall_seconds = monotonic_seconds() - s.start;
  end_all_children();  // and what left its group
  end.cpu_seconds = cpu.ended();
  rusage used;
  getrusage(RUSAGE_CHILDREN, &used);
  end.peak_kib = used.ru_maxrss;
  classify(end, status, capped, launch[0]);
  return end;
}

// The keeper's whole life, in the fork. Nothing may unwind out of it into
// judge's own code, which the fork shares: running out of memory is
// reported as judge's fault, and any other exception ends the keeper
// (noexcept), which judge sees as a keeper that never reported.
[[noreturn]] void be_the_keeper(const SpawnPlan& plan, bool launcher, double wall_seconds,
                                pid_t judge_pid, const int (&report)[2]) noexcept {
  close(report[0]);
  // judge's end is watched, not met with a parent-death signal, which
  // would end the keeper before what it keeps: the run's processes that
  // have left its first one would go on, held by nothing. (Through
  // syscall(): glibc 2.36 declares pidfd_open without C linkage.) Were
  // judge gone before its pidfd is open, its pid would be no longer this
  // process's parent's.
  int judge = static_cast<int>(syscall(SYS_pidfd_open, judge_pid, 0));
  if (judge < 0 || getppid() != judge_pid) _exit(1);
  become_subreaper();
  RunEnd end;
  try {
    end = keep(plan, launcher, wall_seconds, judge);
  } catch (const std::bad_alloc&) {
    end = fault_end(Fault{"the keeper", ENOMEM});
  }
  write_plain(report[1], end);
  _exit(0);
}

}  // namespace

Keeper start_keeper(const SpawnPlan& plan, bool launcher, double wall_seconds) {
  Keeper k;
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    k.fault = {"pipe2", errno};
    return k;
  }
  pid_t judge_pid = getpid();
  pid_t pid = fork();
  if (pid == 0) be_the_keeper(plan, launcher, wall_seconds, judge_pid, report);
  if (pid < 0) k.fault = {"fork", errno};
  close(report[1]);
  if (pid < 0) {
    close(report[0]);
    return k;
  }
  k.pid = pid;
  k.report = report[0];
  return k;
}

}  // namespace judge
