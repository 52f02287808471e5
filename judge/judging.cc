#include "judge/judging.h"

#include <algorithm>
#include <csignal>
#include <map>

#include "checker/shown_line.h"
#include "judge/checker_report.h"
#include "judge/run/run.h"
#include "judge/shown_output.h"

namespace fs = std::filesystem;

namespace judge {

namespace {

std::string shown(const std::string& s) { return checker::shown_line(s); }

// A run that passed the CPU time limit by little enough that the
// contention of parallel runs may have done it.
bool near_limit(const RunEnd& end, const Limits& limits) {
  constexpr double near = 1.5;  // times the limit
  bool over = end.how == RunEnd::How::cpu_cap || end.cpu_seconds > limits.cpu_seconds ||
              (end.how == RunEnd::How::signaled && end.code == SIGXCPU);
  return over && end.how != RunEnd::How::wall_cap && end.cpu_seconds <= near * limits.cpu_seconds;
}

}  // namespace

std::string judge_all(Pool& pool, Mode mode, const std::vector<Solution>& solutions,
                      const std::vector<Test>& tests, const Jury& jury,
                      const std::optional<Sandbox>& sandbox, const Limits& limits,
                      const WorkFolder& work, const std::string& keep,
                      std::vector<std::vector<TestResult>>& results, bool& cannot_print) {
  struct Pending {
    bool checking;
    std::size_t solution, test;
    bool again = false;  // run again alone
  };
  std::map<std::size_t, RunRequest> requests;  // of the runs in progress
  std::map<std::size_t, Pending> pending;
  auto file = [&](std::size_t s, std::size_t t, const char* what) {
    return work.run_file(s, t, what);
  };
  results.assign(solutions.size(), std::vector<TestResult>(tests.size()));
  std::vector<SandboxedCommand> sandboxed(solutions.size());
  for (std::size_t s = 0; s < solutions.size(); ++s) {
    if (!sandbox || !solutions[s].compile_errors.empty()) continue;
    std::string why;
    if (!sandbox->command(solutions[s].argv, sandboxed[s], why)) return why;
  }
  for (std::size_t s = 0; s < solutions.size(); ++s) {
    if (!solutions[s].compile_errors.empty()) continue;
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

  std::size_t total = solutions.size() * tests.size(), done = 0, printed = 0;
  std::vector<bool> judged(tests.size());
  auto judged_now = [&](std::size_t s, std::size_t t) {
    TestResult& r = results[s][t];
    if (r.verdict.verdict != Verdict::accepted && r.verdict.verdict != Verdict::compile_error) {
      r.error_tail = error_tail(file(s, t, ".err"));
    }
    std::error_code ec;
    if (!keep.empty() && r.verdict.verdict != Verdict::compile_error) {
      std::string label = solutions[s].label;
      std::replace(label.begin(), label.end(), '/', '-');
      fs::path folder = fs::path(keep) / label;
      fs::create_directories(folder, ec);
      for (const char* what : {".out", ".err"}) {
        fs::copy_file(file(s, t, what), folder / (tests[t].name + what),
                      fs::copy_options::overwrite_existing, ec);
      }
    }
    for (const char* what : {".out", ".err", ".check"}) fs::remove(file(s, t, what), ec);
    ++done;
    if (mode == Mode::matrix) {
      show_progress(done, total);
      return;
    }
    judged[t] = true;
    for (; printed < tests.size() && judged[printed] && !cannot_print; ++printed) {
      cannot_print = !print_test_line(tests[printed].name, results[0][printed]);
    }
  };
  for (std::size_t s = 0; s < solutions.size(); ++s) {
    if (solutions[s].compile_errors.empty()) continue;
    for (std::size_t t = 0; t < tests.size(); ++t) {
      results[s][t].verdict.verdict = Verdict::compile_error;
      judged_now(s, t);
    }
  }

  std::size_t id;
  RunEnd end;
  while (!cannot_print && pool.next(id, end)) {
    if (std::string full = work.full(); !full.empty()) return full;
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
        return "the sandbox failed to run " + shown(solutions[p.solution].label) + " on test " +
               shown(t.name) + (why.empty() ? "" : ": " + why);
      }
      if (std::optional<TestVerdict> v = verdict_of_run(end, limits)) {
        r.verdict = *v;
        judged_now(p.solution, p.test);
        continue;
      }
      RunRequest check = trusted_run(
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
      return "the checker reports an error on test " + shown(t.name) + " (" + describe(end) +
             "): " + checker::shown_line(report);
    }
    r.verdict = verdict_of_check(c);
    judged_now(p.solution, p.test);
  }
  return "";
}

}  // namespace judge
