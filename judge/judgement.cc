/*
 * Adds up finished runs into scores, verdicts, notes and warnings, written back into the same
 * Judgement. One pass over the solutions totals each one's runs, picks its note and, with folders,
 * compares its slowest time with the limit. The margin warning and the proposal come after that
 * pass, as they concern the solutions together. cell_code stands apart and reads a single result.
 */
#include "judge/judgement.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "judge/time_proposal.h"

namespace judge {

namespace {

std::string seconds_text(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", s);
  return text;
}

}  // namespace

std::string cell_code(const TestResult& r) {
  std::string code = short_name(r.verdict.verdict);
  if (r.verdict.verdict != Verdict::run_time_error) return code;
  if (r.end.how == RunEnd::How::exited) return code + "(" + std::to_string(r.end.code) + ")";
  if (r.end.how == RunEnd::How::signaled) {
    // sigabbrev_np gives the name without its prefix ("SEGV"), or null for a number it does not
    // know, which is then shown as digits.
    const char* name = sigabbrev_np(r.end.code);
    return code + "(" + (name ? std::string("SIG") + name : std::to_string(r.end.code)) + ")";
  }
  return code;
}

// Meant for one call per Judgement: the totals are reset here, but notes and warnings are appended
// to.
void summarize(Judgement& j) {
  bool all_well = true;
  // Below any CPU time, so that an accepted solution whose slowest run took 0 s is still picked.
  double slowest_accepted = -1;
  for (std::size_t s = 0; s < j.solutions.size(); ++s) {
    JudgedSolution& solution = j.solutions[s];
    std::vector<TestVerdict> verdicts;
    solution.score = solution.full_score = 0;
    solution.passed = 0;
    solution.slowest = 0;
    for (const TestResult& r : solution.runs) {
      verdicts.push_back(r.verdict);
      solution.score += score(r.verdict.verdict);
      solution.full_score += full_score;
      solution.passed += r.verdict.verdict == Verdict::accepted;
      solution.slowest = std::max(solution.slowest, r.end.cpu_seconds);
    }
    solution.verdict = submission_verdict(verdicts);
    // With folders, a solution that fails as its folder says is well; without them, only full
    // marks are.
    all_well = all_well && (j.folders ? solution.as_expected() : solution.score == solution.full_score);

    // Its note: the compiler's lines, or the end of the standard error of
    // its first run that was not accepted, and how many more wrote some.
    if (!solution.compile_errors.empty()) {
      j.notes.push_back({s, std::nullopt, 0, solution.compile_errors});
    } else {
      // The first run with a kept tail, which may come after a failed run that wrote nothing.
      std::optional<std::size_t> first;
      std::size_t more = 0;
      for (std::size_t t = 0; t < solution.runs.size(); ++t) {
        if (solution.runs[t].error_tail.empty()) continue;
        if (first) {
          ++more;
        } else {
          first = t;
        }
      }
      if (first) j.notes.push_back({s, first, more, solution.runs[*first].error_tail});
    }

    if (!j.folders) continue;
    // The strict comparison keeps the earlier solution on a tie.
    if (solution.expected == Verdict::accepted && solution.verdict == Verdict::accepted &&
        solution.slowest > slowest_accepted) {
      slowest_accepted = solution.slowest;
      j.slowest_accepted = s;
    }
    // One that should time out but ends within the limit times the margin
    // would be accepted on a faster machine. (One that never ran, for a
    // compile error, and one cut at the wall-clock cap say nothing of it.)
    double margin_limit = j.limits.cpu_seconds * j.time_safety_margin;
    // With a limit of 2 s and a margin of 1.5, a slowest run of 2.4 s warns and one of 3.2 s does
    // not.
    if (solution.expected == Verdict::time_limit_exceeded &&
        solution.verdict != Verdict::compile_error && solution.slowest <= margin_limit &&
        std::none_of(solution.runs.begin(), solution.runs.end(), [](const TestResult& r) {
          return r.end.how == RunEnd::How::wall_cap;
        })) {
      j.warnings.push_back(solution.label +
                           " ends within the time limit times the safety margin (" +
                           seconds_text(margin_limit) + "): its slowest run takes " +
                           seconds_text(solution.slowest));
    }
  }
  // Only set with folders. With the same limit and margin, a slowest accepted run of 1.5 s warns,
  // as 2.25 is above 2.
  if (j.slowest_accepted && slowest_accepted * j.time_safety_margin > j.limits.cpu_seconds) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "the time limit leaves less than the safety margin (%gx) above the slowest "
                  "accepted run",
                  j.time_safety_margin);
    j.warnings.push_back(text);
  }
  if (j.folders) {
    j.proposal = propose_time_limit(j.solutions, j.time_multiplier, j.time_safety_margin);
  }
  j.all_well = all_well;
}

}  // namespace judge
