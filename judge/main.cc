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
#include <optional>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "judge/build_config.h"
#include "judge/compiling.h"
#include "judge/judging.h"
#include "judge/layout.h"
#include "judge/options.h"
#include "judge/policy.h"
#include "judge/pool.h"
#include "judge/report.h"
#include "judge/run/cgroup.h"
#include "judge/sandbox/sandbox.h"
#include "judge/solutions.h"
#include "judge/task_file.h"
#include "judge/test_folder.h"
#include "judge/test_preparation.h"
#include "judge/work_folder.h"

namespace {

int fail(const std::string& message) {
  std::fprintf(stderr, "judge: %s\n", message.c_str());
  return judge::exit_unfair;
}

int usage_error(const std::string& message) {
  std::fprintf(stderr, "judge: %s\nTry 'judge --help'.\n", message.c_str());
  return judge::exit_unfair;
}

// judge holds every file handed to a sandbox open while its runs go on,
// and several descriptors for each run in progress: it may open as many as
// its hard limit allows. Said once, before anything is opened.
void open_files_up_to_the_hard_limit() {
  rlimit files;
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
}

int print_or_fail(const std::string& text) {
  return judge::print_text(text) ? judge::exit_all_accepted : judge::exit_unfair;
}

}  // namespace

int main(int argc, char** argv) {
  judge::Options o;
  std::string error;
  if (!judge::parse_options(argc, argv, o, error)) return usage_error(error);
  if (o.help) return print_or_fail(judge::usage_text());
  if (o.version) return print_or_fail("judge (" TASK_PACKAGE ") " TASK_VERSION "\n");
  open_files_up_to_the_hard_limit();

  // The task, its tests and the solutions, before anything runs.
  judge::Layout layout = judge::find_layout();
  if (!judge::fill_in_paths(layout, o, error)) return fail(error);
  judge::TaskFile task;
  if (!judge::read_task_file(o.task_file, task, error)) return fail(error);
  // The one place the mode is decided.
  judge::Mode mode = o.solutions_dir.empty() ? judge::Mode::one_solution : judge::Mode::matrix;
  judge::Policy policy(mode, o, task);
  if (!judge::make_keep_folder(o.keep, error)) return fail(error);
  std::vector<judge::Test> tests;
  if (!judge::find_tests(o.tests, tests, error)) return fail(error);
  std::vector<judge::Solution> solutions;
  if (mode == judge::Mode::one_solution ? !judge::take_one_solution(o.solution, solutions, error)
                                        : !judge::find_solutions(o.solutions_dir, solutions, error)) {
    return fail(error);
  }
  error = judge::find_compilers(solutions);
  if (!error.empty()) return fail(error);
  policy.set_limits(solutions);

  // What holds the runs. The work folder outlives the pool, so that every
  // run has ended before the folder goes.
  judge::WorkFolder work;
  if (!work.ok()) return fail(work.error());
  judge::Cgroups cgroups;
  error = policy.open_cgroups(cgroups);
  if (!error.empty()) return fail(error);
  judge::Pool pool(o.jobs ? o.jobs : judge::usable_cpus(), cgroups);
  // After each step in the pool: a stop signal ends judge, by that signal.
  auto unless_stopped = [&]() {
    if (!pool.stop_signal()) return;
    work.remove();
    cgroups.remove();
    pool.die_by_stop_signal();
  };
  std::vector<std::string> jury_files = layout.jury_files();
  jury_files.insert(jury_files.end(), {o.kelmo, o.checker, o.validator, o.task_file, o.tests,
                                       work.path().string()});
  std::optional<judge::Sandbox> sandbox;
  std::string first_line;
  error = policy.open_sandbox(layout.launcher, jury_files, (work / "sandbox-probe").string(),
                              sandbox, first_line);
  if (!error.empty()) return fail(error);
  bool cannot_print = !judge::print_text(first_line + "limits: " + cgroups.holder() + "\n");

  // The steps: the tests checked and answered, the sources compiled, every
  // solution judged on every test.
  judge::Jury jury{o.validator, o.kelmo, o.checker};
  error = judge::prepare_tests(pool, tests, jury, work);
  unless_stopped();
  if (!error.empty()) return fail(error);
  judge::compile_all(pool, solutions, work);
  unless_stopped();
  if (mode == judge::Mode::one_solution && !solutions[0].compile_errors.empty()) {
    cannot_print = cannot_print || !judge::print_compile_errors(solutions[0].label,
                                                                solutions[0].compile_errors);
  }
  std::vector<std::vector<judge::TestResult>> results;
  error = judge::judge_all(pool, mode, solutions, tests, jury, sandbox, policy.limits(), work,
                           o.keep, results, cannot_print);
  if (cannot_print) pool.stop(SIGPIPE);
  unless_stopped();
  if (!error.empty()) return fail(error);

  int status = policy.report(tests, solutions, results, cannot_print);
  if (cannot_print) {
    pool.stop(SIGPIPE);
    unless_stopped();
  }
  return status;
}
