// Starting one program on given descriptors, under its rlimits, as a given
// user, in given cgroups: a clone that shares the caller's memory until the
// exec, as posix_spawn's does, so it costs no page tables, and that tells
// which step failed. Only a failed exec is the program's own failure; any
// earlier step that fails is judge's.
#ifndef JUDGE_SPAWN_H
#define JUDGE_SPAWN_H

#include <sys/types.h>

#include "judge/run/fault.h"
#include "judge/run/launch_protocol.h"
#include "judge/run/limits.h"

namespace judge {

struct SpawnPlan {
  char** argv = nullptr;   // argv[0] is looked up in PATH without a slash
  int in = -1, out = -1, err = -1;
  int launch = -1;         // becomes launch::report_fd when set
  // Become launch::first_passed_fd, ...; each above first_passed_fd + count.
  const int* passed = nullptr;
  int passed_count = 0;
  const Limits* limits = nullptr;  // nullptr: no rlimits
  bool memory_in_cgroup = false;   // the cgroup holds the memory: no address-space cap
  int user = -1;                   // >= 0: this user and group id, no supplementary groups
  bool own_ipc = false;            // a fresh IPC namespace, where the kernel allows one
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
