#include "judge/time_proposal.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <string>

namespace judge {

namespace {

// The package verifiers' default time resolution: limits in whole seconds.
constexpr double resolution = 1;
// The largest limit judge takes (--time-limit).
constexpr double largest_limit = 3600;

std::string seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s", s);
  return text;
}

// Whether a run ended by itself, rather than being cut at a cap or by
// the CPU rlimit's SIGXCPU.
bool ended_by_itself(const RunEnd& e) {
  return e.how == RunEnd::How::exited || (e.how == RunEnd::How::signaled && e.code != SIGXCPU);
}

// A solution's verdict under `limit`: its first run's, in test order, that
// is not accepted. Nothing when a run before that one has no known verdict.
std::optional<Verdict> solution_under(const JudgedSolution& s, double limit) {
  for (const TestResult& r : s.runs) {
    std::optional<Verdict> v = verdict_under(r, s.time_limit, limit);
    if (!v || *v != Verdict::accepted) return v;
  }
  return Verdict::accepted;
}

bool counts(const JudgedSolution& s) {
  return s.expected && s.compile_errors.empty() && !s.runs.empty();
}

// Whether a run is no time limit exceeded under `limit`: its verdict there
// is known and another one, or it ended by itself within `limit`. (A
// time_limit_exceeded solution's run that ended past the task's limit was
// judged a time limit exceeded without its output checked: its verdict
// under `limit` is not known, but it is not that.)
bool in_time(const TestResult& r, double ran_under, double limit) {
  std::optional<Verdict> v = verdict_under(r, ran_under, limit);
  if (v) return *v != Verdict::time_limit_exceeded;
  return ended_by_itself(r.end) && r.end.cpu_seconds <= limit &&
         r.end.wall_seconds <= solution_limits(limit, 0, 0).wall_seconds;
}

// The limit a solution is judged at when `limit` is proposed.
double judged_at(const JudgedSolution& s, double limit, double margin) {
  return *s.expected == Verdict::time_limit_exceeded ? limit * margin : limit;
}

}  // namespace

std::optional<Verdict> verdict_under(const TestResult& run, double ran_under, double limit) {
  Verdict v = run.verdict.verdict;
  const RunEnd& e = run.end;
  // The wall-clock cap that comes with the limit.
  double wall_cap = solution_limits(limit, 0, 0).wall_seconds;
  if (v == Verdict::time_limit_exceeded) {
    if (e.cpu_seconds > limit || e.wall_seconds > wall_cap) return v;
    // One cut at its limit: a lower limit cuts it sooner, a higher one
    // might have let it end. One that ended by itself past the task's
    // limit was never checked: its verdict within its time is not known.
    if (!ended_by_itself(e) && limit <= ran_under) return v;
    return std::nullopt;
  }
  // It ended, and its times are whole: as verdict_of_run orders the
  // limits, one that wrote too much is that whatever its time.
  if (v != Verdict::output_limit_exceeded && v != Verdict::compile_error &&
      (e.cpu_seconds > limit || e.wall_seconds > wall_cap)) {
    return Verdict::time_limit_exceeded;
  }
  return v;
}

TimeProposal propose_time_limit(const std::vector<JudgedSolution>& solutions,
                                double time_multiplier, double time_safety_margin) {
  TimeProposal p;
  double slowest_accepted = 0, slowest_any = 0;
  for (const JudgedSolution& s : solutions) {
    if (!counts(s)) continue;
    for (const TestResult& r : s.runs) {
      slowest_any = std::max({slowest_any, r.end.cpu_seconds, (r.end.wall_seconds - 1) / 2});
    }
    if (*s.expected == Verdict::accepted) slowest_accepted = std::max(slowest_accepted, s.slowest);
  }
  double least = std::max(resolution, std::ceil(slowest_accepted * time_multiplier / resolution) *
                                          resolution);
  // Above every run's time no verdict changes any more.
  double most = std::min(largest_limit, std::max(least, std::ceil(slowest_any) + resolution));

  // Every solution outside time_limit_exceeded keeps its verdict from some
  // limit on, and keeps it above: the first limit where all do.
  const JudgedSolution* unknown = nullptr;  // one whose verdict is not known there
  const JudgedSolution* wrong = nullptr;    // one whose verdict is not its folder's
  double limit = least;
  for (; limit <= most; limit += resolution) {
    unknown = wrong = nullptr;
    for (const JudgedSolution& s : solutions) {
      if (!counts(s) || *s.expected == Verdict::time_limit_exceeded) continue;
      std::optional<Verdict> v = solution_under(s, limit);
      if (!v) {
        if (!unknown) unknown = &s;
      } else if (*v != *s.expected) {
        wrong = &s;
        break;
      }
    }
    if (!wrong) break;
  }
  if (wrong) {
    std::optional<Verdict> v = solution_under(*wrong, most);
    p.why = wrong->label + " gets " + (v ? words(*v) : "a verdict not known") +
            " under every limit from " + seconds(least) + " to " + seconds(most);
    return p;
  }

  // Solutions in time_limit_exceeded must still time out at this limit
  // times the margin; a higher limit only lets more of them end.
  for (const JudgedSolution& s : solutions) {
    if (!counts(s) || *s.expected != Verdict::time_limit_exceeded) continue;
    double at = judged_at(s, limit, time_safety_margin);
    if (std::all_of(s.runs.begin(), s.runs.end(),
                    [&](const TestResult& r) { return in_time(r, s.time_limit, at); })) {
      p.why = s.label + " ends every run within " + seconds(at) + " (" + seconds(limit) +
              " times the safety margin), and no lower limit keeps every other folder's verdict";
      return p;
    }
    std::optional<Verdict> v = solution_under(s, at);
    if (!v) {
      if (!unknown) unknown = &s;
    } else if (*v != Verdict::time_limit_exceeded) {
      p.why = s.label + " gets " + words(*v) + " under " + seconds(at) + " (" + seconds(limit) +
              " times the safety margin), and no lower limit keeps every other folder's verdict";
      return p;
    }
  }
  p.seconds = limit;
  if (unknown) {
    p.outcome = TimeProposal::Outcome::unconfirmed;
    p.why = unknown->label + " had runs cut at " + seconds(unknown->time_limit) +
            ", so its verdict under " +
            seconds(judged_at(*unknown, limit, time_safety_margin)) + " is not known";
  } else {
    p.outcome = TimeProposal::Outcome::proposed;
  }
  return p;
}

}  // namespace judge
