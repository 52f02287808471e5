#include "judge/run/spawn.h"

#include <cerrno>
#include <csignal>
#include <ctime>

#include <fcntl.h>
#include <grp.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "judge/run/descriptors.h"

namespace judge {

namespace {

// What the child reports when a step fails: the step and its errno.
struct ChildFailure {
  int step;
  int error;
};

const char* const steps[] = {"setpgid",   "fcntl",  "dup2",   "cgroup.procs",
                             "setrlimit", "unshare", "setgroups", "setgid", "setuid",
                             "chdir (a run's working folder)", "prctl", "seccomp", "execve"};
enum Step { s_setpgid, s_fcntl, s_dup2, s_cgroup, s_setrlimit, s_unshare, s_setgroups,
            s_setgid, s_setuid, s_chdir, s_prctl, s_seccomp, s_execve };

struct ChildSetup {
  const SpawnPlan* plan;
  int report;  // close-on-exec pipe: nothing on it means the exec succeeded
};

[[noreturn]] void fail(int report, Step step) {
  ChildFailure f{step, errno};
  write_plain(report, f);
  _exit(127);
}

// The process between clone and exec: its own process group, its cgroups,
// its streams, its limits, its user, the default signal mask. It shares
// the caller's memory, so it only makes system calls.
int start_child(void* data) {
  const ChildSetup& c = *static_cast<const ChildSetup*>(data);
  const SpawnPlan& p = *c.plan;
  if (setpgid(0, 0) != 0) fail(c.report, s_setpgid);
  int report = fcntl(c.report, F_DUPFD_CLOEXEC, launch::first_passed_fd + p.passed_count);
  if (report < 0) fail(c.report, s_fcntl);
  for (int i = 0; i < p.join_count; ++i) {
    if (write(p.join[i], "0\n", 2) != 2) fail(report, s_cgroup);
  }
  if (dup2(p.in, STDIN_FILENO) < 0 || dup2(p.out, STDOUT_FILENO) < 0 ||
      dup2(p.err, STDERR_FILENO) < 0 || (p.launch >= 0 && dup2(p.launch, launch::report_fd) < 0) ||
      (p.program_out >= 0 && dup2(p.program_out, launch::program_fd) < 0)) {
    fail(report, s_dup2);
  }
  for (int i = 0; i < p.passed_count; ++i) {
    if (dup2(p.passed[i], launch::first_passed_fd + i) < 0) fail(report, s_dup2);
  }
  // Everything else goes at the exec.
  int kept = p.program_out >= 0 ? launch::program_fd
             : p.launch >= 0    ? launch::report_fd
                                : STDERR_FILENO;
  close_range(static_cast<unsigned>(kept + 1), launch::first_passed_fd - 1, CLOSE_RANGE_CLOEXEC);
  close_range(static_cast<unsigned>(launch::first_passed_fd + p.passed_count), ~0U,
              CLOSE_RANGE_CLOEXEC);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (p.limits && !hold_to(*p.limits, p.holders)) fail(report, s_setrlimit);
  // Without the right to a namespace (an ordinary user), the run keeps the
  // caller's: there is nothing of judge's in it to protect.
  if (p.own_ipc && unshare(CLONE_NEWIPC) != 0 && errno != EPERM) fail(report, s_unshare);
  // Before the change of user: the folders on the way to it may be closed
  // to the run's user.
  if (p.cwd && chdir(p.cwd) != 0) fail(report, s_chdir);
  if (p.user >= 0) {
    if (setgroups(0, nullptr) != 0) fail(report, s_setgroups);
    if (setgid(static_cast<gid_t>(p.user)) != 0) fail(report, s_setgid);
    if (setuid(static_cast<uid_t>(p.user)) != 0) fail(report, s_setuid);
  }
  // Set after the change of user, which clears it: should judge die, its
  // runs die with it.
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail(report, s_prctl);
  if (p.filter) {
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) fail(report, s_prctl);
    if (syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, p.filter) != 0) fail(report, s_seccomp);
  }
  if (p.program_fd >= 0) {
    execveat(p.program_fd, "", p.argv, p.env ? p.env : environ, AT_EMPTY_PATH);
  } else if (p.program) {
    execve(p.program, p.argv, p.env);
  } else {
    execvp(p.argv[0], p.argv);
  }
  fail(report, s_execve);
}

}  // namespace

Spawned spawn(const SpawnPlan& plan) {
  Spawned s;
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    s.fault = {"pipe2", errno};
    return s;
  }
  ChildSetup setup{&plan, report[1]};
  alignas(16) static char child_stack[64 * 1024];
  s.start = monotonic_seconds();
  int flags = CLONE_VM | CLONE_VFORK | SIGCHLD;
  pid_t pid = clone(start_child, child_stack + sizeof child_stack,
                    flags | (plan.own_pid_namespace ? CLONE_NEWPID : 0), &setup);
  // Without the right to a PID namespace (an ordinary user, a container
  // that forbids them, the kernel's count of them reached), as before.
  if (pid < 0 && plan.own_pid_namespace && errno != EAGAIN && errno != ENOMEM) {
    pid = clone(start_child, child_stack + sizeof child_stack, flags, &setup);
  }
  if (pid < 0) s.fault = {"clone", errno};
  close(report[1]);
  ChildFailure failure;
  bool failed = pid > 0 && read_plain(report[0], failure);
  close(report[0]);
  if (pid < 0) return s;
  if (failed) {
    while (waitpid(pid, nullptr, __WALL) < 0 && errno == EINTR) {
    }
    if (failure.step == s_execve) {
      s.exec_errno = failure.error;
    } else {
      s.fault = {steps[failure.step], failure.error};
    }
    return s;
  }
  s.pid = pid;
  // Through syscall(): glibc 2.36 declares pidfd_open without C linkage.
  s.pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (s.pidfd < 0) {
    s.fault = {"pidfd_open", errno};
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, __WALL) < 0 && errno == EINTR) {
    }
    s.pid = -1;
  }
  return s;
}

double monotonic_seconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

int usable_cpus() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  int n = CPU_COUNT(&set);
  return n > 0 ? n : 1;
}

}  // namespace judge
