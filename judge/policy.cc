#include "judge/policy.h"

#include <cstdio>

#include "judge/verdict.h"

namespace judge {

Policy::Policy(Mode mode, const Options& options, const TaskFile& task)
    : mode_(mode), sandbox_(options.sandbox), cgroups_(options.cgroups),
      command_(options.command),
      limits_(solution_limits(options.time_limit.value_or(task.time_limit_seconds),
                              options.memory_limit.value_or(task.memory_mib),
                              options.output_limit.value_or(task.output_mib),
                              options.process_limit.value_or(task.processes))),
      time_safety_margin_(task.time_safety_margin) {}

void Policy::set_limits(std::vector<Solution>& solutions) const {
  for (Solution& s : solutions) {
    s.limits = limits_;
    if (mode_ == Mode::matrix && s.expected == Verdict::time_limit_exceeded) {
      s.limits = solution_limits(limits_.cpu_seconds * time_safety_margin_,
                                 static_cast<double>(limits_.memory_bytes) / mib,
                                 static_cast<double>(limits_.output_bytes) / mib,
                                 limits_.processes);
    }
  }
}

namespace {

void warn(const Error& e) { std::fprintf(stderr, "judge: warning: %s\n", e.message().c_str()); }

}  // namespace

Error Policy::open_cgroups(Cgroups& cgroups) const {
  if (cgroups_ == Choice::off) return {};
  Error why = cgroups.open(command_);
  if (why && cgroups_ == Choice::required) return why.under("--cgroups");
  for (const Cgroups::Left& left : cgroups.left_by_others()) {
    std::string id = std::to_string(left.judge);
    warn(Error("judge " + id + " is gone, but its cgroups " + left.folder +
               " still hold processes: judge --clean-up " + id + " ends them"));
  }
  return {};
}

Error Policy::open_sandbox(const std::string& launcher, const std::vector<std::string>& jury,
                                 const std::string& probe, std::optional<Sandbox>& sandbox,
                                 std::string& line) const {
  line = "sandbox: none (--no-sandbox)\n";
  if (sandbox_ == Choice::off) return {};
  Sandbox candidate(launcher, jury);
  Error why = candidate.open(probe);
  if (!why) {
    sandbox = std::move(candidate);
    line = "sandbox: bubblewrap\n";
    return {};
  }
  if (sandbox_ == Choice::required) return why.under("--sandbox");
  warn(why.under("solutions run unsandboxed"));
  line = "sandbox: none (" + why.message() + ")\n";
  return {};
}

int Policy::report(const std::vector<Test>& tests, const std::vector<Solution>& solutions,
                   const std::vector<std::vector<TestResult>>& results, bool& cannot_print) const {
  if (mode_ == Mode::one_solution) {
    int score = 0;
    for (const TestResult& r : results[0]) score += judge::score(r.verdict.verdict);
    int most = full_score * static_cast<int>(tests.size());
    cannot_print = !print_text("score: " + std::to_string(score) + "/" + std::to_string(most) +
                               "\n");
    return score == most ? exit_all_accepted : exit_some_failed;
  }
  std::vector<std::string> test_names, labels;
  std::vector<Verdict> expected;
  std::vector<std::vector<std::string>> compile_errors;
  double longer_limit = 0;
  for (const Test& t : tests) test_names.push_back(t.name);
  for (const Solution& s : solutions) {
    labels.push_back(s.label);
    expected.push_back(*s.expected);
    compile_errors.push_back(s.compile_errors);
    if (s.expected == Verdict::time_limit_exceeded) longer_limit = s.limits.cpu_seconds;
  }
  cannot_print = !print_matrix(test_names, labels, results, compile_errors, limits_.cpu_seconds,
                               longer_limit);
  return print_summary(labels, expected, results, limits_.cpu_seconds, time_safety_margin_,
                       cannot_print)
             ? exit_all_accepted
             : exit_some_failed;
}

}  // namespace judge
