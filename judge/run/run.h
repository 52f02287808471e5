// One contained run: a program started on its standard streams, held to
// its limits, waited for without polling, and ended together with
// everything it started. A run is one of three kinds, each a Running:
// - a jury program (trusted): started directly on files, in a process
//   group of its own, held to its wall cap by judge;
// - a solution in a cgroup (judge/run/cgroup.h): started directly into the
//   run's cgroup, which holds the whole tree; judge holds its wall cap and
//   its CPU time as it runs, and ends everything in the cgroup;
// - a solution without cgroups: run under a keeper, a child of judge that
//   is the subreaper of the run and counts its CPU time; judge still holds
//   the run's deadline, whatever the solution does to the keeper.
// A solution's standard input is a sealed copy of the test in memory, its
// output and error pipes that judge empties into files (judge/run/pump.h), so
// that no descriptor of it holds a jury file (judge/run/solution_streams.h).
// The kinds are in judge/run/jury_run.cc, judge/run/cgroup_run.cc and
// judge/run/kept_run.cc; the starting of a process in judge/run/spawn.h, the
// keeper in judge/run/keeper.h, the reaping in judge/run/reaper.h.
#ifndef JUDGE_RUN_H
#define JUDGE_RUN_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <linux/filter.h>
#include <sys/types.h>

#include "judge/run/cgroup.h"
#include "judge/run/fault.h"
#include "judge/run/limits.h"
#include "judge/run/spawn.h"

namespace judge {

struct RunRequest {
  std::vector<std::string> argv;  // argv[0] is looked up in PATH without a slash
  std::string stdin_path;
  // Where the run's output and error end up, for judge to read afterwards
  // (created or truncated).
  std::string stdout_path;
  std::string stderr_path = "/dev/null";
  Limits limits;
  // Files opened read-only for the program, on descriptors
  // launch::first_passed_fd, first_passed_fd + 1, ...
  // (judge/run/launch_protocol.h); opened by judge, so the program needs no
  // right to their paths.
  std::vector<std::string> passed_files;
  // When set, the run's process takes this user and group id (and no
  // supplementary groups) before it starts the program.
  std::optional<unsigned> user;
  // A contestant's program (a solution, a compiler on its source): the pool
  // gives it the user of the job slot it runs in (judge/run/run_users.h)
  // and, when it is not sandboxed, the slot's working folder.
  bool contestant = false;
  // The pool's job slot it runs in, which keeps cgroups for its runs where
  // kept ones are as clean as new ones (judge/run/cgroup.h); none outside
  // the pool.
  std::optional<std::size_t> slot;
  bool sandboxed = false;
  // An unsandboxed contestant's program runs in a private working folder
  // of its own (judge/run/working_folder.h) at this path, which holds links
  // to what the folder `own_files` holds, in run_environment() and under
  // `filter`; its program, when argv[0] has no slash, is found in run_path.
  std::string working_folder;
  std::string own_files;
  const sock_fprog* filter = nullptr;
  // A launcher's compile: the file (created or truncated) that it writes
  // the made program to, on launch::program_fd.
  std::string program_out;
  // argv[0] is a program of judge's own (its launcher, for an unsandboxed
  // compile): judge opens it and it is executed through the descriptor,
  // so that the run's user needs no right to the folders on the way to it.
  bool judges_program = false;
  // A fresh IPC namespace for the run, where the kernel allows it, so that
  // no shared memory or semaphore of it outlives it.
  bool own_ipc = false;
  // Runs with the same value share a kept box in each job slot
  // (judge/run/kept_box.h): one solution's runs, whose argv is the
  // sandbox's serving command and whose passed files the box holds; the
  // value names the solution (its own files' folder and its command), so
  // that no two solutions' runs ever share one. Only where a cgroup holds
  // each run; none: a sandbox of its own for the run.
  std::optional<std::string> kept_box;
  // A jury program: started directly on the files, without a cgroup or a
  // keeper, and with no memory limit.
  bool trusted = false;
  // The program is a launcher that reports on launch::report_fd that it
  // started, then why the real program cannot start or how it ended
  // (judge/run/launch_protocol.h). A run whose launcher never reports
  // failed to set up.
  bool launcher = false;
};

struct RunEnd {
  enum class How {
    exited,        // code: exit status
    signaled,      // code: signal number
    wall_cap,      // killed at the wall-clock cap
    cpu_cap,       // killed once the tree's CPU time passed the limit
    not_started,   // code: errno of the exec of the solution's own program
    setup_failed,  // a launcher that never reported: the run's sandbox failed
    keeper_lost,   // the solution killed the keeper that watched it
    judge_fault,   // judge's own set-up failed: `fault` says how
  };
  How how = How::not_started;
  int code = 0;
  double cpu_seconds = 0;   // the run's processes together
  double wall_seconds = 0;
  long peak_kib = 0;        // the cgroup's peak; without one the largest process's
  bool memory_exceeded = false;  // the cgroup reached the memory limit
  std::uint64_t output_bytes = 0;
  Fault fault;
};

// A run in progress, watched by whoever started it (the pool, or run()).
class Running {
 public:
  virtual ~Running() = default;  // ends what still runs, leaves nothing
  // Appends the descriptors that become readable when the run needs a look.
  virtual void watch(std::vector<int>& fds) const = 0;
  // The monotonic time at which it needs a look anyway; negative: never.
  virtual double next_look() const = 0;
  // Does what is due (moves output, holds limits, ends it); true once the
  // run is over and finish() gives its end.
  virtual bool look() = 0;
  // Kills it at once, everything it started included.
  virtual void kill_now() = 0;
  virtual RunEnd finish() = 0;
  // Gives up what the ended run still holds, its cgroup; a fault when it
  // cannot. The pool asks once the runs after it have started, and always
  // before its slot's next contestant run: that run shares the slot's kept
  // cgroups, which the removal looks in for what is left to kill.
  virtual Fault release() { return {}; }
};

// Starts a run. A solution's run is held by a cgroup when `cgroups` is on,
// by a keeper otherwise: the cgroup made ahead for it in its job slot
// (RunCgroup::make_own), when there is one, else one made now.
std::unique_ptr<Running> start(const RunRequest& request, const Cgroups& cgroups,
                               std::unique_ptr<RunCgroup> ahead = nullptr);

class KeptBox;

// Starts a run of a kept box's solution in `box`, in a cgroup of its own:
// a box neither serving nor setting up begins first, and the run's order
// goes once the box says it is set up, while judge goes on.
std::unique_ptr<Running> start_in_box(const RunRequest& request, const Cgroups& cgroups,
                                      KeptBox& box, std::unique_ptr<RunCgroup> ahead = nullptr);

// A whole run, watched until it ends, without cgroups.
RunEnd run(const RunRequest& request);

// Whether `program` can be started as argv[0] is: a path with a slash to
// an executable file, or a name found in PATH.
bool can_start(const std::string& program);

// The PATH of every contestant's program, sandboxed or not, and of its
// compiler: the system's own folders, whatever judge's PATH is, so that a
// syntax check and the run find the same interpreter.
constexpr const char* run_path = "/usr/local/bin:/usr/bin:/bin";

// `program` as exec finds it in run_path: itself with a slash, or the
// first executable file of that name; empty when there is none.
std::string find_in_run_path(const std::string& program);

// The whole environment of a contestant's program: PATH (run_path), LANG,
// HOME and TMPDIR.
std::vector<std::pair<std::string, std::string>> run_environment(const std::string& home,
                                                                 const std::string& tmp);

// "exit code 3", "SIGABRT", "cannot start: No such file or directory", ...
std::string describe(const RunEnd& end);

// For the run kinds: how a run ended, from its wait status, whether it was
// capped, and what its launcher said on `launch` (-1: no launcher).
void classify(RunEnd& end, int status, std::optional<RunEnd::How> capped, int launch);

}  // namespace judge

#endif
