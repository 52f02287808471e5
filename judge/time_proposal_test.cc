#include "judge/time_proposal.h"

#include <vector>

#include <gtest/gtest.h>

namespace {

using judge::JudgedSolution;
using judge::TestResult;
using judge::TimeProposal;
using judge::Verdict;

constexpr double multiplier = 5, margin = 2;

// A run that ended with verdict v after `cpu` seconds (its wall time a
// little more), or one cut at its limit when v is a time limit exceeded.
TestResult run(Verdict v, double cpu, double wall = -1) {
  TestResult r;
  r.verdict.verdict = v;
  r.end.how = judge::RunEnd::How::exited;
  r.end.cpu_seconds = cpu;
  r.end.wall_seconds = wall < 0 ? cpu + 0.01 : wall;
  if (v == Verdict::time_limit_exceeded) r.end.how = judge::RunEnd::How::cpu_cap;
  return r;
}

// A solution of folder `expected` that ran under `limit`.
JudgedSolution solution(const char* label, Verdict expected, double limit,
                        std::vector<TestResult> runs) {
  JudgedSolution s;
  s.label = label;
  s.expected = expected;
  s.time_limit = limit;
  s.runs = std::move(runs);
  for (const TestResult& r : s.runs) s.slowest = std::max(s.slowest, r.end.cpu_seconds);
  return s;
}

// The bundled samples as judged under 1 s: fast accepted and wrong ones, a
// loop cut at 1 s times the margin.
std::vector<JudgedSolution> samples() {
  return {
      solution("accepted/fast", Verdict::accepted, 1,
               {run(Verdict::accepted, 0.01), run(Verdict::accepted, 0.02)}),
      solution("wrong_answer/floor", Verdict::wrong_answer, 1,
               {run(Verdict::accepted, 0.01), run(Verdict::wrong_answer, 0.01)}),
      solution("time_limit_exceeded/loop", Verdict::time_limit_exceeded, 2,
               {run(Verdict::time_limit_exceeded, 2.01), run(Verdict::time_limit_exceeded, 2.01)}),
  };
}

struct Case {
  const char* label;
  std::vector<JudgedSolution> solutions;
  TimeProposal::Outcome outcome;
  double seconds;      // when proposed or unconfirmed
  const char* names;   // the solution the reason names, or ""
};

std::vector<Case> cases() {
  std::vector<Case> all;
  // The package verifiers' floor: at least a whole second.
  all.push_back({"fast samples: one second", samples(), TimeProposal::Outcome::proposed, 1, ""});
  {
    // Runs too short to be measured: still a whole second, never none.
    auto s = samples();
    for (std::size_t i : {0u, 1u}) {
      for (TestResult& r : s[i].runs) r.end.cpu_seconds = r.end.wall_seconds = 0;
      s[i].slowest = 0;
    }
    all.push_back({"runs of no measurable time: one second", s, TimeProposal::Outcome::proposed,
                   1, ""});
  }
  {
    // 0.3 s times the multiplier, 1.5 s, rounded up to whole seconds.
    auto s = samples();
    s[0].runs[1] = run(Verdict::accepted, 0.3);
    s[0].slowest = 0.3;
    all.push_back({"the slowest accepted run times the multiplier, rounded up", s,
                   TimeProposal::Outcome::unconfirmed, 2, "time_limit_exceeded/loop"});
  }
  {
    // A wrong answer after a slow test: under 1 s that test would time out
    // first, so the wrong answer needs 2 s.
    auto s = samples();
    s[1].runs[0] = run(Verdict::accepted, 0.95);
    s[1].time_limit = 3;
    s[1].runs[0].end.cpu_seconds = 1.4;
    s[2].time_limit = 6;
    s[2].runs = {run(Verdict::time_limit_exceeded, 6.01), run(Verdict::time_limit_exceeded, 6.01)};
    all.push_back({"a wrong answer after a slow test keeps its verdict", s,
                   TimeProposal::Outcome::proposed, 2, ""});
  }
  {
    // The loop ends by itself after 1.5 s: a time limit exceeded under
    // 1 s, its output never checked, but no time limit exceeded under 1 s
    // times the margin.
    auto s = samples();
    s[2].runs = {run(Verdict::time_limit_exceeded, 1.5), run(Verdict::time_limit_exceeded, 1.5)};
    for (TestResult& r : s[2].runs) r.end.how = judge::RunEnd::How::exited;
    all.push_back({"a time_limit_exceeded one ending within the limit times the margin", s,
                   TimeProposal::Outcome::impossible, 0, "time_limit_exceeded/loop"});
  }
  {
    // Cut at 2 s, the loop says nothing of 3 s times the margin.
    auto s = samples();
    s[0].runs[1] = run(Verdict::accepted, 0.5);
    s[0].slowest = 0.5;
    all.push_back({"a run cut at its limit leaves a higher limit unconfirmed", s,
                   TimeProposal::Outcome::unconfirmed, 3, "time_limit_exceeded/loop"});
  }
  {
    // An accepted solution in wrong_answer: no limit makes it wrong.
    auto s = samples();
    s[1].runs[1] = run(Verdict::accepted, 0.01);
    all.push_back({"a solution in the wrong folder", s, TimeProposal::Outcome::impossible, 0,
                   "wrong_answer/floor"});
  }
  {
    // A solution that sleeps: its wall time, not its CPU time, passes the
    // wall-clock cap of 2 x 1 s + 1 s.
    auto s = samples();
    s[1].runs[0] = run(Verdict::accepted, 0.01, 3.5);
    s[1].time_limit = 3;
    s[2].time_limit = 6;
    s[2].runs = {run(Verdict::time_limit_exceeded, 6.01), run(Verdict::time_limit_exceeded, 6.01)};
    all.push_back({"a slow wall time needs a cap above it", s, TimeProposal::Outcome::proposed,
                   2, ""});
  }
  {
    // One that does not compile says nothing of the limit.
    auto s = samples();
    s.push_back(solution("accepted/broken", Verdict::accepted, 1, {}));
    s.back().compile_errors = {"error"};
    s.back().runs = {run(Verdict::compile_error, 0), run(Verdict::compile_error, 0)};
    all.push_back({"compile errors passed over", s, TimeProposal::Outcome::proposed, 1, ""});
  }
  return all;
}

TEST(TimeProposal, Table) {
  for (const Case& c : cases()) {
    TimeProposal p = judge::propose_time_limit(c.solutions, multiplier, margin);
    EXPECT_EQ(p.outcome, c.outcome) << c.label << ": " << p.why;
    if (c.outcome != TimeProposal::Outcome::impossible) {
      EXPECT_EQ(p.seconds, c.seconds) << c.label;
    }
    EXPECT_NE(p.why.find(c.names), std::string::npos) << c.label << ": " << p.why;
    if (c.outcome == TimeProposal::Outcome::proposed) {
      EXPECT_EQ(p.why, "") << c.label;
    }
  }
}

// A run's verdict under another limit: the same when it ended within
// both, a time limit exceeded when its time passes the new one, unknown
// above the limit a run was cut at, and within the time of one that ended
// unchecked.
TEST(TimeProposal, VerdictUnderAnotherLimit) {
  EXPECT_EQ(judge::verdict_under(run(Verdict::wrong_answer, 0.5), 1, 2), Verdict::wrong_answer);
  EXPECT_EQ(judge::verdict_under(run(Verdict::wrong_answer, 0.5), 1, 0.4),
            Verdict::time_limit_exceeded);
  EXPECT_EQ(judge::verdict_under(run(Verdict::output_limit_exceeded, 0.5), 1, 0.4),
            Verdict::output_limit_exceeded);
  EXPECT_EQ(judge::verdict_under(run(Verdict::time_limit_exceeded, 1.01), 1, 0.5),
            Verdict::time_limit_exceeded);
  EXPECT_EQ(judge::verdict_under(run(Verdict::time_limit_exceeded, 1.01), 1, 1),
            Verdict::time_limit_exceeded);
  EXPECT_EQ(judge::verdict_under(run(Verdict::time_limit_exceeded, 1.01), 1, 2), std::nullopt);
  // Judged against a lower limit than it ran under, and ended by itself:
  // its output was never checked.
  TestResult ended = run(Verdict::time_limit_exceeded, 1.3);
  ended.end.how = judge::RunEnd::How::exited;
  EXPECT_EQ(judge::verdict_under(ended, 2, 2), std::nullopt);
  EXPECT_EQ(judge::verdict_under(ended, 2, 1.2), Verdict::time_limit_exceeded);
}

}  // namespace
