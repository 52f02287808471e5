// The time limit the runs of --solutions propose, found as the package
// verifiers find one: at least the slowest accepted run times the task's
// time_multiplier, in whole seconds and at least one (their time
// resolution), and the smallest such limit under which every solution
// keeps its folder's verdict: time_limit_exceeded ones judged at the limit
// times the safety margin, so that each still times out there, every other
// one at the limit itself.
//
// It is worked out from the runs already made, without running anything
// again: a run's verdict under another limit follows from its CPU and wall
// time, except for a run cut at its own limit, whose verdict under a
// higher one is not known (a proposal that depends on one is
// unconfirmed), and a time_limit_exceeded solution's run that ended by
// itself past the task's limit, whose output was never checked: within its
// time it is no time limit exceeded, whatever else it is.
#ifndef JUDGE_TIME_PROPOSAL_H
#define JUDGE_TIME_PROPOSAL_H

#include <optional>
#include <vector>

#include "judge/judgement.h"

namespace judge {

// The verdict a run would get under a CPU time limit of `limit` seconds,
// having run under `ran_under`; nothing when that is not known.
std::optional<Verdict> verdict_under(const TestResult& run, double ran_under, double limit);

// Solutions without a folder and those that did not compile say nothing of
// the limit and are passed over.
TimeProposal propose_time_limit(const std::vector<JudgedSolution>& solutions,
                                double time_multiplier, double time_safety_margin);

}  // namespace judge

#endif
