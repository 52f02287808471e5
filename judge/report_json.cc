/*
 * Turns a Judgement into one JSON text. json_report builds the top-level object and hands the
 * limits, each run and the time limit proposal to helpers that return a finished value; nothing is
 * kept between calls and the judgement is only read. The keys come out in the order they are
 * assigned, because ordered_json keeps insertion order. A value that does not apply is written as
 * null rather than left out, so a reader finds the same keys in every solution, run and note.
 */
#include "judge/report_json.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "checker/shown_line.h"
#include "judge/build_config.h"

namespace judge {

namespace {

using Json = nlohmann::ordered_json;

// Times to the millisecond, as measured; nothing finer means anything.
double seconds(double s) { return std::round(s * 1000) / 1000; }

// Takes the lines as they are, without shown_line, so callers must pass text already made
// printable. Starting from Json::array() makes an empty list come out as [] and not as null.
Json lines(const std::vector<std::string>& shown) {
  Json a = Json::array();
  for (const std::string& l : shown) a.push_back(l);
  return a;
}

// Sizes are divided as doubles, so one and a half mib is written as 1.5 and not cut to 1. A
// longer_limit of zero or below means there is none, and gives null.
Json limits(const Judgement& j) {
  return Json{{"time_seconds", seconds(j.limits.cpu_seconds)},
              {"wall_seconds", seconds(j.limits.wall_seconds)},
              {"memory_mib", static_cast<double>(j.limits.memory_bytes) / mib},
              {"output_mib", static_cast<double>(j.limits.output_bytes) / mib},
              {"processes", j.limits.processes},
              {"time_safety_margin", j.time_safety_margin},
              {"time_multiplier", j.time_multiplier},
              {"time_limit_exceeded_seconds",
               j.longer_limit > 0 ? Json(seconds(j.longer_limit)) : Json(nullptr)}};
}

Json run(const JudgedTest& test, const TestResult& r) {
  bool ran = r.verdict.verdict != Verdict::compile_error;
  Json o{{"test", checker::shown_line(test.name)},
         {"verdict", words(r.verdict.verdict)},
         {"code", cell_code(r)},
         {"why", r.verdict.why},
         {"score", score(r.verdict.verdict)}};
  // After a compile error nothing ran, so the measures are null: zeros would read as measured
  // values. Both branches must set the same keys.
  if (ran) {
    o["cpu_seconds"] = seconds(r.end.cpu_seconds);
    o["wall_seconds"] = seconds(r.end.wall_seconds);
    o["memory_kib"] = r.end.peak_kib;
    o["output_bytes"] = r.end.output_bytes;
    o["end"] = describe(r.end);
  } else {
    for (const char* key : {"cpu_seconds", "wall_seconds", "memory_kib", "output_bytes", "end"}) {
      o[key] = nullptr;
    }
  }
  bool wrong = r.verdict.verdict == Verdict::wrong_answer;
  o["expected"] = wrong ? Json(checker::shown_line(r.verdict.expected)) : Json(nullptr);
  o["received"] = wrong ? Json(checker::shown_line(r.verdict.received)) : Json(nullptr);
  o["checker"] = lines(r.checker_words);
  o["stderr_tail"] = lines(r.error_tail);
  return o;
}

// Without a proposal the whole value is null. An impossible one keeps its reason but has null
// seconds; otherwise the seconds go out as proposed, without rounding here.
Json proposal(const Judgement& j) {
  if (!j.proposal) return nullptr;
  const TimeProposal& p = *j.proposal;
  // The last arm takes every outcome not named before it, so a new Outcome needs an arm of its
  // own.
  const char* outcome = p.outcome == TimeProposal::Outcome::proposed      ? "proposed"
                        : p.outcome == TimeProposal::Outcome::unconfirmed ? "unconfirmed"
                                                                          : "impossible";
  return Json{{"outcome", outcome},
              {"seconds", p.outcome == TimeProposal::Outcome::impossible ? Json(nullptr)
                                                                         : Json(p.seconds)},
              {"why", p.why.empty() ? Json(nullptr) : Json(checker::shown_line(p.why))}};
}

}  // namespace

std::string json_report(const Judgement& j) {
  Json o;
  o["judge"] = TASK_VERSION;
  o["sandbox"] = j.sandbox;
  o["limits_held_by"] = j.holder;
  o["limits"] = limits(j);
  Json tests = Json::array();
  for (const JudgedTest& t : j.tests) {
    tests.push_back({{"name", checker::shown_line(t.name)},
                     {"answer", t.answer_file ? "answer file" : "kelmo"}});
  }
  o["tests"] = tests;
  Json solutions = Json::array();
  for (const JudgedSolution& s : j.solutions) {
    Json runs = Json::array();
    // Run t belongs to test t, so runs must be in test order and no more than the tests. Fewer are
    // fine: two runs of five tests give two entries.
    for (std::size_t t = 0; t < s.runs.size(); ++t) runs.push_back(run(j.tests[t], s.runs[t]));
    solutions.push_back(
        {{"name", checker::shown_line(s.label)},
         {"folder", s.expected ? Json(folder_name(*s.expected)) : Json(nullptr)},
         {"verdict", words(s.verdict)},
         {"as_expected", s.expected ? Json(s.as_expected()) : Json(nullptr)},
         {"score", s.score},
         {"full_score", s.full_score},
         {"tests_passed", s.passed},
         {"slowest_cpu_seconds", seconds(s.slowest)},
         {"time_limit_seconds", seconds(s.time_limit)},
         {"compile_errors", lines(s.compile_errors)},
         {"runs", runs}});
  }
  o["solutions"] = solutions;
  // Tests whether an index is present, not its value, so solution 0 can be the slowest.
  o["slowest_accepted"] =
      j.slowest_accepted
          ? Json{{"solution", checker::shown_line(j.solutions[*j.slowest_accepted].label)},
                 {"cpu_seconds", seconds(j.solutions[*j.slowest_accepted].slowest)}}
          : Json(nullptr);
  o["proposed_time_limit"] = proposal(j);
  Json warnings = Json::array();
  for (const std::string& w : j.warnings) warnings.push_back(checker::shown_line(w));
  o["warnings"] = warnings;
  Json notes = Json::array();
  // A note without a test is about compiling the solution.
  for (const Note& n : j.notes) {
    notes.push_back({{"solution", checker::shown_line(j.solutions[n.solution].label)},
                     {"test", n.test ? Json(checker::shown_line(j.tests[*n.test].name)) : Json(nullptr)},
                     {"what", n.test ? "standard error" : "compile error"},
                     {"more_tests_with_standard_error", n.more},
                     {"lines", lines(n.lines)}});
  }
  o["notes"] = notes;
  o["all_well"] = j.all_well;
  // Everything in it is shown text already; a byte that is not UTF-8
  // anyway would be replaced, never thrown on.
  return o.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace judge
