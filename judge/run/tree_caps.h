// The caps of a run whose whole tree a cgroup holds, checked each time
// judge looks at the run: its wall-clock deadline, and the tree's CPU time
// as the cgroup counts it. Runs in a cgroup and runs in a kept box share it.
#ifndef JUDGE_RUN_TREE_CAPS_H
#define JUDGE_RUN_TREE_CAPS_H

#include <optional>

#include "judge/run/cgroup.h"
#include "judge/run/limits.h"
#include "judge/run/run.h"

namespace judge {

class TreeCaps {
 public:
  TreeCaps(double start, const Limits& limits);
  // When the next look is due: the deadline, or the earliest moment the
  // tree could pass its CPU limit with every CPU busy.
  double next_look() const;
  // The cap the run has passed by `now`, if any; reads the cgroup's CPU
  // time only when that look is due.
  std::optional<RunEnd::How> passed(double now, const RunCgroup& cgroup);

 private:
  double cpu_limit_, deadline_, cpu_look_;
};

}  // namespace judge

#endif
