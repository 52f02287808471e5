#include "judge/judging.h"

#include <algorithm>
#include <cerrno>
#include <map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "checker/shown_line.h"
#include "judge/checker_report.h"
#include "judge/run/run.h"
#include "judge/shown_output.h"

namespace fs = std::filesystem;

namespace judge {

namespace {

std::string shown(const std::string& s) { return checker::shown_line(s); }

// Solution `solution`'s run on no test yet, contained as each of its runs
// is, in a kept box of its own where boxes are kept.
Error contained_run(const Solution& solution, const Containment& containment, RunRequest& out) {
  if (Error e = containment.request(solution.argv, solution.own_files, solution.places,
                                    run_box(containment.keep_boxes), solution.limits, out)) {
    return e;
  }
  if (containment.keep_boxes) {
    std::string owner = solution.own_files.string();
    for (const std::string& word : solution.argv) owner += '\n' + word;
    out.kept_box = owner;
  }
  return {};
}

// The order in which the solutions' runs are queued: those expected to run
// longest first. A solution whose folder says it times out runs each test
// to its limit, and queued last its runs would end the matrix alone.
std::vector<std::size_t> run_order(const std::vector<Solution>& solutions) {
  std::vector<std::size_t> order(solutions.size());
  for (std::size_t s = 0; s < order.size(); ++s) order[s] = s;
  std::stable_partition(order.begin(), order.end(), [&](std::size_t s) {
    return solutions[s].expected == Verdict::time_limit_exceeded;
  });
  return order;
}

// A run in the pool: a solution's run on a test, that run again alone, or
// the checker's run on its output.
struct Job {
  enum class Kind { run, run_alone, check };
  Kind kind;
  std::size_t solution, test;
  RunRequest request;  // a solution's run, for running it again alone
};

// Every solution on every test: each run's end leads to its verdict, to
// its run again alone, or to the check of its output, and each verdict is
// shown once made.
class Judging {
 public:
  Judging(Pool& pool, Mode mode, const std::vector<Solution>& solutions,
          const std::vector<Test>& tests, const Jury& jury, const Containment& containment,
          const Limits& limits, const WorkFolder& work, const std::string& keep,
          std::vector<std::vector<TestResult>>& results, bool& cannot_print)
      : pool_(pool), mode_(mode), solutions_(solutions), tests_(tests), jury_(jury),
        containment_(containment), limits_(limits), work_(work), keep_(keep), results_(results),
        cannot_print_(cannot_print), contained_(solutions.size()), shown_(tests.size()) {
    results_.assign(solutions.size(), std::vector<TestResult>(tests.size()));
  }

  // Each compiled solution's run, contained, with its own files.
  Error contain() {
    for (std::size_t s = 0; s < solutions_.size(); ++s) {
      if (!compiled(s)) continue;
      if (Error e = contained_run(solutions_[s], containment_, contained_[s])) return e;
    }
    return {};
  }

  // Every compiled solution's run on every test, in the pool, one solution
  // after another (so that its runs reuse its boxes), in run_order.
  void queue_runs() {
    for (std::size_t s : run_order(solutions_)) {
      if (!compiled(s)) continue;
      for (std::size_t t = 0; t < tests_.size(); ++t) {
        RunRequest request = solution_run(s, t);
        std::size_t id = pool_.add(request);
        jobs_[id] = {Job::Kind::run, s, t, std::move(request)};
      }
    }
  }

  // A solution that did not compile: a compile error on every test.
  Error judge_compile_errors() {
    for (std::size_t s = 0; s < solutions_.size(); ++s) {
      if (compiled(s)) continue;
      for (std::size_t t = 0; t < tests_.size(); ++t) {
        results_[s][t].verdict.verdict = Verdict::compile_error;
        if (Error e = judged(s, t)) return e;
      }
    }
    return {};
  }

  // What the end of the pool's run `id` leads to; a failure when it cannot
  // be judged fairly.
  Error ended(std::size_t id, const RunEnd& end) {
    auto j = jobs_.find(id);
    Job job = std::move(j->second);
    jobs_.erase(j);
    if (job.kind == Job::Kind::check) return check_ended(job, end);
    if (job.kind == Job::Kind::run && worth_a_run_alone(job, end)) {
      // Parallel runs slow each other down (memory bandwidth, caches): a
      // run that passed the limit by a little is judged on a run alone.
      job.kind = Job::Kind::run_alone;
      std::size_t again = pool_.add_alone(job.request);
      jobs_[again] = std::move(job);
      return {};
    }
    return run_ended(job, end);
  }

 private:
  bool compiled(std::size_t s) const { return solutions_[s].compile_errors.empty(); }

  fs::path file(std::size_t s, std::size_t t, const char* what) const {
    return work_.run_file(s, t, what);
  }

  // Solution `s` on test `t`, contained as every run of it is; the pool
  // gives it its job slot's user.
  RunRequest solution_run(std::size_t s, std::size_t t) const {
    RunRequest request = contained_[s];
    request.stdin_path = tests_[t].input.string();
    request.stdout_path = file(s, t, ".out").string();
    request.stderr_path = file(s, t, ".err").string();
    return request;
  }

  bool worth_a_run_alone(const Job& job, const RunEnd& end) const {
    const Solution& solution = solutions_[job.solution];
    return pool_.jobs() > 1 && solution.expected != Verdict::time_limit_exceeded &&
           just_over_the_time_limit(end, solution.limits);
  }

  // A solution's run has ended: a judging error, its verdict, or its
  // output goes to the checker.
  Error run_ended(const Job& job, const RunEnd& end) {
    const Test& t = tests_[job.test];
    const std::string& label = solutions_[job.solution].label;
    TestResult& r = results_[job.solution][job.test];
    r.end = end;
    if (end.how == RunEnd::How::judge_fault) {
      return Error("cannot run " + label + " on test " + t.name, end.fault);
    }
    if (end.how == RunEnd::How::setup_failed) {
      std::string why = first_line(file(job.solution, job.test, ".err"));
      return sandbox_failed("run " + shown(label) + " on test " + shown(t.name), why);
    }
    if (std::optional<TestVerdict> v = verdict_of_run(end, limits_)) {
      r.verdict = *v;
      return judged(job.solution, job.test);
    }
    RunRequest check = trusted_run(
        {jury_.checker, t.input.string(), file(job.solution, job.test, ".out").string(),
         t.answer.string()},
        "/dev/null", file(job.solution, job.test, ".check"), "/dev/null");
    std::size_t id = pool_.add(check, true);
    jobs_[id] = {Job::Kind::check, job.solution, job.test, {}};
    return {};
  }

  // The checker has judged a run's output: its verdict, or a judging error.
  Error check_ended(const Job& job, const RunEnd& end) {
    std::string report = file_text(file(job.solution, job.test, ".check"));
    CheckerReport c = read_checker_report(report, end.how == RunEnd::How::exited ? end.code : -1);
    if (!c.compared) {
      return Error("the checker reports an error on test " + shown(tests_[job.test].name) +
                   " (" + describe(end) + "): " + shown(report));
    }
    TestResult& r = results_[job.solution][job.test];
    r.verdict = verdict_of_check(c);
    r.checker_words = report_lines(report);
    return judged(job.solution, job.test);
  }

  // Solution `s` has its verdict on test `t`: its standard error's last
  // lines kept when it failed, its files kept or removed, the verdict shown.
  Error judged(std::size_t s, std::size_t t) {
    TestResult& r = results_[s][t];
    if (r.verdict.verdict != Verdict::accepted && r.verdict.verdict != Verdict::compile_error) {
      r.error_tail = error_tail(file(s, t, ".err"));
    }
    if (!keep_.empty() && r.verdict.verdict != Verdict::compile_error) {
      if (Error e = keep_files(s, t)) return e;
    }
    // What cannot be removed now goes with the work folder.
    std::error_code ec;
    for (const char* what : {".out", ".err", ".check"}) fs::remove(file(s, t, what), ec);
    show(t);
    return {};
  }

  // KEEP/SOLUTION/TEST.out and .err, the solution's folder and name joined by '-'.
  Error keep_files(std::size_t s, std::size_t t) const {
    std::string label = solutions_[s].label;
    std::replace(label.begin(), label.end(), '/', '-');
    fs::path folder = fs::path(keep_) / label;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return Error("--keep: cannot make the folder " + shown(folder) + ": " + ec.message());
    for (const char* what : {".out", ".err"}) {
      fs::path kept = folder / (tests_[t].name + what);
      fs::path from = file(s, t, what);
      std::error_code missing;
      if (fs::exists(fs::symlink_status(from, missing))) {
        fs::copy_file(from, kept, fs::copy_options::overwrite_existing, ec);
      } else {
        // A run that wrote no error has no error file (judge/run/pump.h):
        // it is kept empty, with the mode a copy of one would have.
        int fd = open(kept.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || fchmod(fd, 0600) != 0) ec = std::error_code(errno, std::generic_category());
        if (fd >= 0) close(fd);
      }
      if (ec) return Error("--keep: cannot write " + shown(kept) + ": " + ec.message());
    }
    return {};
  }

  // The progress line of a matrix; or each test's line once it and every
  // test before it are judged; nothing in a stress run, which shows its
  // own progress.
  void show(std::size_t t) {
    ++done_;
    if (mode_ == Mode::stress) return;
    if (mode_ == Mode::matrix) {
      show_progress(done_, solutions_.size() * tests_.size());
      return;
    }
    shown_[t] = true;
    for (; printed_ < tests_.size() && shown_[printed_] && !cannot_print_; ++printed_) {
      cannot_print_ = !print_test_line(tests_[printed_].name, results_[0][printed_]);
    }
  }

  Pool& pool_;
  Mode mode_;
  const std::vector<Solution>& solutions_;
  const std::vector<Test>& tests_;
  const Jury& jury_;
  const Containment& containment_;
  const Limits& limits_;
  const WorkFolder& work_;
  const std::string& keep_;
  std::vector<std::vector<TestResult>>& results_;
  bool& cannot_print_;
  std::vector<RunRequest> contained_;  // by solution: its run on no test yet
  std::map<std::size_t, Job> jobs_;  // by the pool's id of each run in progress
  std::size_t done_ = 0, printed_ = 0;
  std::vector<bool> shown_;  // in one-solution mode, by test: judged
};

}  // namespace

namespace {

Error make_folder(const char* option, const std::string& folder) {
  if (folder.empty()) return {};
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec || !fs::is_directory(folder, ec)) {
    return Error(std::string(option) + ": cannot make the folder " + shown(folder) + ": " +
                 (ec ? ec.message() : "a file of that name is in the way"));
  }
  return {};
}

}  // namespace

Error make_keep_folder(const std::string& keep) { return make_folder("--keep", keep); }

Error make_save_folder(const std::string& save) { return make_folder("--save", save); }

Error warm_first_box(Pool& pool, Mode mode, const std::vector<Solution>& solutions,
                     const Containment& containment, RunUsers& users) {
  if (mode == Mode::stress || solutions.empty() || !containment.keep_boxes) return {};
  const Solution& first = solutions[run_order(solutions).front()];
  if (first.language) return {};  // its box can begin only once it has compiled
  RunRequest request;
  // A run that cannot be contained is refused where its runs are queued.
  if (contained_run(first, containment, request)) return {};
  if (Error e = users.claimed()) return e;
  pool.warm(request);
  return {};
}

Error judge_all(Pool& pool, Mode mode, const std::vector<Solution>& solutions,
                const std::vector<Test>& tests, const Jury& jury, const Containment& containment,
                const Limits& limits, const WorkFolder& work, const std::string& keep,
                std::vector<std::vector<TestResult>>& results, bool& cannot_print) {
  Judging judging(pool, mode, solutions, tests, jury, containment, limits, work, keep, results,
                  cannot_print);
  if (Error e = judging.contain()) return e;
  judging.queue_runs();
  pool.all_queued();
  if (Error e = judging.judge_compile_errors()) return e;
  std::size_t id;
  RunEnd end;
  while (!cannot_print && pool.next(id, end)) {
    if (Error full = work.full()) return full;
    if (Error e = judging.ended(id, end)) return e;
  }
  return pool.error();
}

}  // namespace judge
