// What judge decides for itself between its options, the task file and
// the runs: the limits each solution runs under, whether solutions run in
// the sandbox and in cgroups (and what judge says when it goes without
// them), and how the results make the judgement, the last lines and the
// exit status.
#ifndef JUDGE_POLICY_H
#define JUDGE_POLICY_H

#include <optional>
#include <string>
#include <vector>

#include "judge/judgement.h"
#include "judge/options.h"
#include "judge/report.h"
#include "judge/run/cgroup.h"
#include "judge/run/limits.h"
#include "judge/sandbox/sandbox.h"
#include "judge/solutions.h"
#include "judge/task_file.h"
#include "judge/test_folder.h"

namespace judge {

// judge's exit status.
constexpr int exit_all_accepted = 0;  // with --solutions: every solution as its folder says
constexpr int exit_some_failed = 1;
constexpr int exit_unfair = 2;  // nothing could be judged fairly

class Policy {
 public:
  // The limits are the options' where given, the task file's otherwise.
  Policy(Mode mode, const Options& options, const TaskFile& task);

  Mode mode() const { return mode_; }
  // The task's limits, which every verdict is given against.
  const Limits& limits() const { return limits_; }

  // Each solution's limits: the task's, except that in a matrix a solution
  // that should time out runs under the time limit times the safety
  // margin, so that one ending just above the limit is seen.
  void set_limits(std::vector<Solution>& solutions) const;

  // Opens judge's cgroups unless they are off. Without them, a failure
  // when they are required; otherwise runs are held by rlimits, and the
  // limits line says why (Cgroups::holder()). A warning for each judge
  // that is gone and left processes in its cgroups.
  Error open_cgroups(Cgroups& cgroups) const;

  // The sandbox, unless it is off: `launcher` judge-launch, `jury` every
  // file the sandbox hides, `filter` the system-call filter. Sets `sandbox`
  // when it can be had, and `words` to what judge's first line and the
  // judgement say of it: "bubblewrap", or "none (WHY)". Only a machine
  // without bubblewrap goes without it, with a warning (a failure when it
  // is required); a sandbox that is installed but cannot run here fails its
  // first step, which names the fault (sandbox_failed), and is never a
  // reason to run contestants' code without it. A memory limit too small
  // for the sandbox's own processes is a failure here.
  Error open_sandbox(const std::string& launcher, const std::vector<std::string>& jury,
                     const SyscallFilter& filter, std::optional<Sandbox>& sandbox,
                     std::string& words) const;

  // The whole judgement (judge/judgement.h), from every solution's results,
  // which it takes: what the runs add up to, the notes, the warnings, and
  // with --solutions the proposed time limit. `sandbox` and `holder` say
  // what held the runs.
  Judgement judgement(const std::vector<Test>& tests, const std::vector<Solution>& solutions,
                      std::vector<std::vector<TestResult>> results, const std::string& sandbox,
                      const std::string& holder) const;

  // The last lines, from the judgement: one solution's summary line, or
  // the matrix and the summary of every solution; returns the exit status.
  // `cannot_print` is set when standard output cannot be written.
  int report(const Judgement& judgement, bool& cannot_print) const;

 private:
  Mode mode_;
  Choice sandbox_, cgroups_;
  std::vector<std::string> command_;
  Limits limits_;
  double time_safety_margin_, time_multiplier_;
};

}  // namespace judge

#endif
