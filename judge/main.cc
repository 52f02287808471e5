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
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "checker/shown_line.h"
#include "judge/checker_report.h"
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

constexpr int validator_valid = 42;
constexpr int validator_invalid = 43;
constexpr int full_score = 10;

const char usage[] =
    "usage: judge [--task FILE] [--tests DIR] [--time-limit SECONDS] [--memory-limit MIB]\n"
    "             [--output-limit MIB] [-j N] [--sandbox | --no-sandbox] [--kelmo PATH]\n"
    "             [--checker PATH] [--validator PATH] (SOLUTION [ARG...] | --solutions DIR)\n";

enum class SandboxChoice { when_usable, required, off };

struct Options {
  std::string task_file, tests, solutions_dir;
  std::optional<double> time_limit, memory_limit, output_limit;
  int jobs = 0;
  SandboxChoice sandbox = SandboxChoice::when_usable;
  std::string kelmo, checker, validator;
  std::vector<std::string> solution;
};

struct Solution {
  std::string label;
  std::vector<std::string> argv;
  std::optional<judge::Verdict> expected;  // the verdict its folder names
  judge::Limits limits;                    // what it runs under
};

struct Test {
  std::string name;
  fs::path input, answer;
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

std::string file_text(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// The first line of a tool's message, for quoting it in one of ours.
std::string first_line(const fs::path& p) {
  std::string s = file_text(p);
  return checker::shown_line(s.substr(0, s.find('\n')));
}

// A folder of judge's own for the answers and outputs, removed at the end.
class WorkFolder {
 public:
  WorkFolder() {
    std::string tmpl = (fs::temp_directory_path() / "judge.XXXXXX").string();
    if (mkdtemp(tmpl.data())) path_ = tmpl;
  }
  ~WorkFolder() { remove(); }
  void remove() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
    path_.clear();
  }
  bool ok() const { return !path_.empty(); }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

bool find_tests(const std::string& folder, std::vector<Test>& tests, std::string& error) {
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
    if (e.path().extension() == ".in" && e.is_regular_file()) {
      tests.push_back({e.path().stem().string(), e.path(), {}});
    }
  }
  if (ec) {
    error = "cannot read the test folder " + folder + ": " + ec.message();
  } else if (tests.empty()) {
    error = "no NAME.in tests in " + folder;
  }
  std::sort(tests.begin(), tests.end(), [](const Test& a, const Test& b) { return a.name < b.name; });
  return error.empty();
}

// DIR/VERDICT/NAME, every VERDICT a verdict's folder name.
bool find_solutions(const std::string& folder, std::vector<Solution>& solutions,
                    std::string& error) {
  std::error_code ec;
  std::vector<fs::path> verdicts;
  for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
    if (e.is_directory()) verdicts.push_back(e.path());
  }
  if (ec) {
    error = "cannot read the solution folder " + folder + ": " + ec.message();
    return false;
  }
  std::sort(verdicts.begin(), verdicts.end());
  for (const fs::path& v : verdicts) {
    std::optional<judge::Verdict> expected = judge::verdict_of_folder(v.filename().string());
    if (!expected) {
      error = "the solution folder " + v.string() + " names no known verdict";
      return false;
    }
    std::vector<fs::path> names;
    for (const fs::directory_entry& e : fs::directory_iterator(v, ec)) {
      if (e.is_regular_file()) names.push_back(e.path());
    }
    if (names.empty()) {
      error = "the solution folder " + v.string() + " is empty";
      return false;
    }
    std::sort(names.begin(), names.end());
    for (const fs::path& n : names) {
      solutions.push_back({v.filename().string() + "/" + n.filename().string(),
                           {fs::absolute(n).string()}, expected, {}});
    }
  }
  if (solutions.empty()) error = "no VERDICT/NAME solutions in " + folder;
  return error.empty();
}

// A run of one of the jury's own programs.
judge::RunSpec tool_run(std::vector<std::string> argv, const fs::path& in, const fs::path& out,
                        const fs::path& err) {
  judge::RunSpec spec;
  spec.argv = std::move(argv);
  spec.stdin_path = in.string();
  spec.stdout_path = out.string();
  spec.stderr_path = err.string();
  spec.limits = judge::tool_limits();
  spec.kept = false;  // trusted: no keeper needed
  return spec;
}

// Checks every test with the validator and answers it with kelmo, all in
// the pool; an empty message means every test is fair.
std::string prepare_tests(judge::Pool& pool, std::vector<Test>& tests, const Options& o,
                          const WorkFolder& work) {
  std::map<std::size_t, std::size_t> validations, answers;
  for (std::size_t t = 0; t < tests.size(); ++t) {
    tests[t].answer = work / (tests[t].name + ".ans");
    validations[pool.add(tool_run({o.validator}, tests[t].input, "/dev/null",
                                  work / (tests[t].name + ".validator")))] = t;
    answers[pool.add(tool_run({o.kelmo}, tests[t].input, tests[t].answer,
                              work / (tests[t].name + ".kelmo")))] = t;
  }
  // A broken test is named before a failing kelmo, and the first in test
  // order, whatever order the runs end in.
  std::map<std::size_t, std::string> invalid, unanswered;
  std::size_t id;
  judge::RunEnd end;
  while (pool.next(id, end)) {
    bool exited = end.how == judge::RunEnd::How::exited;
    if (auto v = validations.find(id); v != validations.end()) {
      const Test& t = tests[v->second];
      if (exited && end.code == validator_invalid) {
        invalid[v->second] = "test " + t.name + " is invalid: " +
                             first_line(work / (t.name + ".validator"));
      } else if (!exited || end.code != validator_valid) {
        invalid[v->second] = "the validator " + o.validator + " failed on test " + t.name +
                             " (" + judge::describe(end) + ")";
      }
    } else if (auto k = answers.find(id); k != answers.end()) {
      const Test& t = tests[k->second];
      if (!exited || end.code != 0) {
        std::string why = first_line(work / (t.name + ".kelmo"));
        unanswered[k->second] = "kelmo (" + o.kelmo + ") fails on test " + t.name + " (" +
                                judge::describe(end) + ")" + (why.empty() ? "" : ": " + why);
      }
    }
  }
  if (!invalid.empty()) return invalid.begin()->second;
  if (!unanswered.empty()) return unanswered.begin()->second;
  return "";
}

// Every solution on every test, all in one pool; one line per test as soon
// as it and every test before it are judged when there is one solution, a
// progress line otherwise. An empty message means all was judged fairly.
std::string judge_all(judge::Pool& pool, const std::vector<Solution>& solutions,
                      const std::vector<Test>& tests, const Options& o,
                      const std::optional<judge::Sandbox>& sandbox, const judge::Limits& limits,
                      const WorkFolder& work,
                      std::vector<std::vector<judge::TestResult>>& results, bool& cannot_print) {
  struct Pending {
    bool checking;
    std::size_t solution, test;
  };
  std::map<std::size_t, Pending> pending;
  auto file = [&](std::size_t s, std::size_t t, const char* what) {
    return work / ("s" + std::to_string(s) + "-t" + std::to_string(t) + what);
  };
  results.assign(solutions.size(), std::vector<judge::TestResult>(tests.size()));
  std::vector<judge::SandboxedCommand> sandboxed;
  for (const Solution& s : solutions) {
    if (sandbox) sandboxed.push_back(sandbox->command(s.argv));
  }
  for (std::size_t s = 0; s < solutions.size(); ++s) {
    for (std::size_t t = 0; t < tests.size(); ++t) {
      judge::RunSpec spec;
      spec.argv = solutions[s].argv;
      spec.stdin_path = tests[t].input.string();
      spec.stdout_path = file(s, t, ".out").string();
      spec.limits = solutions[s].limits;
      if (sandbox) {
        spec.argv = sandboxed[s].argv;
        spec.passed_files = sandboxed[s].files;
        spec.stderr_path = file(s, t, ".err").string();
        spec.launcher = true;
        spec.user = sandbox->user();
      }
      pending[pool.add(spec)] = {false, s, t};
    }
  }

  bool one_solution = solutions.size() == 1;
  std::size_t total = solutions.size() * tests.size(), done = 0, printed = 0;
  std::vector<bool> judged(tests.size());
  auto judged_now = [&](std::size_t s, std::size_t t) {
    std::error_code ec;
    for (const char* what : {".out", ".err", ".check"}) fs::remove(file(s, t, what), ec);
    ++done;
    if (!one_solution) {
      judge::show_progress(done, total);
      return;
    }
    judged[t] = true;
    for (; printed < tests.size() && judged[printed] && !cannot_print; ++printed) {
      const judge::TestResult& r = results[0][printed];
      bool accepted = r.verdict.verdict == judge::Verdict::accepted;
      cannot_print = !judge::print_test_line(tests[printed].name, r, accepted ? full_score : 0);
    }
  };

  std::size_t id;
  judge::RunEnd end;
  while (!cannot_print && pool.next(id, end)) {
    Pending p = pending[id];
    pending.erase(id);
    judge::TestResult& r = results[p.solution][p.test];
    const Test& t = tests[p.test];
    if (!p.checking) {
      r.end = end;
      if (end.how == judge::RunEnd::How::setup_failed) {
        std::string why = first_line(file(p.solution, p.test, ".err"));
        return "the sandbox failed to run " + solutions[p.solution].label + " on test " +
               t.name + (why.empty() ? "" : ": " + why);
      }
      if (std::optional<judge::TestVerdict> v = judge::verdict_of_run(end, limits)) {
        r.verdict = *v;
        judged_now(p.solution, p.test);
        continue;
      }
      judge::RunSpec check = tool_run(
          {o.checker, t.input.string(), file(p.solution, p.test, ".out").string(),
           t.answer.string()},
          "/dev/null", file(p.solution, p.test, ".check"), "/dev/null");
      pending[pool.add(check, true)] = {true, p.solution, p.test};
      continue;
    }
    std::string report = file_text(file(p.solution, p.test, ".check"));
    judge::CheckerReport c = judge::read_checker_report(
        report, end.how == judge::RunEnd::How::exited ? end.code : -1);
    if (!c.compared) {
      return "the checker reports an error on test " + t.name + " (" + judge::describe(end) +
             "): " + checker::shown_line(report);
    }
    r.verdict = judge::verdict_of_check(c);
    judged_now(p.solution, p.test);
  }
  return "";
}

std::string seconds(double s) {
  char b[32];
  std::snprintf(b, sizeof b, "%.2f s", s);
  return b;
}

// One line per solution, the time limit against the slowest runs, and the
// warnings the package verifiers give. Returns whether every solution got
// the verdict its folder names.
bool print_summary(const std::vector<Solution>& solutions, const std::vector<Test>& tests,
                   const std::vector<std::vector<judge::TestResult>>& results,
                   const judge::TaskFile& task, const judge::Limits& limits, bool& cannot_print) {
  bool all_as_expected = true;
  double slowest_accepted = -1;
  std::string slowest_accepted_label;
  std::string text;
  for (std::size_t s = 0; s < solutions.size(); ++s) {
    std::vector<judge::TestVerdict> verdicts;
    int score = 0;
    double slowest = 0;
    for (const judge::TestResult& r : results[s]) {
      verdicts.push_back(r.verdict);
      if (r.verdict.verdict == judge::Verdict::accepted) score += full_score;
      slowest = std::max(slowest, r.end.cpu_seconds);
    }
    judge::Verdict got = judge::submission_verdict(verdicts);
    bool as_expected = got == *solutions[s].expected;
    all_as_expected = all_as_expected && as_expected;
    char line[512];
    std::snprintf(line, sizeof line, "%-36s %4d/%-4zu %-22s %-10s slowest %s\n",
                  solutions[s].label.c_str(), score, full_score * tests.size(),
                  judge::words(got), as_expected ? "as expected" : "MISMATCH",
                  seconds(slowest).c_str());
    text += line;
    if (!as_expected) {
      text += "  its folder says " + std::string(judge::words(*solutions[s].expected)) + "\n";
    }
    if (*solutions[s].expected == judge::Verdict::accepted && got == judge::Verdict::accepted &&
        slowest > slowest_accepted) {
      slowest_accepted = slowest;
      slowest_accepted_label = solutions[s].label;
    }
    if (*solutions[s].expected == judge::Verdict::time_limit_exceeded &&
        slowest <= limits.cpu_seconds * task.time_safety_margin) {
      bool capped = false;
      for (const judge::TestResult& r : results[s]) {
        capped = capped || r.end.how == judge::RunEnd::How::wall_cap;
      }
      if (!capped) {
        text += "warning: " + solutions[s].label + " ends within the time limit times the " +
                "safety margin (" + seconds(limits.cpu_seconds * task.time_safety_margin) +
                "): its slowest run takes " + seconds(slowest) + "\n";
      }
    }
  }
  if (slowest_accepted >= 0) {
    text += "time limit " + seconds(limits.cpu_seconds) + ": slowest accepted run " +
            seconds(slowest_accepted) + " (" + slowest_accepted_label + ")\n";
    if (slowest_accepted * task.time_safety_margin > limits.cpu_seconds) {
      text += "warning: the time limit leaves less than the safety margin (" +
              std::to_string(task.time_safety_margin) + "x) above the slowest accepted run\n";
    }
  }
  cannot_print = cannot_print || !judge::print_text(text);
  return all_as_expected;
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
                                                o.output_limit.value_or(task.output_mib));

  std::vector<Test> tests;
  if (!find_tests(o.tests, tests, error)) return fail(error);
  std::vector<Solution> solutions;
  if (o.solutions_dir.empty()) {
    if (!judge::can_start(o.solution[0])) {
      return fail("cannot run the solution " + o.solution[0] + ": not an executable file");
    }
    solutions.push_back({o.solution[0], o.solution, judge::Verdict::accepted, limits});
  } else if (!find_solutions(o.solutions_dir, solutions, error)) {
    return fail(error);
  }
  // A solution that should time out runs under the limit times the safety
  // margin, so that one ending just above the limit is seen.
  for (Solution& s : solutions) {
    s.limits = limits;
    if (!o.solutions_dir.empty() && s.expected == judge::Verdict::time_limit_exceeded) {
      s.limits = judge::solution_limits(limits.cpu_seconds * task.time_safety_margin,
                                        static_cast<double>(limits.memory_bytes) / judge::mib,
                                        static_cast<double>(limits.output_bytes) / judge::mib);
    }
  }

  // The folder outlives the pool, so that every run has ended before the
  // folder goes.
  WorkFolder work;
  if (!work.ok()) return fail("cannot make a work folder under " + fs::temp_directory_path().string());
  judge::Pool pool(o.jobs ? o.jobs : judge::usable_cpus());
  auto stopped = [&]() {
    work.remove();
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
  if (pool.stop_signal()) stopped();
  bool cannot_print = !judge::print_text(first);

  error = prepare_tests(pool, tests, o, work);
  if (pool.stop_signal()) stopped();
  if (!error.empty()) return fail(error);

  std::vector<std::vector<judge::TestResult>> results;
  error = judge_all(pool, solutions, tests, o, sandbox, limits, work, results, cannot_print);
  if (cannot_print) pool.stop(SIGPIPE);
  if (pool.stop_signal()) stopped();
  if (!error.empty()) return fail(error);

  int status;
  if (o.solutions_dir.empty()) {
    int score = 0;
    for (const judge::TestResult& r : results[0]) {
      if (r.verdict.verdict == judge::Verdict::accepted) score += full_score;
    }
    int most = full_score * static_cast<int>(tests.size());
    cannot_print = !judge::print_text("score: " + std::to_string(score) + "/" +
                                      std::to_string(most) + "\n");
    status = score == most ? exit_all_accepted : exit_some_failed;
  } else {
    std::vector<std::string> test_names, labels;
    for (const Test& t : tests) test_names.push_back(t.name);
    for (const Solution& s : solutions) labels.push_back(s.label);
    cannot_print = !judge::print_matrix(test_names, labels, results);
    status = print_summary(solutions, tests, results, task, limits, cannot_print)
                 ? exit_all_accepted
                 : exit_some_failed;
  }
  if (cannot_print) {
    pool.stop(SIGPIPE);
    stopped();
  }
  return status;
}
