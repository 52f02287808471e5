// A stress run: one solution judged on generated tests against the
// reference, as Polygon's stresses and BAPCtools' fuzzing do, to find a
// test it fails. The generator (generate-input, or the jury's own) writes
// the test for each seed; each test is checked by the validator and
// answered by kelmo, as every test is; the solution runs on it and the
// checker compares. Tests go a batch at a time through the pool, and the
// run stops at the first batch holding a failed test: the first one, in
// seed order, is shown whole (its input, kelmo's answer, the solution's
// output, the checker's words) and saved where asked.
#ifndef JUDGE_STRESS_H
#define JUDGE_STRESS_H

#include <cstdint>
#include <optional>
#include <string>

#include "judge/judging.h"

namespace judge {

struct StressPlan {
  std::string generator;          // run as GENERATOR SEED, the test on its standard output
  std::uint64_t first_seed = 1;   // the tests' seeds: first_seed, first_seed + 1, ...
  std::uint64_t tests = 0;        // how many
  std::string save;               // where a failed test is saved as NAME.in and NAME.ans, or ""
  std::string keep;               // --keep's folder, or ""
};

// Runs the plan, printing as it goes; when all was judged fairly, `failed`
// says whether a test failed. A generator that fails and a generated test
// that the validator refuses are the jury's faults, failures. A stop
// signal ends it early, without a failure: the caller looks at the pool.
Error stress(Pool& pool, const StressPlan& plan, const Solution& solution, const Jury& jury,
             const Containment& containment, const Limits& limits, const WorkFolder& work,
             bool& failed, bool& cannot_print);

}  // namespace judge

#endif
