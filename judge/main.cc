// judge: judges solutions on a folder of tests as a contest system would,
// with the task's own programs: validate-input checks every test, kelmo
// makes every answer, checker compares every output. Solutions run held to
// the task's limits, in parallel, in a sandbox where one can be had.
//
//   judge [OPTION...] SOLUTION [ARG...]
//   judge [OPTION...] --solutions DIR
//   judge [OPTION...] --stress N SOLUTION [ARG...]
//   judge --clean-up PID
//
// Exit status 0 when every test scored full marks (with --solutions: when
// every solution got its folder's verdict; with --stress: when every
// generated test passed), 1 when not, 2 when nothing could be judged fairly.
#include <csignal>
#include <cstdio>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "judge/build_config.h"
#include "judge/compiling.h"
#include "judge/containment.h"
#include "judge/judging.h"
#include "judge/layout.h"
#include "judge/options.h"
#include "judge/output_file.h"
#include "judge/policy.h"
#include "judge/pool.h"
#include "judge/report.h"
#include "judge/report_html.h"
#include "judge/report_json.h"
#include "judge/run/cgroup.h"
#include "judge/run/run_users.h"
#include "judge/sandbox/sandbox.h"
#include "judge/sandbox/syscall_filter.h"
#include "judge/solutions.h"
#include "judge/stress.h"
#include "judge/task_file.h"
#include "judge/test_choice.h"
#include "judge/test_folder.h"
#include "judge/test_preparation.h"
#include "judge/work_folder.h"

namespace {

// judge's own fault, the one way out for it: its message, exit status 2.
int fail(const judge::Error& error) {
  std::fprintf(stderr, "judge: %s\n", error.message().c_str());
  return judge::exit_unfair;
}

int usage_error(const judge::Error& error) {
  std::fprintf(stderr, "judge: %s\nTry 'judge --help'.\n", error.message().c_str());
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

// Everything judge made is undone on the way out of main, by the
// destructors: the runs ended, the cgroups and the work folder removed. An
// exception that no call caught where it entered a library (running out
// of memory, above all) still takes that way out, to exit status 2.
int main(int argc, char** argv) try {
  judge::Options o;
  if (judge::Error e = judge::parse_options(argc, argv, o)) return usage_error(e);
  if (o.help) return print_or_fail(judge::usage_text());
  if (o.version) return print_or_fail("judge (" TASK_PACKAGE ") " TASK_VERSION "\n");
  if (o.clean_up) {
    std::string done;
    if (judge::Error e = judge::clean_up(*o.clean_up, done)) return fail(e.under("--clean-up"));
    return print_or_fail("judge: " + done + "\n");
  }
  open_files_up_to_the_hard_limit();
  // From here on judge makes what it must undo: a stop signal waits for
  // the pool, which ends judge by it once all is undone. (The pool says
  // so where they cannot be blocked.)
  judge::block_stop_signals();
  // The run users are claimed beside the steps before the first run of a
  // contestant's code, which waits for them.
  int jobs = o.jobs ? o.jobs : judge::usable_cpus();
  judge::RunUsers users;
  users.start_claim(o.run_uids, static_cast<std::size_t>(jobs));

  // The task, its tests and the solutions, before anything runs.
  judge::Layout layout = judge::find_layout();
  if (judge::Error e = judge::fill_in_paths(layout, o)) return fail(e);
  judge::TaskFile task;
  if (judge::Error e = judge::read_task_file(o.task_file, task)) return fail(e);
  // The one place the mode is decided.
  judge::Mode mode = o.stress                  ? judge::Mode::stress
                     : o.solutions_dir.empty() ? judge::Mode::one_solution
                                               : judge::Mode::matrix;
  judge::Policy policy(mode, o, task);
  if (judge::Error e = judge::make_keep_folder(o.keep)) return fail(e);
  if (judge::Error e = judge::make_save_folder(o.save)) return fail(e);
  for (const auto& [option, file] : {std::pair{"--report", o.report}, std::pair{"--html", o.html}}) {
    if (file.empty()) continue;
    if (judge::Error e = judge::can_write(option, file)) return fail(e);
  }
  std::vector<judge::Test> tests;  // a stress run makes its own
  if (mode != judge::Mode::stress) {
    if (judge::Error e = judge::find_tests(o.tests, tests)) return fail(e);
    if (judge::Error e = judge::choose_tests(o.only, o.tests, tests)) return fail(e);
  }
  std::vector<judge::Solution> solutions;
  if (judge::Error e = mode == judge::Mode::matrix
                           ? judge::find_solutions(o.solutions_dir, solutions)
                           : judge::take_one_solution(o.solution, solutions)) {
    return fail(e);
  }
  if (judge::Error e = judge::find_compilers(solutions)) return fail(e);
  policy.set_limits(solutions);

  // What holds the runs. The work folder outlives the pool, so that every
  // run has ended before the folder goes.
  judge::WorkFolder work;
  if (judge::Error e = work.make()) return fail(e);
  judge::Cgroups cgroups;
  if (judge::Error e = policy.open_cgroups(cgroups)) return fail(e);
  judge::SyscallFilter filter;
  if (judge::Error e = filter.make()) return fail(e);
  judge::Pool pool(jobs, cgroups, users, work.path().string());
  // After each step in the pool: a stop signal ends judge, by that signal.
  auto unless_stopped = [&]() {
    if (!pool.stop_signal()) return;
    work.remove();
    cgroups.remove();
    pool.die_by_stop_signal();
  };
  // Once every run has ended and been judged, nothing more is read from
  // the work folder: it goes while the boxes end by themselves (the pool's
  // end waits for them, and only then go the cgroups), on a thread that
  // main's end (or a stop, in unless_stopped) waits for.
  auto all_judged = [&]() {
    pool.let_boxes_go();
    work.remove_beside();
  };
  std::vector<std::string> jury_files = layout.jury_files();
  // The answers' maker, hidden wherever it is: a solution that could run it
  // would have every answer. The checker, the validator and the generator
  // hold nothing a solution could use, and may be system tools the
  // solution uses too.
  jury_files.insert(jury_files.end(), {o.kelmo, o.task_file, work.path().string()});
  for (const std::string& folder : {o.tests, o.save}) {
    if (!folder.empty()) jury_files.push_back(folder);
  }
  std::optional<judge::Sandbox> sandbox;
  std::string sandbox_words;
  if (judge::Error e = policy.open_sandbox(layout.launcher, jury_files, filter, sandbox,
                                           sandbox_words)) {
    return fail(e);
  }
  // A solution's runs share a kept box in each job slot where a cgroup
  // holds each run, which the box's runs need; otherwise each run has a
  // sandbox of its own.
  judge::Containment containment{sandbox ? &*sandbox : nullptr, &filter, layout.launcher,
                                 sandbox.has_value() && cgroups.on()};
  bool cannot_print = !judge::print_text("sandbox: " + sandbox_words + "\nlimits: " +
                                         cgroups.holder() + "\n");

  // The steps: the tests checked and answered, the sources compiled, every
  // solution judged on every test.
  judge::Jury jury{o.validator, o.kelmo, o.checker};
  if (judge::Error e = judge::hand_in_programs(solutions, work)) return fail(e);
  // The first solution's box sets up beside the tests' preparation.
  if (judge::Error e = judge::warm_first_box(pool, mode, solutions, containment, users)) {
    return fail(e);
  }
  judge::Error error = judge::prepare_tests(pool, tests, jury, work);
  unless_stopped();
  if (error) return fail(error);
  if (judge::Error e = users.claimed()) return fail(e);
  error = judge::compile_all(pool, solutions, work, containment);
  unless_stopped();
  if (error) return fail(error);
  if (mode != judge::Mode::matrix && !solutions[0].compile_errors.empty()) {
    cannot_print = cannot_print || !judge::print_compile_errors(solutions[0].label,
                                                                solutions[0].compile_errors);
  }
  if (mode == judge::Mode::stress) {
    judge::StressPlan plan{o.generator, o.seed.value_or(1), *o.stress, o.save, o.keep};
    bool failed = false;
    error = judge::stress(pool, plan, solutions[0], jury, containment, policy.limits(), work,
                          failed, cannot_print);
    if (cannot_print) pool.stop(SIGPIPE);
    unless_stopped();
    if (error) return fail(error);
    all_judged();
    return failed ? judge::exit_some_failed : judge::exit_all_accepted;
  }
  std::vector<std::vector<judge::TestResult>> results;
  error = judge::judge_all(pool, mode, solutions, tests, jury, containment, policy.limits(), work,
                           o.keep, results, cannot_print);
  if (cannot_print) pool.stop(SIGPIPE);
  unless_stopped();
  if (error) return fail(error);
  all_judged();

  // The whole judgement, once: the last lines, the JSON report and the
  // page are each written from it.
  judge::Judgement judgement =
      policy.judgement(tests, solutions, std::move(results), sandbox_words, cgroups.holder());
  int status = policy.report(judgement, cannot_print);
  if (!cannot_print && !o.report.empty()) {
    if (judge::Error e = judge::write_whole("--report", o.report, judge::json_report(judgement))) {
      return fail(e);
    }
  }
  if (!cannot_print && !o.html.empty()) {
    if (judge::Error e = judge::write_whole("--html", o.html, judge::html_report(judgement))) {
      return fail(e);
    }
  }
  if (cannot_print) {
    pool.stop(SIGPIPE);
    unless_stopped();
  }
  return status;
} catch (const std::bad_alloc&) {
  return fail(judge::Error("out of memory"));
} catch (const std::exception& e) {
  return fail(judge::Error(std::string("an error judge did not expect: ") + e.what()));
}
