#include "judge/verdict.h"

#include <csignal>
#include <vector>

#include <gtest/gtest.h>

namespace {

using judge::RunEnd;
using judge::TestVerdict;
using judge::Verdict;

// A solution's limits: 1 s of CPU time, 256 MiB, 1 MiB of output.
const judge::Limits limits = judge::solution_limits(1, 256, 1);

// What `code` holds depends on `how`: the exit status for exited, the signal number for signaled.
// Fields not passed here, such as memory_exceeded, keep RunEnd's defaults.
RunEnd ended(RunEnd::How how, int code, double cpu, long peak_kib, std::uint64_t output) {
  RunEnd e;
  e.how = how;
  e.code = code;
  e.cpu_seconds = cpu;
  e.peak_kib = peak_kib;
  e.output_bytes = output;
  return e;
}

// 307200 KiB, against a limit of 256 MiB, which is 262144 KiB.
constexpr long over_memory_kib = 300 * 1024;

// A tree whose cgroup reached the limit (or whose OOM killer acted) while
// its peak as read stays under it.
RunEnd memory_reached() {
  // A peak of 204800 KiB is under the limit of 262144, so the expected memory verdict has to come
  // from the flag, and has to win over the SIGKILL.
  RunEnd e = ended(RunEnd::How::signaled, SIGKILL, 0.5, 200 * 1024, 0);
  e.memory_exceeded = true;
  return e;
}
constexpr std::uint64_t over_output = 2 * judge::mib;

// A run's end and the verdict it gives before checking (accepted: none,
// its output goes to the checker). Output is judged before time, time
// before memory, all three before a crash they may have caused.
struct RunCase {
  const char* label;
  RunEnd end;
  std::optional<Verdict> verdict;
};

// The limits are inclusive: 1.0 s passes and 1.01 s does not. The SIGXCPU and cpu_cap rows stay
// below 1 s of CPU time yet expect a time-out, so there the way the run ended decides. Rows named
// "before" break two rules at once to pin the order.
const RunCase run_cases[] = {
    {"within every limit", ended(RunEnd::How::exited, 0, 0.5, 1024, 100), std::nullopt},
    {"exactly the output limit", ended(RunEnd::How::exited, 0, 0.5, 1024, judge::mib),
     std::nullopt},
    {"a byte over the output limit", ended(RunEnd::How::exited, 0, 0.5, 1024, judge::mib + 1),
     Verdict::output_limit_exceeded},
    {"exactly the time limit", ended(RunEnd::How::exited, 0, 1.0, 1024, 0), std::nullopt},
    {"over the time limit", ended(RunEnd::How::exited, 0, 1.01, 1024, 0),
     Verdict::time_limit_exceeded},
    {"killed by the CPU limit", ended(RunEnd::How::signaled, SIGXCPU, 0.9, 1024, 0),
     Verdict::time_limit_exceeded},
    {"killed at the wall cap", ended(RunEnd::How::wall_cap, 0, 0.1, 1024, 0),
     Verdict::time_limit_exceeded},
    {"over the memory limit", ended(RunEnd::How::exited, 0, 0.5, over_memory_kib, 0),
     Verdict::memory_limit_exceeded},
    {"output before time", ended(RunEnd::How::wall_cap, 0, 2, 1024, over_output),
     Verdict::output_limit_exceeded},
    {"output before memory", ended(RunEnd::How::exited, 0, 0.5, over_memory_kib, over_output),
     Verdict::output_limit_exceeded},
    {"time before memory", ended(RunEnd::How::exited, 0, 2, over_memory_kib, 0),
     Verdict::time_limit_exceeded},
    {"memory before the crash it caused", ended(RunEnd::How::signaled, SIGSEGV, 0.5,
                                                over_memory_kib, 0),
     Verdict::memory_limit_exceeded},
    {"a crash within the limits", ended(RunEnd::How::signaled, SIGSEGV, 0.5, 1024, 0),
     Verdict::run_time_error},
    {"a nonzero exit", ended(RunEnd::How::exited, 3, 0.5, 1024, 0), Verdict::run_time_error},
    {"never started", ended(RunEnd::How::not_started, 2, 0, 0, 0), Verdict::run_time_error},
    {"killed once its tree passed the CPU limit", ended(RunEnd::How::cpu_cap, 0, 0.98, 1024, 0),
     Verdict::time_limit_exceeded},
    {"it killed the keeper that watched it", ended(RunEnd::How::keeper_lost, 0, 0.1, 1024, 0),
     Verdict::run_time_error},
    {"its cgroup reached the memory limit", memory_reached(), Verdict::memory_limit_exceeded},
};

TEST(VerdictOfRun, Table) {
  for (const RunCase& c : run_cases) {
    std::optional<TestVerdict> got = judge::verdict_of_run(c.end, limits);
    EXPECT_EQ(got.has_value(), c.verdict.has_value()) << c.label;
    // A row where only one side has a verdict has already failed above; this guard keeps the empty
    // one from being dereferenced.
    if (got && c.verdict) {
      EXPECT_EQ(judge::words(got->verdict), judge::words(*c.verdict)) << c.label;
    }
  }
}

TEST(VerdictOfRun, RuntimeErrorSaysWhy) {
  // Zero time, memory and output keep the limits out of play, so the exit code alone gives the
  // verdict that `->` reads.
  EXPECT_EQ(judge::verdict_of_run(ended(RunEnd::How::exited, 3, 0, 0, 0), limits)->why,
            "exit code 3");
  EXPECT_EQ(judge::verdict_of_run(ended(RunEnd::How::signaled, SIGABRT, 0, 0, 0), limits)->why,
            "SIGABRT");
}

// Whether a run is judged again on a run alone: over the time limit by at
// most half of it, however it was stopped, but never at the wall cap (a
// run that sleeps is not slowed by its neighbours).
struct AloneCase {
  const char* label;
  RunEnd end;
  bool again;
};

const AloneCase alone_cases[] = {
    {"within the limit", ended(RunEnd::How::exited, 0, 0.9, 1024, 0), false},
    {"exactly the limit", ended(RunEnd::How::exited, 0, 1.0, 1024, 0), false},
    {"just over it", ended(RunEnd::How::exited, 0, 1.2, 1024, 0), true},
    {"half over it", ended(RunEnd::How::exited, 0, 1.5, 1024, 0), true},
    {"far over it", ended(RunEnd::How::exited, 0, 1.6, 1024, 0), false},
    {"killed by SIGXCPU", ended(RunEnd::How::signaled, SIGXCPU, 1.0, 1024, 0), true},
    {"its tree at the CPU cap", ended(RunEnd::How::cpu_cap, 0, 1.0, 1024, 0), true},
    {"at the wall cap", ended(RunEnd::How::wall_cap, 0, 1.2, 1024, 0), false},
    {"a crash within the limit", ended(RunEnd::How::signaled, SIGSEGV, 0.5, 1024, 0), false},
};

TEST(JustOverTheTimeLimit, Table) {
  for (const AloneCase& c : alone_cases) {
    EXPECT_EQ(judge::just_over_the_time_limit(c.end, limits), c.again) << c.label;
  }
}

// A checked run: accepted, or a wrong answer with the two first lines.
TEST(VerdictOfCheck, CorrectOrTheLinesThatDiffer) {
  EXPECT_EQ(judge::verdict_of_check({true, true, "", ""}).verdict, Verdict::accepted);
  judge::CheckerReport mismatch{true, false, "28", "10"};
  TestVerdict v = judge::verdict_of_check(mismatch);
  EXPECT_EQ(v.verdict, Verdict::wrong_answer);
  EXPECT_EQ(v.expected, "28");
  EXPECT_EQ(v.received, "10");
}

// Only the verdict is set, since the submission table varies nothing else.
TestVerdict of(Verdict v) {
  TestVerdict t;
  t.verdict = v;
  return t;
}

// A submission's verdict: its first failing test's, in test order.
struct SubmissionCase {
  const char* label;
  std::vector<Verdict> tests;
  Verdict verdict;
};

// The second row tells the first failure from the last: taking the last would give wrong_answer.
// The final row needs the search to go past accepted tests.
const SubmissionCase submission_cases[] = {
    {"every test accepted", {Verdict::accepted, Verdict::accepted}, Verdict::accepted},
    {"a crash, then a wrong answer",
     {Verdict::accepted, Verdict::run_time_error, Verdict::wrong_answer}, Verdict::run_time_error},
    {"a wrong answer, then a time out",
     {Verdict::wrong_answer, Verdict::time_limit_exceeded}, Verdict::wrong_answer},
    {"the last test failing", {Verdict::accepted, Verdict::accepted, Verdict::memory_limit_exceeded},
     Verdict::memory_limit_exceeded},
};

TEST(SubmissionVerdict, Table) {
  for (const SubmissionCase& c : submission_cases) {
    std::vector<TestVerdict> tests;
    // The order of the row's list is kept, because the result depends on it.
    for (Verdict v : c.tests) tests.push_back(of(v));
    EXPECT_EQ(judge::words(judge::submission_verdict(tests)), judge::words(c.verdict)) << c.label;
  }
}

}  // namespace
