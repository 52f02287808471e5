// What judge prints: one line per test, the matrix of tests and solutions,
// one line per solution, and on a terminal a progress line. Everything is
// written to standard output; a failed write is reported to the caller.
#ifndef JUDGE_REPORT_H
#define JUDGE_REPORT_H

#include <string>
#include <vector>

#include "judge/run/run.h"
#include "judge/verdict.h"

namespace judge {

struct TestResult {
  TestVerdict verdict;
  RunEnd end;
  std::vector<std::string> error_tail;  // the last lines of its standard error, as shown
};

// Each print returns false when standard output cannot be written.
bool print_text(const std::string& text);

// "01-example   accepted   10   0.01 s   1.3 MiB ...", and under it the
// last lines of the run's standard error when it was not accepted.
bool print_test_line(const std::string& test, const TestResult& r);

// "compile error: NAME" and the compiler's first lines, indented.
bool print_compile_errors(const std::string& solution, const std::vector<std::string>& lines);

// Tests as rows, solutions as columns, a verdict and a CPU time per cell;
// under the table a legend of the cell codes, the longer limit that
// solutions expected to time out ran under (when `longer_limit` > 0), and
// notes: each solution's compiler errors, and the standard error of its
// first run that was not accepted.
bool print_matrix(const std::vector<std::string>& tests,
                  const std::vector<std::string>& solutions,
                  const std::vector<std::vector<TestResult>>& results,
                  const std::vector<std::vector<std::string>>& compile_errors,
                  double time_limit, double longer_limit);

// One line per solution (its score, its verdict over all tests, whether
// that is the verdict its folder names, its slowest run), then the time
// limit against the slowest accepted run and the warnings the package
// verifiers give. Returns whether every solution got its folder's verdict.
bool print_summary(const std::vector<std::string>& labels,
                   const std::vector<Verdict>& expected,
                   const std::vector<std::vector<TestResult>>& results, double time_limit,
                   double safety_margin, bool& cannot_print);

// "[ 37/120 runs done]" over itself, on a terminal only; done == total
// erases it.
void show_progress(std::size_t done, std::size_t total);

}  // namespace judge

#endif
