// The keeper of a solution's run where no cgroup holds it: a fork of judge
// that is the subreaper of the run, so every orphan of the run comes to it,
// however it left its process group or session; it holds the run to its
// wall cap and the tree to its CPU time (counted as judge/run/tree_cpu.h
// says, also for processes the kernel reaps unwaited for), ends everything
// the run started and writes the run's RunEnd to judge through a pipe.
// Should judge end first, however it ends, the keeper ends the whole tree
// and itself. judge keeps the run's deadline too, for a keeper that the
// solution stops or kills.
#ifndef JUDGE_KEEPER_H
#define JUDGE_KEEPER_H

#include <sys/types.h>

#include "judge/run/fault.h"
#include "judge/run/spawn.h"

namespace judge {

struct Keeper {
  pid_t pid = -1;
  int report = -1;  // readable when the keeper is done: a RunEnd, or nothing
  Fault fault;
};

// Forks the keeper of a run of `plan`; `launcher`: the program reports on
// launch::report_fd (judge/run/launch_protocol.h).
Keeper start_keeper(const SpawnPlan& plan, bool launcher, double wall_seconds);

}  // namespace judge

#endif
