// The pieces that the kinds of run (judge/run/run.h) share: a run that has
// ended before it began, and the descriptor and argument helpers of a
// run's start.
#ifndef JUDGE_RUN_KINDS_H
#define JUDGE_RUN_KINDS_H

#include <memory>
#include <vector>

#include "judge/run/cgroup.h"
#include "judge/run/fault.h"
#include "judge/run/run.h"

namespace judge {

// A run whose end is known at once: it could not be started.
std::unique_ptr<Running> ended(const RunEnd& end);
std::unique_ptr<Running> ended(const Fault& fault);
// The end of a run that judge's own fault ended.
RunEnd fault_end(const Fault& fault);
// A program whose exec failed: the solution's own failure, but a sandbox's
// (a launcher's) exec is judge's. The end, and a run that ended so.
RunEnd not_started_end(bool launcher, int exec_errno);
std::unique_ptr<Running> not_started(const RunRequest& request, int exec_errno);

// Whether `fd` is readable now.
bool readable(int fd);

// The request's argv as exec takes it; the strings stay the request's.
std::vector<char*> argv_of(const RunRequest& request);

// Seconds of a timeval.
double seconds(const timeval& t);

// A solution's run's cgroup, held to `limits`: `cgroup` when its job slot
// made it ahead, else one made now.
Fault hold_run_cgroup(std::unique_ptr<RunCgroup>& cgroup, const Cgroups& cgroups,
                      const Limits& limits, std::optional<std::size_t> slot);

// The kinds of run that start() chooses from.
std::unique_ptr<Running> start_jury_program(const RunRequest& request);
std::unique_ptr<Running> start_in_cgroup(const RunRequest& request, const Cgroups& cgroups,
                                         std::unique_ptr<RunCgroup> ahead);
std::unique_ptr<Running> start_kept(const RunRequest& request);

}  // namespace judge

#endif
