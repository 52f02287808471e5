// Judging every solution on every test, all in the pool, as a contest
// system does: each run held to its limits, in the sandbox when there is
// one, its output checked by the checker, its verdict made and shown.
#ifndef JUDGE_JUDGING_H
#define JUDGE_JUDGING_H

#include <string>
#include <vector>

#include "judge/containment.h"
#include "judge/jury.h"
#include "judge/pool.h"
#include "judge/report.h"
#include "judge/run/limits.h"
#include "judge/run/run_users.h"
#include "judge/solutions.h"
#include "judge/test_folder.h"
#include "judge/work_folder.h"

namespace judge {

// Makes the --keep folder, unless `keep` is empty.
Error make_keep_folder(const std::string& keep);

// Makes the --save folder of a stress run, unless `save` is empty.
Error make_save_folder(const std::string& save);

// Every solution on every test, all in one pool; in Mode::one_solution
// one line per test as soon as it and every test before it are judged, in
// Mode::matrix a progress line, in Mode::stress nothing. A solution that
// did not compile runs on no test; every other runs with the files that
// compile_all handed in for it (judge/compiling.h).
// A run that is not accepted keeps the last lines of its standard error;
// with `keep` set, every run's output and error files are copied to
// KEEP/SOLUTION/TEST.out and .err. A failure says what could not be judged
// fairly; `cannot_print` is set when standard output cannot be written.
Error judge_all(Pool& pool, Mode mode, const std::vector<Solution>& solutions,
                const std::vector<Test>& tests, const Jury& jury, const Containment& containment,
                const Limits& limits, const WorkFolder& work, const std::string& keep,
                std::vector<std::vector<TestResult>>& results, bool& cannot_print);

// Begins the kept box (Pool::warm) of the solution whose runs are queued
// first, when it is no source (its files handed in: hand_in_programs in
// judge/compiling.h) and its runs are in kept boxes, so that the box sets
// up beside the steps before the runs. It waits for the run users' claim
// first, and only then (where it begins no box, the claim goes on beside
// those steps): a failure is the claim's.
Error warm_first_box(Pool& pool, Mode mode, const std::vector<Solution>& solutions,
                     const Containment& containment, RunUsers& users);

}  // namespace judge

#endif
