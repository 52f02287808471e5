#include "judge/judging.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <csignal>
#include <map>

#include <stdlib.h>

#include "checker/shown_line.h"
#include "judge/checker_report.h"
#include "judge/run.h"

namespace fs = std::filesystem;

namespace judge {

namespace {

constexpr int validator_valid = 42;
constexpr int validator_invalid = 43;

std::string file_text(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// The first line of a tool's message, for quoting it in one of ours.
std::string first_line(const fs::path& p) {
  std::string s = file_text(p);
  return checker::shown_line(s.substr(0, s.find('\n')));
}

// A run of one of the jury's own programs.
RunRequest tool_run(std::vector<std::string> argv, const fs::path& in, const fs::path& out,
                 const fs::path& err) {
  RunRequest request;
  request.argv = std::move(argv);
  request.stdin_path = in.string();
  request.stdout_path = out.string();
  request.stderr_path = err.string();
  request.limits = tool_limits();
  request.trusted = true;
  return request;
}

// A run that passed the CPU time limit by little enough that the
// contention of parallel runs may have done it.
bool near_limit(const RunEnd& end, const Limits& limits) {
  constexpr double near = 1.5;  // times the limit
  bool over = end.how == RunEnd::How::cpu_cap || end.cpu_seconds > limits.cpu_seconds ||
              (end.how == RunEnd::How::signaled && end.code == SIGXCPU);
  return over && end.how != RunEnd::How::wall_cap && end.cpu_seconds <= near * limits.cpu_seconds;
}

}  // namespace

WorkFolder::WorkFolder() {
  std::string tmpl = (fs::temp_directory_path() / "judge.XXXXXX").string();
  if (mkdtemp(tmpl.data())) path_ = tmpl;
}

void WorkFolder::remove() {
  std::error_code ec;
  if (!path_.empty()) fs::remove_all(path_, ec);
  path_.clear();
}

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
    std::optional<Verdict> expected = verdict_of_folder(v.filename().string());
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

// Checks every test with the validator and answers it with kelmo, all in
// the pool; an empty message means every test is fair.
std::string prepare_tests(Pool& pool, std::vector<Test>& tests, const Jury& jury,
                          const WorkFolder& work) {
  std::map<std::size_t, std::size_t> validations, answers;
  for (std::size_t t = 0; t < tests.size(); ++t) {
    tests[t].answer = work / (tests[t].name + ".ans");
    validations[pool.add(tool_run({jury.validator}, tests[t].input, "/dev/null",
                                  work / (tests[t].name + ".validator")))] = t;
    answers[pool.add(tool_run({jury.kelmo}, tests[t].input, tests[t].answer,
                              work / (tests[t].name + ".kelmo")))] = t;
  }
  // A broken test is named before a failing kelmo, and the first in test
  // order, whatever order the runs end in.
  std::map<std::size_t, std::string> invalid, unanswered;
  std::size_t id;
  RunEnd end;
  while (pool.next(id, end)) {
    bool exited = end.how == RunEnd::How::exited;
    if (auto v = validations.find(id); v != validations.end()) {
      const Test& t = tests[v->second];
      if (exited && end.code == validator_invalid) {
        invalid[v->second] = "test " + t.name + " is invalid: " +
                             first_line(work / (t.name + ".validator"));
      } else if (!exited || end.code != validator_valid) {
        invalid[v->second] = "the validator " + jury.validator + " failed on test " + t.name +
                             " (" + describe(end) + ")";
      }
    } else if (auto k = answers.find(id); k != answers.end()) {
      const Test& t = tests[k->second];
      if (!exited || end.code != 0) {
        std::string why = first_line(work / (t.name + ".kelmo"));
        unanswered[k->second] = "kelmo (" + jury.kelmo + ") fails on test " + t.name + " (" +
                                describe(end) + ")" + (why.empty() ? "" : ": " + why);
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
std::string judge_all(Pool& pool, const std::vector<Solution>& solutions,
                      const std::vector<Test>& tests, const Jury& jury,
                      const std::optional<Sandbox>& sandbox, const Limits& limits,
                      const WorkFolder& work,
                      std::vector<std::vector<TestResult>>& results, bool& cannot_print) {
  struct Pending {
    bool checking;
    std::size_t solution, test;
    bool again = false;  // run again alone
  };
  std::map<std::size_t, RunRequest> requests;  // of the runs in progress
  std::map<std::size_t, Pending> pending;
  // Each run's files in the work folder: sS-tT.out, .err, .check.
  auto file = [&](std::size_t s, std::size_t t, const char* what) {
    char name[64];
    std::snprintf(name, sizeof name, "s%zu-t%zu%s", s, t, what);
    return work / name;
  };
  results.assign(solutions.size(), std::vector<TestResult>(tests.size()));
  std::vector<SandboxedCommand> sandboxed;
  for (const Solution& s : solutions) {
    if (sandbox) sandboxed.push_back(sandbox->command(s.argv));
  }
  for (std::size_t s = 0; s < solutions.size(); ++s) {
    for (std::size_t t = 0; t < tests.size(); ++t) {
      RunRequest request;
      request.argv = solutions[s].argv;
      request.stdin_path = tests[t].input.string();
      request.stdout_path = file(s, t, ".out").string();
      request.stderr_path = file(s, t, ".err").string();
      request.limits = solutions[s].limits;
      request.user = unprivileged_user();
      request.own_ipc = true;
      if (sandbox) {
        request.argv = sandboxed[s].argv;
        request.passed_files = sandboxed[s].files;
        request.launcher = true;
        request.own_ipc = false;  // the sandbox has its own
        request.user = sandbox->user();
      }
      std::size_t id = pool.add(request);
      pending[id] = {false, s, t};
      requests[id] = request;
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
      show_progress(done, total);
      return;
    }
    judged[t] = true;
    for (; printed < tests.size() && judged[printed] && !cannot_print; ++printed) {
      cannot_print = !print_test_line(tests[printed].name, results[0][printed]);
    }
  };

  std::size_t id;
  RunEnd end;
  while (!cannot_print && pool.next(id, end)) {
    Pending p = pending[id];
    pending.erase(id);
    RunRequest request = std::move(requests[id]);
    requests.erase(id);
    TestResult& r = results[p.solution][p.test];
    const Test& t = tests[p.test];
    if (!p.checking && !p.again && pool.jobs() > 1 &&
        solutions[p.solution].expected != Verdict::time_limit_exceeded &&
        near_limit(end, solutions[p.solution].limits)) {
      // Parallel runs slow each other down (memory bandwidth, caches): a
      // run that passed the limit by a little is judged on a run alone.
      std::size_t again = pool.add_alone(request);
      pending[again] = {false, p.solution, p.test, true};
      requests[again] = std::move(request);
      continue;
    }
    if (!p.checking) {
      r.end = end;
      if (end.how == RunEnd::How::judge_fault) {
        return "cannot run " + solutions[p.solution].label + " on test " + t.name + ": " +
               end.fault.text();
      }
      if (end.how == RunEnd::How::setup_failed) {
        std::string why = first_line(file(p.solution, p.test, ".err"));
        return "the sandbox failed to run " + solutions[p.solution].label + " on test " +
               t.name + (why.empty() ? "" : ": " + why);
      }
      if (std::optional<TestVerdict> v = verdict_of_run(end, limits)) {
        r.verdict = *v;
        judged_now(p.solution, p.test);
        continue;
      }
      RunRequest check = tool_run(
          {jury.checker, t.input.string(), file(p.solution, p.test, ".out").string(),
           t.answer.string()},
          "/dev/null", file(p.solution, p.test, ".check"), "/dev/null");
      pending[pool.add(check, true)] = {true, p.solution, p.test};
      continue;
    }
    std::string report = file_text(file(p.solution, p.test, ".check"));
    CheckerReport c = read_checker_report(
        report, end.how == RunEnd::How::exited ? end.code : -1);
    if (!c.compared) {
      return "the checker reports an error on test " + t.name + " (" + describe(end) +
             "): " + checker::shown_line(report);
    }
    r.verdict = verdict_of_check(c);
    judged_now(p.solution, p.test);
  }
  return "";
}

}  // namespace judge
