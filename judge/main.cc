// judge: judges solutions on a folder of tests as a contest system would,
// with the task's own programs: validate-input checks every test, kelmo
// makes every answer, checker compares every output. Solutions run held to
// the task's limits, in parallel, in a sandbox where one can be had.
//
//   judge [OPTION...] SOLUTION [ARG...]
//   judge [OPTION...] --solutions DIR
//
// Exit status 0 when every test scored 10 (with --solutions: when every
// solution got its folder's verdict), 1 when not, 2 when nothing could be
// judged fairly.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "judge/cgroup.h"
#include "judge/judging.h"
#include "judge/layout.h"
#include "judge/limits.h"
#include "judge/pool.h"
#include "judge/report.h"
#include "judge/run.h"
#include "judge/sandbox.h"
#include "judge/task_file.h"
#include "judge/verdict.h"

namespace fs = std::filesystem;

namespace {

constexpr int exit_all_accepted = 0;
constexpr int exit_some_failed = 1;
constexpr int exit_unfair = 2;


const char usage[] =
    "usage: judge [--task FILE] [--tests DIR] [--time-limit SECONDS] [--memory-limit MIB]\n"
    "             [--output-limit MIB] [--process-limit N] [-j N] [--sandbox | --no-sandbox]\n"
    "             [--cgroups | --no-cgroups] [--kelmo PATH]\n"
    "             [--checker PATH] [--validator PATH] (SOLUTION [ARG...] | --solutions DIR)\n";

enum class SandboxChoice { when_usable, required, off };

struct Options {
  std::string task_file, tests, solutions_dir;
  std::optional<double> time_limit, memory_limit, output_limit;
  int jobs = 0;
  SandboxChoice sandbox = SandboxChoice::when_usable;
  SandboxChoice cgroups = SandboxChoice::when_usable;
  std::optional<double> process_limit;
  std::string kelmo, checker, validator;
  std::vector<std::string> solution;
};

int fail(const std::string& message) {
  std::fprintf(stderr, "judge: %s\n", message.c_str());
  return exit_unfair;
}

// A positive number of seconds or MiB, at most `most`.
bool positive_number(const std::string& option, const std::string& value, double most,
                     std::optional<double>& out, std::string& error) {
  char* end = nullptr;
  double v = std::strtod(value.c_str(), &end);
  if (end == value.c_str() || *end != '\0' || !(v > 0) || v > most) {
    error = option + " takes a positive number, not '" + value + "'";
    return false;
  }
  out = v;
  return true;
}

bool parse(int argc, char** argv, Options& o, std::string& error) {
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    std::string opt = argv[i];
    if (opt == "--") {
      ++i;
      break;
    }
    if (opt == "--sandbox" || opt == "--no-sandbox") {
      o.sandbox = opt == "--sandbox" ? SandboxChoice::required : SandboxChoice::off;
      continue;
    }
    if (opt == "--cgroups" || opt == "--no-cgroups") {
      o.cgroups = opt == "--cgroups" ? SandboxChoice::required : SandboxChoice::off;
      continue;
    }
    if (i + 1 >= argc) {
      error = opt + " needs a value";
      return false;
    }
    std::string value = argv[++i];
    if (opt == "--task") {
      o.task_file = value;
    } else if (opt == "--tests") {
      o.tests = value;
    } else if (opt == "--solutions") {
      o.solutions_dir = value;
    } else if (opt == "--time-limit") {
      if (!positive_number(opt, value, 3600, o.time_limit, error)) return false;
    } else if (opt == "--memory-limit") {
      if (!positive_number(opt, value, 65536, o.memory_limit, error)) return false;
    } else if (opt == "--output-limit") {
      if (!positive_number(opt, value, 65536, o.output_limit, error)) return false;
    } else if (opt == "--process-limit") {
      if (!positive_number(opt, value, 100000, o.process_limit, error) ||
          *o.process_limit != static_cast<int>(*o.process_limit)) {
        error = opt + " takes a positive whole number, not '" + value + "'";
        return false;
      }
    } else if (opt == "-j" || opt == "--jobs") {
      char* end = nullptr;
      long n = std::strtol(value.c_str(), &end, 10);
      if (end == value.c_str() || *end != '\0' || n < 1 || n > 1024) {
        error = opt + " takes a number of runs from 1 to 1024, not '" + value + "'";
        return false;
      }
      o.jobs = static_cast<int>(n);
    } else if (opt == "--kelmo") {
      o.kelmo = value;
    } else if (opt == "--checker") {
      o.checker = value;
    } else if (opt == "--validator") {
      o.validator = value;
    } else {
      error = "unknown option " + opt;
      return false;
    }
  }
  o.solution.assign(argv + i, argv + argc);
  if (o.solution.empty() == o.solutions_dir.empty()) {
    error = o.solution.empty() ? "no solution given" : "give a SOLUTION or --solutions DIR, not both";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::string error;
  if (!parse(argc, argv, o, error)) {
    std::fprintf(stderr, "judge: %s\n%s", error.c_str(), usage);
    return exit_unfair;
  }
  judge::Layout layout = judge::find_layout();
  if ((o.task_file.empty() || o.tests.empty()) && !fs::is_directory(layout.task)) {
    return fail("the bundled task is missing: there is no folder " + layout.task +
                " (a broken installation?)");
  }
  if (o.task_file.empty()) o.task_file = layout.task + "/task.yaml";
  if (o.tests.empty()) o.tests = layout.task + "/tests";
  if (o.kelmo.empty()) o.kelmo = layout.programs + "/kelmo";
  if (o.checker.empty()) o.checker = layout.programs + "/checker";
  if (o.validator.empty()) o.validator = layout.programs + "/validate-input";

  judge::TaskFile task;
  if (!judge::read_task_file(o.task_file, task, error)) return fail(error);
  judge::Limits limits = judge::solution_limits(o.time_limit.value_or(task.time_limit_seconds),
                                                o.memory_limit.value_or(task.memory_mib),
                                                o.output_limit.value_or(task.output_mib),
                                                static_cast<int>(o.process_limit.value_or(task.processes)));

  std::vector<judge::Test> tests;
  if (!judge::find_tests(o.tests, tests, error)) return fail(error);
  std::vector<judge::Solution> solutions;
  if (o.solutions_dir.empty()) {
    if (!judge::can_start(o.solution[0])) {
      return fail("cannot run the solution " + o.solution[0] + ": not an executable file");
    }
    solutions.push_back({o.solution[0], o.solution, judge::Verdict::accepted, limits});
  } else if (!judge::find_solutions(o.solutions_dir, solutions, error)) {
    return fail(error);
  }
  // A solution that should time out runs under the limit times the safety
  // margin, so that one ending just above the limit is seen.
  for (judge::Solution& s : solutions) {
    s.limits = limits;
    if (!o.solutions_dir.empty() && s.expected == judge::Verdict::time_limit_exceeded) {
      s.limits = judge::solution_limits(limits.cpu_seconds * task.time_safety_margin,
                                        static_cast<double>(limits.memory_bytes) / judge::mib,
                                        static_cast<double>(limits.output_bytes) / judge::mib,
                                        limits.processes);
    }
  }

  // The folder outlives the pool, so that every run has ended before the
  // folder goes.
  judge::WorkFolder work;
  if (!work.ok()) return fail("cannot make a work folder under " + fs::temp_directory_path().string());
  judge::Cgroups cgroups;
  std::string why_no_cgroups;
  if (o.cgroups != SandboxChoice::off && !cgroups.open(why_no_cgroups)) {
    if (o.cgroups == SandboxChoice::required) return fail("--cgroups: " + why_no_cgroups);
    std::fprintf(stderr, "judge: warning: no cgroups: %s\n", why_no_cgroups.c_str());
  }
  judge::Pool pool(o.jobs ? o.jobs : judge::usable_cpus(), cgroups);
  auto stopped = [&]() {
    work.remove();
    cgroups.remove();
    pool.die_by_stop_signal();
  };

  std::optional<judge::Sandbox> sandbox;
  std::string first = "sandbox: none (--no-sandbox)\n";
  if (o.sandbox != SandboxChoice::off) {
    judge::Sandbox candidate{layout.launcher};
    std::string why;
    if (judge::sandbox_usable(candidate, (work / "sandbox-probe").string(), why)) {
      sandbox = candidate;
      first = "sandbox: bubblewrap\n";
    } else if (o.sandbox == SandboxChoice::required) {
      return fail("--sandbox: " + why);
    } else {
      std::fprintf(stderr, "judge: warning: solutions run unsandboxed: %s\n", why.c_str());
      first = "sandbox: none (" + why + ")\n";
    }
  }
  bool cannot_print = !judge::print_text(first + "limits: " + cgroups.holder() + "\n");

  judge::Jury jury{o.validator, o.kelmo, o.checker};
  error = judge::prepare_tests(pool, tests, jury, work);
  if (pool.stop_signal()) stopped();
  if (!error.empty()) return fail(error);

  std::vector<std::vector<judge::TestResult>> results;
  error = judge::judge_all(pool, solutions, tests, jury, sandbox, limits, work, results,
                           cannot_print);
  if (cannot_print) pool.stop(SIGPIPE);
  if (pool.stop_signal()) stopped();
  if (!error.empty()) return fail(error);

  int status;
  if (o.solutions_dir.empty()) {
    int score = 0;
    for (const judge::TestResult& r : results[0]) {
      score += judge::score(r.verdict.verdict);
    }
    int most = judge::full_score * static_cast<int>(tests.size());
    cannot_print = !judge::print_text("score: " + std::to_string(score) + "/" +
                                      std::to_string(most) + "\n");
    status = score == most ? exit_all_accepted : exit_some_failed;
  } else {
    std::vector<std::string> test_names, labels;
    std::vector<judge::Verdict> expected;
    for (const judge::Test& t : tests) test_names.push_back(t.name);
    for (const judge::Solution& s : solutions) {
      labels.push_back(s.label);
      expected.push_back(*s.expected);
    }
    cannot_print = !judge::print_matrix(test_names, labels, results);
    status = judge::print_summary(labels, expected, results, limits.cpu_seconds,
                                  task.time_safety_margin, cannot_print)
                 ? exit_all_accepted
                 : exit_some_failed;
  }
  if (cannot_print) {
    pool.stop(SIGPIPE);
    stopped();
  }
  return status;
}
