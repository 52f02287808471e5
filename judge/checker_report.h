// Reading what `checker` wrote, as a contest system reads it: the score
// line, the verdict line, and on a mismatch the expected and received lines.
#ifndef JUDGE_CHECKER_REPORT_H
#define JUDGE_CHECKER_REPORT_H

#include <string>

namespace judge {

struct CheckerReport {
  bool compared = false;  // false: the checker reported an error instead
  bool correct = false;
  std::string expected;  // the answer file's first line, on a mismatch
  std::string received;  // the output file's first line, on a mismatch
};

CheckerReport read_checker_report(const std::string& output, int exit_status);

}  // namespace judge

#endif
