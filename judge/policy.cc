/*
 * Settles the limits once, from options and task file, and applies them from the solutions' set-up
 * to the final judgement. set_limits() has to run before judgement(), which reads the time limit
 * back from each solution. The two open functions turn a Choice into one of three outcomes: the
 * part is used, judge goes on without it, or judge fails. report() prints a finished judgement and
 * picks the exit status.
 */
#include "judge/policy.h"

#include <cstdint>
#include <cstdio>

#include "judge/verdict.h"

namespace judge {

// Each limit falls back on its own, so --time-limit alone leaves the task's memory, output and
// process limits in force.
Policy::Policy(Mode mode, const Options& options, const TaskFile& task)
    : mode_(mode), sandbox_(options.sandbox), cgroups_(options.cgroups),
      command_(options.command),
      limits_(solution_limits(options.time_limit.value_or(task.time_limit_seconds),
                              options.memory_limit.value_or(task.memory_mib),
                              options.output_limit.value_or(task.output_mib),
                              options.process_limit.value_or(task.processes))),
      time_safety_margin_(task.time_safety_margin), time_multiplier_(task.time_multiplier) {}

void Policy::set_limits(std::vector<Solution>& solutions) const {
  for (Solution& s : solutions) {
    s.limits = limits_;
    // With a limit of 2 s and a margin of 1.5, such a solution gets 3 s. solution_limits() takes
    // MiB, so the stored bytes are divided back first. limits_ itself stays as it is, being what
    // verdicts are given against.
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

// Bytes as MiB, as a limit is given: "256", "0.5".
std::string in_mib(std::uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(bytes) / mib);
  return text;
}

}  // namespace

Error Policy::open_cgroups(Cgroups& cgroups) const {
  if (cgroups_ == Choice::off) return {};
  Error why = cgroups.open(command_);
  if (why && cgroups_ == Choice::required) return why.under("--cgroups");
  // Reached even when opening failed, since that failure is not returned unless cgroups are
  // required.
  for (const Cgroups::Left& left : cgroups.left_by_others()) {
    std::string id = std::to_string(left.judge);
    warn(Error("judge " + id + " is gone, but its cgroups " + left.folder +
               " still hold processes: judge --clean-up " + id + " ends them"));
  }
  return {};
}

Error Policy::open_sandbox(const std::string& launcher, const std::vector<std::string>& jury,
                           const SyscallFilter& filter, std::optional<Sandbox>& sandbox,
                           std::string& words) const {
  // Set before the first return, so that the caller has words to print when the sandbox is off.
  words = "none (--no-sandbox)";
  if (sandbox_ == Choice::off) return {};
  if (!bubblewrap_installed()) {
    Error why("bwrap is not installed (Debian package bubblewrap)");
    if (sandbox_ == Choice::required) return why.under("--sandbox");
    warn(why.under("solutions run unsandboxed"));
    words = "none (" + why.message() + ")";
    return {};
  }
  // Built apart and moved into `sandbox` after the last check, so a failure leaves the caller's
  // optional unset.
  Sandbox candidate(launcher, jury, filter);
  if (Error why = candidate.open()) {
    if (sandbox_ == Choice::required) return why.under("--sandbox");
    return Error("the sandbox cannot run here: " + why.message() +
                 " (--no-sandbox runs solutions without it)");
  }
  // Compares the task's common limit, which set_limits() gives to every solution, so one check
  // covers them all.
  if (limits_.memory_bytes < smallest_sandboxed_memory) {
    return Error("a memory limit of " + in_mib(limits_.memory_bytes) +
                 " MiB is too small for the sandbox, whose own processes take part of it: the "
                 "smallest that works is " + in_mib(smallest_sandboxed_memory) + " MiB");
  }
  sandbox = std::move(candidate);
  words = "bubblewrap";
  return {};
}

Judgement Policy::judgement(const std::vector<Test>& tests, const std::vector<Solution>& solutions,
                            std::vector<std::vector<TestResult>> results,
                            const std::string& sandbox, const std::string& holder) const {
  Judgement j;
  j.sandbox = sandbox;
  j.holder = holder;
  j.limits = limits_;
  j.time_safety_margin = time_safety_margin_;
  j.time_multiplier = time_multiplier_;
  j.folders = mode_ == Mode::matrix;
  for (const Test& t : tests) j.tests.push_back({t.name, !t.answer_file.empty()});
  for (std::size_t s = 0; s < solutions.size(); ++s) {
    JudgedSolution judged;
    judged.label = solutions[s].label;
    if (j.folders) judged.expected = solutions[s].expected;
    judged.time_limit = solutions[s].limits.cpu_seconds;
    judged.compile_errors = solutions[s].compile_errors;
    // Takes results[s] by position: `results` must hold one entry per solution, in the same order.
    judged.runs = std::move(results[s]);
    // Every extended limit comes from the same product in set_limits(), so it does not matter
    // which solution sets this last.
    if (judged.time_limit > limits_.cpu_seconds) j.longer_limit = judged.time_limit;
    j.solutions.push_back(std::move(judged));
  }
  // Comes last because it works on the judgement with its tests, limits and solutions filled in.
  summarize(j);
  return j;
}

int Policy::report(const Judgement& judgement, bool& cannot_print) const {
  if (mode_ == Mode::one_solution) {
    cannot_print = !print_solution_summary(judgement);
  } else {
    // A matrix that cannot be printed skips the summary. The status returned below does not
    // reflect a printing failure, so the caller has to look at `cannot_print` as well.
    cannot_print = !print_matrix(judgement) || !print_summary(judgement);
  }
  return judgement.all_well ? exit_all_accepted : exit_some_failed;
}

}  // namespace judge
