// The cgroups that hold solution runs: one cgroup per run, below a cgroup
// of judge's own (judge.PID) below the cgroup judge was started in, as
// /proc/self/cgroup names it, with the run's memory (no swap), processes
// and CPU time counted and held for the whole tree, whatever leaves its
// parent or is never waited for. cgroup v2 where judge's cgroup already
// hands its children the memory and pids controllers (root, or a subtree
// delegated to the user); otherwise cgroup v1's memory, pids, cpuacct and
// freezer hierarchies, as root. judge never changes a cgroup it did not
// make. Where neither can be had, cgroups are off and every function here
// does nothing, so that the run code needs no second path for them.
#ifndef JUDGE_CGROUP_H
#define JUDGE_CGROUP_H

#include <cstdint>
#include <string>
#include <vector>

#include <sys/types.h>

#include "judge/run/error.h"
#include "judge/run/fault.h"
#include "judge/run/limits.h"

namespace judge {

// judge's own cgroup for its runs, in each hierarchy it uses.
class Cgroups {
 public:
  enum class Version { off, v1, v2 };

  Cgroups() = default;  // off
  ~Cgroups() { remove(); }
  Cgroups(const Cgroups&) = delete;
  Cgroups& operator=(const Cgroups&) = delete;

  // Finds the cgroups this process may use and makes its own below them;
  // when none can be had, stays off and says why.
  Error open();

  // Removes judge's own cgroups (every run's has gone by then).
  void remove();

  Version version() const { return version_; }
  bool on() const { return version_ != Version::off; }

  // The first line's words: "cgroup v1", "rlimits only (...)".
  std::string holder() const;

  // judge's cgroup in each hierarchy: v1 memory, pids, cpuacct, freezer;
  // v2 one.
  const std::vector<std::string>& folders() const { return folders_; }

 private:
  Version version_ = Version::off;
  std::vector<std::string> folders_;
};

// One run's cgroup.
class RunCgroup {
 public:
  RunCgroup() = default;
  ~RunCgroup() { remove(); }
  RunCgroup(const RunCgroup&) = delete;
  RunCgroup& operator=(const RunCgroup&) = delete;

  // Makes the run's cgroup below judge's, held to `limits`; on failure
  // returns the call and its error, with nothing left.
  Fault make(const Cgroups& cgroups, const Limits& limits);

  // Descriptors of the cgroup.procs files that the run's first process
  // writes "0" into, so that it and all it starts are held.
  const std::vector<int>& join() const { return join_; }

  // The run's CPU time so far, its peak memory, and whether it reached
  // the memory limit (the peak at the limit, or the OOM killer acted).
  double cpu_seconds() const;
  std::uint64_t peak_bytes() const;
  bool memory_exceeded() const;

  // Kills every process in the cgroup, also those forked meanwhile, until
  // it is empty; returns the processes killed (for reaping the ones that
  // came to judge as orphans).
  std::vector<pid_t> kill_all();

  // Removes the cgroup once empty; a fault when it cannot be removed.
  Fault remove();

  bool on() const { return !folders_.empty(); }

 private:
  std::string file(std::size_t hierarchy, const char* name) const {
    return folders_[hierarchy] + "/" + name;
  }
  Cgroups::Version version_ = Cgroups::Version::off;
  std::vector<std::string> folders_;
  std::vector<int> join_;
  std::uint64_t memory_limit_ = 0;
};

}  // namespace judge

#endif
