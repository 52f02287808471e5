// Verdicts: how a run's end and the checker's report make a test's verdict,
// and the package format's rule for a submission's verdict over all tests.
#ifndef JUDGE_VERDICT_H
#define JUDGE_VERDICT_H

#include <optional>
#include <string>
#include <vector>

#include "judge/checker_report.h"
#include "judge/run/limits.h"
#include "judge/run/run.h"
#include "facts/contract.h"

namespace judge {

// The score of an accepted test; every other verdict scores 0.
constexpr int full_score = facts::full_score;

// The task's verdicts (facts/contract.json), in its order.
enum class Verdict {
#define JUDGE_VERDICT(id, words, code, folder) id,
  FACTS_VERDICTS(JUDGE_VERDICT)
#undef JUDGE_VERDICT
};

struct TestVerdict {
  Verdict verdict = Verdict::accepted;
  std::string why;  // "SIGABRT", "exit code 3", "cannot start: ..." for a runtime error
  std::string expected, received;  // on a wrong answer
};

// The verdict a run's end gives before any checking, or nothing when the
// run ended well within its limits and its output goes to the checker.
std::optional<TestVerdict> verdict_of_run(const RunEnd& end, const Limits& limits);

// How far past the CPU time limit, as a factor of it, the contention of
// parallel runs may take a run that keeps to the limit alone.
constexpr double just_over_factor = 1.5;

// Whether a run passed the CPU time limit by so little (at most
// just_over_factor times the limit, and not at the wall cap) that the
// contention of parallel runs may have done it: such a run is judged on a
// run alone.
bool just_over_the_time_limit(const RunEnd& end, const Limits& limits);

// The verdict of a run that went to the checker.
TestVerdict verdict_of_check(const CheckerReport& report);

// A submission's verdict: accepted when every test is, otherwise the first
// test's verdict, in test order, that is not.
Verdict submission_verdict(const std::vector<TestVerdict>& tests);

// A test's score: full_score when accepted, 0 otherwise.
inline int score(Verdict v) { return v == Verdict::accepted ? full_score : 0; }

// "accepted", "wrong answer", ...; "OK", "WA", ...; the package folder names
// ("accepted", "wrong_answer", ..., "run_time_error"; "" for a compile
// error, which no folder names).
const char* words(Verdict v);
const char* short_name(Verdict v);
const char* folder_name(Verdict v);
std::optional<Verdict> verdict_of_folder(const std::string& folder);

// Every verdict, in the order above: for a legend.
std::vector<Verdict> every_verdict();

}  // namespace judge

#endif
