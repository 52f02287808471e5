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

#include <getopt.h>

#include "judge/build_config.h"
#include "judge/run/cgroup.h"
#include "judge/judging.h"
#include "judge/layout.h"
#include "judge/run/limits.h"
#include "judge/pool.h"
#include "judge/report.h"
#include "judge/run/run.h"
#include "judge/sandbox/sandbox.h"
#include "judge/task_file.h"
#include "judge/verdict.h"

namespace fs = std::filesystem;

namespace {

constexpr int exit_all_accepted = 0;
constexpr int exit_some_failed = 1;
constexpr int exit_unfair = 2;


// Whether a part judge can do without (the sandbox, cgroups) is used.
enum class Choice { when_usable, required, off };

struct Options {
  std::string task_file, tests, solutions_dir, keep;
  std::optional<double> time_limit, memory_limit, output_limit;
  int jobs = 0;
  Choice sandbox = Choice::when_usable;
  Choice cgroups = Choice::when_usable;
  std::optional<int> process_limit;
  std::optional<int> clean_up;  // a killed judge's process id
  std::string kelmo, checker, validator;
  std::vector<std::string> solution;
  bool help = false, version = false;
};

// Every option, once: getopt_long's table and the usage text are made from
// it. A short option's key is its letter; a long-only one's is above 255.
struct OptionSpec {
  const char* name;
  int key;
  const char* value;  // the value's name, or nullptr for a flag
  const char* help;
};

enum Key : int {
  key_task = 256, key_tests, key_solutions, key_time_limit, key_memory_limit, key_output_limit,
  key_process_limit, key_sandbox, key_no_sandbox, key_cgroups, key_no_cgroups, key_kelmo,
  key_checker, key_validator, key_keep, key_clean_up, key_version,
};

const OptionSpec option_specs[] = {
    {"solutions", key_solutions, "DIR", "judge every DIR/VERDICT/NAME; print the matrix"},
    {"tests", key_tests, "DIR", "the NAME.in tests (default: the bundled ones)"},
    {"task", key_task, "FILE", "the task file with the limits (default: the bundled one)"},
    {"time-limit", key_time_limit, "SECONDS", "CPU time per test, instead of the task file's"},
    {"memory-limit", key_memory_limit, "MIB", "peak memory, instead of the task file's"},
    {"output-limit", key_output_limit, "MIB", "standard output, instead of the task file's"},
    {"process-limit", key_process_limit, "N",
     "processes and threads of a run, instead of the task file's"},
    {"jobs", 'j', "N", "up to N runs at once (default: the usable CPUs)"},
    {"sandbox", key_sandbox, nullptr, "require the bubblewrap sandbox"},
    {"no-sandbox", key_no_sandbox, nullptr, "run solutions without the sandbox"},
    {"cgroups", key_cgroups, nullptr, "require a cgroup per run to hold its whole tree"},
    {"no-cgroups", key_no_cgroups, nullptr, "hold runs by resource limits only"},
    {"keep", key_keep, "DIR", "keep every run's output and error in DIR/SOLUTION/TEST.out, .err"},
    {"kelmo", key_kelmo, "PATH", "another kelmo than the one beside judge"},
    {"checker", key_checker, "PATH", "another checker than the one beside judge"},
    {"validator", key_validator, "PATH", "another validate-input than the one beside judge"},
    {"clean-up", key_clean_up, "PID",
     "end what judge PID, killed, left running in its cgroups, remove them, and exit"},
    {"help", 'h', nullptr, "print this help and exit"},
    {"version", key_version, nullptr, "print the version and exit"},
};

std::string usage_text() {
  std::string text =
      "usage: judge [OPTION...] SOLUTION [ARG...]    one solution, a line per test\n"
      "       judge [OPTION...] --solutions DIR      DIR/VERDICT/NAME, as a matrix\n"
      "       judge --clean-up PID                   end what killed judge PID left running\n"
      "SOLUTION is a source (" + judge::known_extensions() +
      "), an executable file or a command in PATH;\n"
      "options stand before it, what follows it is its own.\n\n";
  for (const OptionSpec& o : option_specs) {
    std::string left = o.key < 256 ? std::string("-") + static_cast<char>(o.key) + ", " : "    ";
    left += std::string("--") + o.name + (o.value ? std::string(" ") + o.value : "");
    char line[256];
    std::snprintf(line, sizeof line, "  %-26s %s\n", left.c_str(), o.help);
    text += line;
  }
  return text + "\nExit status: 0 all accepted (--solutions: every verdict as its folder's), "
                "1 not, 2 nothing judged fairly.\nSee judge(1).\n";
}

int fail(const std::string& message) {
  std::fprintf(stderr, "judge: %s\n", message.c_str());
  return exit_unfair;
}

int usage_error(const std::string& message) {
  std::fprintf(stderr, "judge: %s\nTry 'judge --help'.\n", message.c_str());
  return exit_unfair;
}

// A positive number of seconds or MiB, at most `most`.
bool positive_number(const std::string& option, const std::string& value, double most,
                     std::optional<double>& out, std::string& error) {
  char* end = nullptr;
  double v = std::strtod(value.c_str(), &end);
  if (end == value.c_str() || *end != '\0' || !(v > 0) || v > most) {
    error = option + " takes a positive number up to " + std::to_string(static_cast<int>(most)) +
            ", not '" + value + "'";
    return false;
  }
  out = v;
  return true;
}

// A whole number of `what` from 1 to `most`.
bool whole_number(const std::string& option, const std::string& what, const std::string& value,
                  long most, std::optional<int>& out, std::string& error) {
  char* end = nullptr;
  long n = std::strtol(value.c_str(), &end, 10);
  if (end == value.c_str() || *end != '\0' || n < 1 || n > most) {
    error = option + " takes a number of " + what + " from 1 to " + std::to_string(most) +
            ", not '" + value + "'";
    return false;
  }
  out = static_cast<int>(n);
  return true;
}

// The option that getopt_long stopped at, as the user wrote it.
std::string given_option(char** argv, int index) {
  std::string word = argv[index - 1 < 1 ? 1 : index - 1];
  return word.substr(0, word.find('='));
}

bool parse(int argc, char** argv, Options& o, std::string& error) {
  std::vector<option> table;
  std::string shorts = "+:";  // stop at the solution; report a missing value as ':'
  for (const OptionSpec& s : option_specs) {
    table.push_back({s.name, s.value ? required_argument : no_argument, nullptr, s.key});
    if (s.key < 256) shorts += std::string(1, static_cast<char>(s.key)) + (s.value ? ":" : "");
  }
  table.push_back({nullptr, 0, nullptr, 0});
  opterr = 0;  // judge's own messages, below
  for (int key; (key = getopt_long(argc, argv, shorts.c_str(), table.data(), nullptr)) != -1;) {
    std::string value = optarg ? optarg : "";
    switch (key) {
      case key_task: o.task_file = value; break;
      case key_tests: o.tests = value; break;
      case key_solutions: o.solutions_dir = value; break;
      case key_keep: o.keep = value; break;
      case key_kelmo: o.kelmo = value; break;
      case key_checker: o.checker = value; break;
      case key_validator: o.validator = value; break;
      case key_sandbox: o.sandbox = Choice::required; break;
      case key_no_sandbox: o.sandbox = Choice::off; break;
      case key_cgroups: o.cgroups = Choice::required; break;
      case key_no_cgroups: o.cgroups = Choice::off; break;
      case key_time_limit:
        if (!positive_number("--time-limit", value, 3600, o.time_limit, error)) return false;
        break;
      case key_memory_limit:
        if (!positive_number("--memory-limit", value, 65536, o.memory_limit, error)) return false;
        break;
      case key_output_limit:
        if (!positive_number("--output-limit", value, 65536, o.output_limit, error)) return false;
        break;
      case key_process_limit:
        if (!whole_number("--process-limit", "processes", value, 100000, o.process_limit, error)) {
          return false;
        }
        break;
      case 'j': {
        std::optional<int> jobs;
        if (!whole_number("--jobs", "runs", value, 1024, jobs, error)) return false;
        o.jobs = *jobs;
        break;
      }
      case key_clean_up: {
        char* end = nullptr;
        long id = std::strtol(value.c_str(), &end, 10);
        if (end == value.c_str() || *end != '\0' || id < 1 || id > (1L << 22)) {
          error = "--clean-up takes the process id of a judge, not '" + value + "'";
          return false;
        }
        o.clean_up = static_cast<int>(id);
        break;
      }
      case 'h': o.help = true; return true;
      case key_version: o.version = true; return true;
      case ':':
        error = "the option " + given_option(argv, optind) + " needs a value";
        return false;
      default:
        error = "unknown option " +
                (optopt > 0 && optopt < 256 ? std::string("-") + static_cast<char>(optopt)
                                            : given_option(argv, optind));
        return false;
    }
  }
  o.solution.assign(argv + optind, argv + argc);
  if (o.clean_up) {
    if (!o.solution.empty() || !o.solutions_dir.empty()) {
      error = "--clean-up judges nothing: give it no SOLUTION and no --solutions";
      return false;
    }
    return true;
  }
  if (o.solution.empty() == o.solutions_dir.empty()) {
    error = o.solution.empty() ? "no solution given: give a SOLUTION or --solutions DIR"
                               : "give a SOLUTION or --solutions DIR, not both";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::string error;
  if (!parse(argc, argv, o, error)) return usage_error(error);
  if (o.help) return judge::print_text(usage_text()) ? exit_all_accepted : exit_unfair;
  if (o.version) {
    return judge::print_text("judge (" TASK_PACKAGE ") " TASK_VERSION "\n") ? exit_all_accepted
                                                                           : exit_unfair;
  }
  if (o.clean_up) {
    std::string done;
    if (!judge::clean_up(*o.clean_up, done, error)) return fail("--clean-up: " + error);
    return judge::print_text("judge: " + done + "\n") ? exit_all_accepted : exit_unfair;
  }
  // The one place the mode is decided.
  judge::Mode mode = o.solutions_dir.empty() ? judge::Mode::one_solution : judge::Mode::matrix;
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
                                                o.process_limit.value_or(task.processes));

  if (!o.keep.empty()) {
    std::error_code ec;
    fs::create_directories(o.keep, ec);
    if (ec || !fs::is_directory(o.keep)) {
      return fail("--keep: cannot make the folder " + o.keep + ": " +
                  (ec ? ec.message() : "a file of that name is in the way"));
    }
  }

  std::vector<judge::Test> tests;
  if (!judge::find_tests(o.tests, tests, error)) return fail(error);
  std::vector<judge::Solution> solutions;
  if (mode == judge::Mode::one_solution) {
    judge::Solution s;
    s.label = fs::path(o.solution[0]).filename().string();
    s.expected = judge::Verdict::accepted;
    if (!judge::take_solution(o.solution[0], s, error)) return fail(error);
    s.args.assign(o.solution.begin() + 1, o.solution.end());
    s.argv.insert(s.argv.end(), s.args.begin(), s.args.end());
    solutions.push_back(std::move(s));
  } else if (!judge::find_solutions(o.solutions_dir, solutions, error)) {
    return fail(error);
  }
  error = judge::find_compilers(solutions);
  if (!error.empty()) return fail(error);
  // A solution that should time out runs under the limit times the safety
  // margin, so that one ending just above the limit is seen.
  for (judge::Solution& s : solutions) {
    s.limits = limits;
    if (mode == judge::Mode::matrix && s.expected == judge::Verdict::time_limit_exceeded) {
      s.limits = judge::solution_limits(limits.cpu_seconds * task.time_safety_margin,
                                        static_cast<double>(limits.memory_bytes) / judge::mib,
                                        static_cast<double>(limits.output_bytes) / judge::mib,
                                        limits.processes);
    }
  }

  // The folder outlives the pool, so that every run has ended before the
  // folder goes.
  judge::WorkFolder work;
  if (!work.ok()) return fail(work.error());
  judge::Cgroups cgroups;
  std::string why_no_cgroups;
  std::vector<std::string> command(argv, argv + argc);
  if (o.cgroups != Choice::off && !cgroups.open(why_no_cgroups) &&
      o.cgroups == Choice::required) {
    return fail("--cgroups: " + cgroups.why_not(command));
  }
  for (const judge::Cgroups::Left& left : cgroups.left_by_others()) {
    std::fprintf(stderr,
                 "judge: warning: judge %d is gone, but its cgroups %s still hold processes: "
                 "judge --clean-up %d ends them\n",
                 static_cast<int>(left.judge), left.folder.c_str(), static_cast<int>(left.judge));
  }
  judge::Pool pool(o.jobs ? o.jobs : judge::usable_cpus(), cgroups);
  auto stopped = [&]() {
    work.remove();
    cgroups.remove();
    pool.die_by_stop_signal();
  };

  std::optional<judge::Sandbox> sandbox;
  std::string first = "sandbox: none (--no-sandbox)\n";
  if (o.sandbox != Choice::off) {
    std::vector<std::string> jury = layout.jury_files();
    jury.insert(jury.end(), {o.kelmo, o.checker, o.validator, o.task_file, o.tests,
                             work.path().string()});
    judge::Sandbox candidate(layout.launcher, jury);
    std::string why;
    if (judge::sandbox_usable(candidate, (work / "sandbox-probe").string(), why)) {
      sandbox = std::move(candidate);
      first = "sandbox: bubblewrap\n";
    } else if (o.sandbox == Choice::required) {
      return fail("--sandbox: " + why);
    } else {
      std::fprintf(stderr, "judge: warning: solutions run unsandboxed: %s\n", why.c_str());
      first = "sandbox: none (" + why + ")\n";
    }
  }
  bool cannot_print = !judge::print_text(first + "limits: " + cgroups.holder(command) + "\n");

  judge::Jury jury{o.validator, o.kelmo, o.checker};
  error = judge::prepare_tests(pool, tests, jury, work);
  if (pool.stop_signal()) stopped();
  if (!error.empty()) return fail(error);

  judge::compile_all(pool, solutions, work);
  if (pool.stop_signal()) stopped();
  if (mode == judge::Mode::one_solution && !solutions[0].compile_errors.empty()) {
    cannot_print = cannot_print || !judge::print_compile_errors(solutions[0].label,
                                                                solutions[0].compile_errors);
  }

  std::vector<std::vector<judge::TestResult>> results;
  error = judge::judge_all(pool, mode, solutions, tests, jury, sandbox, limits, work, o.keep,
                           results, cannot_print);
  if (cannot_print) pool.stop(SIGPIPE);
  if (pool.stop_signal()) stopped();
  if (!error.empty()) return fail(error);

  int status;
  if (mode == judge::Mode::one_solution) {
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
    std::vector<std::vector<std::string>> compile_errors;
    double longer_limit = 0;
    for (const judge::Test& t : tests) test_names.push_back(t.name);
    for (const judge::Solution& s : solutions) {
      labels.push_back(s.label);
      expected.push_back(*s.expected);
      compile_errors.push_back(s.compile_errors);
      if (s.expected == judge::Verdict::time_limit_exceeded) longer_limit = s.limits.cpu_seconds;
    }
    cannot_print = !judge::print_matrix(test_names, labels, results, compile_errors,
                                        limits.cpu_seconds, longer_limit);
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
