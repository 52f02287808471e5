// What judge prints: one line per test and a summary line, or the matrix
// of tests and solutions and a line per solution, and on a terminal a
// progress line; all but the lines per test from the judgement
// (judge/judgement.h). Everything is written to standard output; a failed
// write is reported to the caller.
#ifndef JUDGE_REPORT_H
#define JUDGE_REPORT_H

#include <string>
#include <vector>

#include "judge/judgement.h"

namespace judge {

// Each print returns false when standard output cannot be written.
bool print_text(const std::string& text);

// "01-example   accepted   10   0.01 s   1.3 MiB ...", and under it the
// last lines of the run's standard error when it was not accepted.
bool print_test_line(const std::string& test, const TestResult& r);

// "compile error: NAME" and the compiler's first lines, indented.
bool print_compile_errors(const std::string& solution, const std::vector<std::string>& lines);

// Tests as rows, solutions as columns, a verdict and a CPU time per cell;
// under the table a legend of the cell codes, the longer limit that
// solutions expected to time out ran under, and the notes: each solution's
// compiler errors, or the standard error of its first run that was not
// accepted.
bool print_matrix(const Judgement& j);

// One line per solution (its score, its verdict over all tests, whether
// that is the verdict its folder names, its slowest run), then the time
// limit against the slowest accepted run, the warnings the package
// verifiers give, and the proposed time limit.
bool print_summary(const Judgement& j);

// One solution's line: "score: 140/240  wrong answer  14/24 tests passed".
bool print_solution_summary(const Judgement& j);

// "[ 37/120 runs done]" over itself, on a terminal only; done == total
// erases it.
void show_progress(std::size_t done, std::size_t total);

}  // namespace judge

#endif
