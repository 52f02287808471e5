/*
 * Runs read_checker_report over a table of outputs and exit statuses, and checks all four fields
 * of each result against its row.
 */
#include "judge/checker_report.h"

#include <gtest/gtest.h>

namespace {

// What checker writes, as it writes it (CR LF line ends, exit status 1 once
// it has compared), and what judge reads from it; anything else is the
// checker reporting an error, never a verdict.
struct Case {
  // Streamed into every expectation, since all rows share one test and a failure would not
  // otherwise name its row.
  const char* label;
  const char* output;
  // -1 is what judging passes for a checker that did not exit by itself.
  int exit_status;
  bool compared, correct;
  const char* expected;
  const char* received;
};

// The first three rows are read as reports; the rest must leave all fields at their defaults.
// "more after the last line end" depends on the check of the ending: split alone, it would give
// two valid lines and count as correct.
const Case cases[] = {
    {"correct", "10\r\nCorrect solution.\r\n", 1, true, true, "", ""},
    {"a mismatch", "0\r\nIncorrect output.\r\n28\r\n10\r\n", 1, true, false, "28", "10"},
    {"a mismatch of empty lines", "0\r\nIncorrect output.\r\n\r\n\r\n", 1, true, false, "", ""},
    {"correct, but exit status 0", "10\r\nCorrect solution.\r\n", 0, false, false, "", ""},
    {"a killed checker", "10\r\nCorrect solution.\r\n", -1, false, false, "", ""},
    {"LF line ends", "10\nCorrect solution.\n", 1, false, false, "", ""},
    {"the last line unended", "10\r\nCorrect solution.", 1, false, false, "", ""},
    {"more after the last line end", "10\r\nCorrect solution.\r\nmore", 1, false, false, "", ""},
    {"nothing", "", 1, false, false, "", ""},
    {"a line too many", "10\r\nCorrect solution.\r\nmore\r\n", 1, false, false, "", ""},
    {"a mismatch without its lines", "0\r\nIncorrect output.\r\n", 1, false, false, "", ""},
    {"a mismatch with a line too many", "0\r\nIncorrect output.\r\n28\r\n10\r\nmore\r\n", 1, false,
     false, "", ""},
    {"a score that disagrees", "0\r\nCorrect solution.\r\n", 1, false, false, "", ""},
    {"the checker's own error", "0\r\nCannot open output file x\r\n", 0, false, false, "", ""},
};

TEST(ReadCheckerReport, Table) {
  // EXPECT_EQ lets the loop go on, so one failing row does not hide the later ones.
  for (const Case& c : cases) {
    judge::CheckerReport r = judge::read_checker_report(c.output, c.exit_status);
    EXPECT_EQ(r.compared, c.compared) << c.label;
    EXPECT_EQ(r.correct, c.correct) << c.label;
    EXPECT_EQ(r.expected, c.expected) << c.label;
    EXPECT_EQ(r.received, c.received) << c.label;
  }
}

}  // namespace
