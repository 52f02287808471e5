// The cgroups that hold solution runs: one cgroup per run, run.N (with v1
// the memory one, below), in a cgroup of judge's own, judge.PID, with the
// run's memory (no swap), processes and CPU time counted and held for the
// whole tree, whatever leaves its parent or is never waited for.
//
// Where judge.PID goes, first that works:
// 1. cgroup v2, judge's own cgroup (/proc/self/cgroup), where it offers the
//    memory and pids controllers and judge may write it: a scope delegated
//    to judge (systemd-run --scope -p Delegate=yes, also --user for an
//    ordinary user), a container's cgroup, the root cgroup. A cgroup that
//    holds processes cannot hand controllers to its children, so judge
//    moves itself into a leaf, judge.PID/judge, enables memory and pids
//    (and cpu where offered) for the children of its cgroup and of
//    judge.PID, and its runs go beside that leaf. At the end it moves back
//    and disables what it enabled, but in the root cgroup, which may hold
//    processes beside enabled controllers, and where others may have come
//    to rely on them.
// 2. cgroup v2, the nearest cgroup above judge's whose cgroup.subtree_control
//    already holds memory and pids, where judge may make a cgroup (root in
//    a login session's scope, which the session's shell shares, as with
//    sudo): judge.PID is made there, and judge stays where it is.
// 3. cgroup v1's memory, pids, cpuacct and freezer hierarchies, below
//    judge's own cgroup in each, as root, where no v2 hierarchy offers the
//    controllers.
// judge changes no other cgroup than these. Where none can be had, cgroups
// are off and every function here does nothing, so that the run code needs
// no second path for them; holder() then says why, and what gives judge
// cgroups.
//
// Each judge holds a lock on its judge.PID for as long as it runs. A judge
// that starts removes the empty cgroups of the judges beside it that are
// gone (their process no longer exists, their lock is free), the one of a
// gone judge whose process id it now has first; it kills nothing. What a
// judge killed by SIGKILL left running, clean_up() ends.
//
// A run's cgroup is made, held to its limits and removed through RunCgroup;
// the kernel's v2 files that came late (cgroup.kill, memory.peak) are found
// once, and runs do without them where the kernel has none.
//
// With cgroup v1, a job slot keeps its pids, cpuacct and freezer cgroups,
// judge.PID/slot.K, for the runs it holds one after another, since making
// and removing them is most of a run's cgroup cost: a kept one is as clean
// as a new one once every process of the last run is released (pids.current
// 0: reaped, so charging nothing more), its pids.max is written for each
// run and its CPU time counted from what it read at the run's start; a slot
// whose count is not 0 yet is replaced. Memory is never kept: what a run
// charged stays charged after its processes end (the page cache of the
// files it wrote), so each run has a new memory cgroup, run.N, and what it
// charged goes to judge.PID, which has no limit, when it is removed. With
// v2 one cgroup holds every controller, so each run has its own.
#ifndef JUDGE_CGROUP_H
#define JUDGE_CGROUP_H

#include <cstdint>
#include <optional>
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

  // The v2 files that not every kernel has.
  struct V2Files {
    bool kill = false;  // cgroup.kill (Linux 5.14): else a run ends by freezing and killing
    bool peak = false;  // memory.peak (Linux 5.19): else the peak shown is the largest process's
    bool swap = false;  // memory.swap.max (swap accounted): set to 0
  };

  Cgroups() = default;  // off
  ~Cgroups() { remove(); }
  Cgroups(const Cgroups&) = delete;
  Cgroups& operator=(const Cgroups&) = delete;

  // Finds where this process may have cgroups and makes its own there;
  // when none can be had, stays off and says why, and what command gives
  // judge cgroups (which may wrap `command`, judge's own command line).
  Error open(const std::vector<std::string>& command);

  // Removes judge's own cgroups (every run's has gone by then), and undoes
  // what judge changed to have them.
  void remove();

  Version version() const { return version_; }
  bool on() const { return version_ != Version::off; }

  // The limits line's words: "cgroup v2", or "rlimits only (...)" with,
  // after open() failed, what it said.
  std::string holder() const;

  // What open() found of judges that are gone: their cgroups that still
  // hold processes, which clean_up() ends.
  struct Left {
    pid_t judge;
    std::string folder;
  };
  const std::vector<Left>& left_by_others() const { return left_by_others_; }

  // judge's cgroup in each hierarchy: v1 memory, pids, cpuacct, freezer;
  // v2 one.
  const std::vector<std::string>& folders() const { return folders_; }

  const V2Files& v2_files() const { return v2_files_; }
  // Uses no more of the late v2 files than `files`: a run as on an older
  // kernel (for tests).
  void use_at_most(const V2Files& files);

 private:
  // A command that gives judge cgroups; `wraps`: judge's own command
  // line follows it.
  struct Remedy {
    std::string command;
    bool wraps = false;
  };
  Error open_v2(const std::string& own, const std::string& mount, Remedy& remedy);
  // `own`: judge's cgroup in each v1 hierarchy judge uses, "" where none.
  Error open_v1(const std::vector<std::string>& own, Remedy& remedy);
  Error delegated(const std::string& own, int& error);
  Error below_ancestor(const std::string& own, const std::string& mount);
  void sweep(const std::vector<std::string>& parents);
  void found_v2_files();

  Version version_ = Version::off;
  std::vector<std::string> folders_;
  V2Files v2_files_;
  int lock_ = -1;               // judge.PID, locked while judge runs
  std::string own_;             // v2: the cgroup judge moved out of, when it did
  std::string enabled_;         // v2: the controllers judge enabled in own_, as "-memory ..."
  std::string why_;             // after a failed open(): why, and the command that helps
  std::vector<Left> left_by_others_;
};

// One run's cgroup.
class RunCgroup {
 public:
  RunCgroup() = default;
  ~RunCgroup() { remove(); }
  RunCgroup(const RunCgroup&) = delete;
  RunCgroup& operator=(const RunCgroup&) = delete;

  // Makes the run's cgroup below judge's, held to `limits`, in job slot
  // `slot`'s kept cgroups where it has one (v1), which no other run uses
  // meanwhile; on failure returns the call and its error, with nothing of
  // the run's left.
  Fault make(const Cgroups& cgroups, const Limits& limits,
             std::optional<std::size_t> slot = std::nullopt);

  // make() in two steps, so that a job slot's next run's cgroup can be
  // made while its last run runs: make_own() makes the run's own cgroup
  // (with v1 in a slot, the memory one), which nothing can join yet;
  // hold() adds the slot's kept ones and holds it all to `limits` at the
  // run's start. A failure leaves nothing of the run's, as make()'s does.
  Fault make_own(const Cgroups& cgroups, std::optional<std::size_t> slot);
  Fault hold(const Cgroups& cgroups, const Limits& limits);

  // Makes a kept box's own cgroup, box.N below judge's (with v1 in the
  // freezer hierarchy alone), with no limit (each run is held in its own,
  // which it moves into), for bubblewrap and the launcher to start in:
  // what of a box outlives bubblewrap is ended with the box, and what of
  // it could outlive judge killed by SIGKILL where bubblewrap has no PID
  // namespace of its own (spawn.h) is found as a run's leftovers are, by
  // the next judge and by clean_up().
  Fault make_for_box(const Cgroups& cgroups);

  // Descriptors of the cgroup.procs files that the run's first process
  // writes "0" into, so that it and all it starts are held.
  const std::vector<int>& join() const { return join_; }

  // The run's CPU time so far; its peak memory (where the kernel keeps no
  // peak, `largest_process`: the largest resident set of one process of
  // the run that was waited for); whether it reached the memory limit
  // (the peak at the limit, the limit met, or the OOM killer acted).
  double cpu_seconds() const;
  std::uint64_t peak_bytes(std::uint64_t largest_process) const;
  bool memory_exceeded() const;

  // Kills every process in the cgroup, also those forked meanwhile, until
  // it is empty; returns the processes killed (for reaping the ones that
  // came to judge as orphans).
  std::vector<pid_t> kill_all();

  // Removes the cgroup once empty (a slot's kept ones stay, empty, for
  // its next run); a fault when it cannot be removed.
  Fault remove();

  bool on() const { return !folders_.empty(); }

 private:
  friend Error clean_up(pid_t judge, std::string& done);
  std::string file(std::size_t hierarchy, const char* name) const {
    return folders_[hierarchy] + "/" + name;
  }
  // Makes `name` below judge's cgroup in its hierarchies [from, to) (the
  // ones before `from` stay "" in folders_); `call` names the failure.
  Fault make_folders(const Cgroups& cgroups, const std::string& name, std::size_t from,
                     std::size_t to, const char* call);
  // Adds job slot `slot`'s kept cgroups, made, or replaced where not clean.
  Fault make_kept(const Cgroups& cgroups, std::size_t slot);
  Cgroups::Version version_ = Cgroups::Version::off;
  Cgroups::V2Files v2_files_;
  std::vector<std::string> folders_;  // by hierarchy; "": none in it
  std::optional<std::size_t> slot_;  // the job slot it was made for
  // Every cgroup of the run is in folders_: only then can a process be in
  // it (make_own() alone gives out no way in).
  bool whole() const;
  bool kept_ = false;  // v1: the folders after the memory one are a job slot's, kept
  std::uint64_t cpu_before_ = 0;  // a kept cpuacct's usage when the run began
  std::vector<int> join_;
  std::uint64_t memory_limit_ = 0;
};

// Ends every process that judge `judge` (a process id), killed by SIGKILL,
// left in its cgroups, and removes them, where this judge would have its
// own; `done` says what was done. A failure when that judge still runs or
// has no cgroups there.
Error clean_up(pid_t judge, std::string& done);

}  // namespace judge

#endif
