/*
 * Turns the end of a run into a verdict in two stages: limits and crashes are judged first, and a
 * run that passes them is left to the checker's report. The names of verdicts, and the way back
 * from a folder to its verdict, come from one table built from the same list as the enum.
 */
#include "judge/verdict.h"

#include <csignal>

namespace judge {

namespace {

struct Names {
  Verdict verdict;
  const char* words;
  const char* short_name;
  const char* folder;
};

const Names names[] = {
#define JUDGE_VERDICT_NAMES(id, words, code, folder) {Verdict::id, words, code, folder},
    FACTS_VERDICTS(JUDGE_VERDICT_NAMES)
#undef JUDGE_VERDICT_NAMES
};

const Names& of(Verdict v) {
  for (const Names& n : names) {
    if (n.verdict == v) return n;
  }
  // A value outside the table still gets a valid reference, the first row's.
  return names[0];
}

}  // namespace

std::optional<TestVerdict> verdict_of_run(const RunEnd& end, const Limits& limits) {
  TestVerdict t;
  bool crashed = end.how != RunEnd::How::exited || end.code != 0;
  // The first branch that fits wins, so a run that wrote too much and was cut for time gets
  // output_limit_exceeded, and SIGXCPU is a time limit, not a crash.
  if (end.how == RunEnd::How::not_started) {
    t.verdict = Verdict::run_time_error;
    t.why = describe(end);
  } else if (end.output_bytes > limits.output_bytes) {
    t.verdict = Verdict::output_limit_exceeded;
  } else if (end.how == RunEnd::How::wall_cap || end.how == RunEnd::How::cpu_cap ||
             end.cpu_seconds > limits.cpu_seconds ||
             (end.how == RunEnd::How::signaled && end.code == SIGXCPU)) {
    t.verdict = Verdict::time_limit_exceeded;
  } else if (end.memory_exceeded ||
             static_cast<double>(end.peak_kib) * 1024 > static_cast<double>(limits.memory_bytes)) {
    // A peak equal to the limit passes: 262144 KiB is 268435456 bytes, not over a limit of that
    // many.
    t.verdict = Verdict::memory_limit_exceeded;
  } else if (crashed) {
    t.verdict = Verdict::run_time_error;
    t.why = describe(end);
  } else {
    return std::nullopt;
  }
  return t;
}

bool just_over_the_time_limit(const RunEnd& end, const Limits& limits) {
  bool over = end.how == RunEnd::How::cpu_cap || end.cpu_seconds > limits.cpu_seconds ||
              (end.how == RunEnd::How::signaled && end.code == SIGXCPU);
  // With a 2 s limit, 2.9 s of CPU time is just over and 3.1 s is not.
  return over && end.how != RunEnd::How::wall_cap && end.cpu_seconds <= just_over_factor * limits.cpu_seconds;
}

TestVerdict verdict_of_check(const CheckerReport& report) {
  TestVerdict t;
  if (!report.correct) {
    t.verdict = Verdict::wrong_answer;
    t.expected = report.expected;
    t.received = report.received;
  }
  return t;
}

Verdict submission_verdict(const std::vector<TestVerdict>& tests) {
  for (const TestVerdict& t : tests) {
    if (t.verdict != Verdict::accepted) return t.verdict;
  }
  return Verdict::accepted;
}

const char* words(Verdict v) { return of(v).words; }
const char* short_name(Verdict v) { return of(v).short_name; }
const char* folder_name(Verdict v) { return of(v).folder ? of(v).folder : ""; }

std::optional<Verdict> verdict_of_folder(const std::string& folder) {
  for (const Names& n : names) {
    // Rows with a null folder are skipped, as a std::string must not be compared with a null
    // pointer.
    if (n.folder && folder == n.folder) return n.verdict;
  }
  return std::nullopt;
}

std::vector<Verdict> every_verdict() {
  std::vector<Verdict> all;
  for (const Names& n : names) all.push_back(n.verdict);
  return all;
}

}  // namespace judge
