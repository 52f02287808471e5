// Reaping: judge is the subreaper of everything it starts, so that no
// process of a run can escape to init by leaving its parent; what comes to
// it that way is killed, when its run has no cgroup to end it, and reaped.
// The processes judge waits for itself (a run's first process, a keeper, a
// jury program) are tracked, so that no sweep takes their exit status.
#ifndef JUDGE_REAPER_H
#define JUDGE_REAPER_H

#include <sys/resource.h>
#include <sys/types.h>
#include <vector>

namespace judge {

void become_subreaper();

// A child that judge waits for itself, from its start until it is reaped.
void track(pid_t pid);
void untrack(pid_t pid);

// Waits for a tracked child's end and reaps it; returns its wait status
// and, when `used` is given, its resource use.
int reap(pid_t pid, rusage* used = nullptr);

// Waits for `pid`, the leader of its own process group, to end, kills
// what it left in the group before reaping it (so that no other process
// can take the group's id yet), then reaps it; returns its wait status and,
// when `used` is given, its resource use.
int reap_group(pid_t pid, rusage* used);

// Reaps these processes (killed orphans of a run, now ended) where they
// came to judge; the others were reaped by their parents.
void reap_ended(const std::vector<pid_t>& pids);

// Reaps the orphans that came to judge and have ended by themselves,
// without waiting; a sweep stops at the first tracked child that has ended
// (its own run reaps it, and the next sweep goes on).
void reap_ended_orphans();

// Kills every child that judge does not track (what a killed keeper held,
// now judge's), until there is none, and reaps them.
void end_untracked_children();

// Kills every child, tracked or not, and every orphan handed to judge,
// until there is none left, and reaps them.
void end_all_children();

}  // namespace judge

#endif
