// Starting one program on given descriptors, under its rlimits, as a given
// user, in given cgroups: a clone that shares the caller's memory until the
// exec, as posix_spawn's does, so it costs no page tables, and that tells
// which step failed. Only a failed exec is the program's own failure; any
// earlier step that fails is judge's.
#ifndef JUDGE_SPAWN_H
#define JUDGE_SPAWN_H

#include <linux/filter.h>
#include <sys/types.h>

#include "judge/run/fault.h"
#include "judge/run/launch_protocol.h"
#include "judge/run/limits.h"

namespace judge {

struct SpawnPlan {
  char** argv = nullptr;
  // The file to execute (argv[0] is its name), in the environment `env`;
  // nullptr: argv[0], looked up in PATH without a slash, in the caller's.
  const char* program = nullptr;
  char** env = nullptr;
  // The working folder, entered before the change of user; nullptr: the
  // caller's.
  const char* cwd = nullptr;
  int in = -1, out = -1, err = -1;
  int launch = -1;         // becomes launch::report_fd when set
  int program_out = -1;    // becomes launch::program_fd when set
  // Become launch::first_passed_fd, ...; each above first_passed_fd + count.
  const int* passed = nullptr;
  int passed_count = 0;
  // The file to execute instead of argv[0] (or `program`): a descriptor
  // opened before the change of user, so that the user needs no right to
  // the folders on the way to it.
  int program_fd = -1;
  const Limits* limits = nullptr;  // nullptr: no rlimits
  Holders holders;                 // what holds the run besides them (judge/run/limits.h)
  int user = -1;                   // >= 0: this user and group id, no supplementary groups
  const sock_fprog* filter = nullptr;  // a system-call filter, installed just before the exec
  bool own_ipc = false;            // a fresh IPC namespace, where the kernel allows one
  // The program the first process of a fresh PID namespace, where the
  // kernel allows one: when it ends, however it ends, the kernel ends every
  // process in that namespace and in those below it, so that nothing it
  // started outlives it (a sandbox's first process in its own namespaces,
  // made just as the sandbox is killed, is nothing's child then).
  bool own_pid_namespace = false;
  const int* join = nullptr;       // cgroup.procs descriptors the process enters
  int join_count = 0;
};

struct Spawned {
  pid_t pid = -1;      // -1: nothing runs (then `fault` or `exec_errno` says why)
  int pidfd = -1;      // readable once the process has ended
  Fault fault;         // judge's own failure
  int exec_errno = 0;  // the exec of the program failed: the process has been reaped
  double start = 0;    // monotonic seconds
};

Spawned spawn(const SpawnPlan& plan);

// The monotonic clock, in seconds: what deadlines are measured on.
double monotonic_seconds();

// The number of CPUs this process may run on: the most a run can use at
// once, and judge's default number of parallel runs.
int usable_cpus();

}  // namespace judge

#endif
