// The whole judgement of one call of judge, as data: the limits it judged
// under, the tests, each solution's run on each test and what they add up
// to, the notes worth a look, the warnings, and what the runs say of the
// time limit. The terminal report (judge/report.h), the JSON report
// (judge/report_json.h) and the page (judge/report_html.h) are each written
// from it, and none from what another printed.
#ifndef JUDGE_JUDGEMENT_H
#define JUDGE_JUDGEMENT_H

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "judge/run/limits.h"
#include "judge/run/run.h"
#include "judge/verdict.h"

namespace judge {

// One solution's run on one test.
struct TestResult {
  TestVerdict verdict;
  RunEnd end;
  std::vector<std::string> error_tail;     // the last lines of its standard error, as shown
  std::vector<std::string> checker_words;  // what the checker wrote, as shown; none unchecked
};

struct JudgedTest {
  std::string name;
  bool answer_file = false;  // its answer is the NAME.ans beside it, which kelmo's agrees with
};

struct JudgedSolution {
  std::string label;                // NAME, or VERDICT/NAME with --solutions
  std::optional<Verdict> expected;  // its folder's verdict
  double time_limit = 0;            // the CPU time limit it ran under
  std::vector<std::string> compile_errors;  // the compiler's first lines, when it failed
  std::vector<TestResult> runs;             // one per test, in test order
  // What the runs add up to (summarize() sets them).
  Verdict verdict = Verdict::accepted;
  int score = 0, full_score = 0;
  std::size_t passed = 0;  // tests accepted
  double slowest = 0;      // its slowest run's CPU time
  bool as_expected() const { return expected && verdict == *expected; }
};

// A solution's own words worth a look: its compiler's first lines, or the
// end of the standard error of its first run that was not accepted.
struct Note {
  std::size_t solution = 0;
  std::optional<std::size_t> test;  // none: the compiler's lines
  std::size_t more = 0;             // further tests whose runs wrote standard error
  std::vector<std::string> lines;
};

// The smallest time limit under which every solution keeps its folder's
// verdict (judge/time_proposal.h).
struct TimeProposal {
  enum class Outcome {
    proposed,     // `seconds` keeps every verdict
    unconfirmed,  // `seconds` may: runs cut at their limit say nothing above it
    impossible,   // no limit keeps every verdict: `why`
  };
  Outcome outcome = Outcome::impossible;
  double seconds = 0;
  std::string why;  // for unconfirmed and impossible: which solution, and what it does
};

struct Judgement {
  std::string sandbox;  // "bubblewrap", or "none (the reason)"
  std::string holder;   // what holds a run's tree: "cgroup v1", ...
  Limits limits;        // a solution's, from the task file or the options
  double time_safety_margin = 0, time_multiplier = 0;
  // The CPU limit time_limit_exceeded solutions ran under, when above the
  // time limit (the limit times the margin); 0 when none did.
  double longer_limit = 0;
  bool folders = false;  // the solutions come from VERDICT/NAME folders (--solutions)
  std::vector<JudgedTest> tests;
  std::vector<JudgedSolution> solutions;
  // What summarize() finds:
  std::vector<Note> notes;
  std::optional<std::size_t> slowest_accepted;  // the accepted solution with the slowest run
  std::vector<std::string> warnings;            // sentences, without "warning: "
  std::optional<TimeProposal> proposal;         // with folders only
  // Every test scored full marks; with folders: every solution got its
  // folder's verdict.
  bool all_well = false;
};

// Adds up each solution's runs and finds the notes, the warnings, the
// slowest accepted run, the proposed time limit and whether all is well.
void summarize(Judgement& j);

// A cell's verdict code: OK, WA, TLE, MLE, OLE, CE, and RTE with its exit
// code or signal, RTE(3), RTE(SIGSEGV).
std::string cell_code(const TestResult& r);

}  // namespace judge

#endif
