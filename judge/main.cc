// judge: judges solutions on a folder of tests as a contest system would,
// with the task's own programs: validate-input checks every test, kelmo
// makes every answer, checker compares every output. Solutions run held to
// the task's limits, in parallel, in a sandbox where one can be had.
//
//   judge [OPTION...] SOLUTION [ARG...]
//   judge [OPTION...] --solutions DIR
//   judge [OPTION...] --stress N SOLUTION [ARG...]
//
// Exit status 0 when every test scored 10 (with --solutions: when every
// solution got its folder's verdict), 1 when not, 2 when nothing could be
// judged fairly. With --stress: 0 when every generated test passed, 1 when
// one failed.
#include <cerrno>
#include <csignal>
#include <cstdint>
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
#include "judge/output_file.h"
#include "judge/report.h"
#include "judge/report_html.h"
#include "judge/report_json.h"
#include "judge/run/run.h"
#include "judge/sandbox/sandbox.h"
#include "judge/stress.h"
#include "judge/task_file.h"
#include "judge/test_choice.h"
#include "judge/verdict.h"

namespace fs = std::filesystem;

namespace {

constexpr int exit_all_accepted = 0;
constexpr int exit_some_failed = 1;
constexpr int exit_unfair = 2;


// Whether a part judge can do without (the sandbox, cgroups) is used.
enum class Choice { when_usable, required, off };

struct Options {
  std::string task_file, tests, solutions_dir, keep, report, html, save, generator;
  std::vector<std::string> only;          // --only patterns
  std::optional<std::uint64_t> stress;    // --stress N
  std::optional<std::uint64_t> seed;      // --seed S
  std::optional<double> time_limit, memory_limit, output_limit;
  int jobs = 0;
  Choice sandbox = Choice::when_usable;
  Choice cgroups = Choice::when_usable;
  std::optional<int> process_limit;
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
  key_checker, key_validator, key_keep, key_version, key_report, key_html, key_only, key_stress,
  key_seed, key_save, key_generator,
};

const OptionSpec option_specs[] = {
    {"solutions", key_solutions, "DIR", "judge every DIR/VERDICT/NAME; print the matrix"},
    {"tests", key_tests, "DIR", "the NAME.in tests, and NAME.ans (default: the bundled ones)"},
    {"only", key_only, "PATTERN", "only the tests whose name matches (a glob; repeatable)"},
    {"report", key_report, "FILE", "write the whole judgement as JSON to FILE"},
    {"html", key_html, "FILE", "write the judgement as a page to FILE"},
    {"stress", key_stress, "N", "judge SOLUTION on N generated tests against kelmo"},
    {"seed", key_seed, "S", "--stress: the first test's seed (default 1)"},
    {"save", key_save, "DIR", "--stress: save the test that fails as DIR/NAME.in, .ans"},
    {"generator", key_generator, "PATH", "another generate-input than the one beside judge"},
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
    {"help", 'h', nullptr, "print this help and exit"},
    {"version", key_version, nullptr, "print the version and exit"},
};

std::string usage_text() {
  std::string text =
      "usage: judge [OPTION...] SOLUTION [ARG...]    one solution, a line per test\n"
      "       judge [OPTION...] --solutions DIR      DIR/VERDICT/NAME, as a matrix\n"
      "       judge [OPTION...] --stress N SOLUTION  on N generated tests, to the first failed\n"
      "SOLUTION is a source (" + judge::known_extensions() +
      "), an executable file or a command in PATH;\n"
      "options stand before it, what follows it is its own.\n\n";
  for (const OptionSpec& o : option_specs) {
    std::string left = o.key < 256 ? std::string("-") + static_cast<char>(o.key) + ", " : "    ";
    left += std::string("--") + o.name + (o.value ? std::string(" ") + o.value : "");
    char line[256];
    std::snprintf(line, sizeof line, "  %-27s %s\n", left.c_str(), o.help);
    text += line;
  }
  return text + "\nExit status: 0 all accepted (--solutions: every verdict as its folder's;\n"
                "--stress: every generated test), 1 not, 2 nothing judged fairly.\nSee judge(1).\n";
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

// A seed: a whole number from 0 to 2^64 - 1.
bool seed_number(const std::string& value, std::optional<std::uint64_t>& out, std::string& error) {
  char* end = nullptr;
  errno = 0;
  unsigned long long n = std::strtoull(value.c_str(), &end, 10);
  if (value.empty() || value[0] < '0' || value[0] > '9' || *end != '\0' || errno == ERANGE) {
    error = "--seed takes a whole number from 0 to 18446744073709551615, not '" + value + "'";
    return false;
  }
  out = n;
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
  // An option and its opposite (--sandbox, --no-sandbox) contradict each
  // other, in whichever order they come.
  std::optional<int> sandbox_given, cgroups_given;
  auto once = [&](std::optional<int>& given, int key, const char* a, const char* b) {
    if (given && *given != key) {
      error = std::string("--") + a + " and --" + b + " contradict each other: give one";
      return false;
    }
    given = key;
    return true;
  };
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
      case key_report: o.report = value; break;
      case key_html: o.html = value; break;
      case key_only: o.only.push_back(value); break;
      case key_save: o.save = value; break;
      case key_generator: o.generator = value; break;
      case key_stress: {
        std::optional<int> n;
        if (!whole_number("--stress", "tests", value, 10000000, n, error)) return false;
        o.stress = static_cast<std::uint64_t>(*n);
        break;
      }
      case key_seed:
        if (!seed_number(value, o.seed, error)) return false;
        break;
      case key_sandbox:
      case key_no_sandbox:
        if (!once(sandbox_given, key, "sandbox", "no-sandbox")) return false;
        o.sandbox = key == key_sandbox ? Choice::required : Choice::off;
        break;
      case key_cgroups:
      case key_no_cgroups:
        if (!once(cgroups_given, key, "cgroups", "no-cgroups")) return false;
        o.cgroups = key == key_cgroups ? Choice::required : Choice::off;
        break;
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
  if (o.solution.empty() == o.solutions_dir.empty()) {
    error = o.solution.empty() ? "no solution given: give a SOLUTION or --solutions DIR"
                               : "give a SOLUTION or --solutions DIR, not both";
    return false;
  }
  // What belongs to one mode only.
  const char* stress_only = o.seed ? "--seed" : !o.save.empty() ? "--save" : nullptr;
  if (!o.stress && stress_only) {
    error = std::string(stress_only) + " goes with --stress N only";
    return false;
  }
  const char* not_with_stress = !o.solutions_dir.empty() ? "--solutions"
                                : !o.tests.empty()       ? "--tests"
                                : !o.only.empty()        ? "--only"
                                : !o.report.empty()      ? "--report"
                                : !o.html.empty()        ? "--html"
                                                         : nullptr;
  if (o.stress && not_with_stress) {
    error = std::string("--stress judges generated tests, one solution at a time: ") +
            not_with_stress + " does not go with it";
    return false;
  }
  if (o.stress && o.seed && *o.stress - 1 > UINT64_MAX - *o.seed) {
    error = "--seed " + std::to_string(*o.seed) + " leaves no room for " +
            std::to_string(*o.stress) + " seeds";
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
  // The one place the mode is decided.
  judge::Mode mode = o.stress                  ? judge::Mode::stress
                     : o.solutions_dir.empty() ? judge::Mode::one_solution
                                               : judge::Mode::matrix;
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
  if (o.generator.empty()) o.generator = layout.programs + "/generate-input";

  judge::TaskFile task;
  if (!judge::read_task_file(o.task_file, task, error)) return fail(error);
  judge::Limits limits = judge::solution_limits(o.time_limit.value_or(task.time_limit_seconds),
                                                o.memory_limit.value_or(task.memory_mib),
                                                o.output_limit.value_or(task.output_mib),
                                                o.process_limit.value_or(task.processes));

  for (const auto& [option, folder] : {std::pair{"--keep", o.keep}, std::pair{"--save", o.save}}) {
    if (folder.empty()) continue;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec || !fs::is_directory(folder)) {
      return fail(std::string(option) + ": cannot make the folder " + folder + ": " +
                  (ec ? ec.message() : "a file of that name is in the way"));
    }
  }
  for (const auto& [option, file] : {std::pair{"--report", o.report}, std::pair{"--html", o.html}}) {
    if (!file.empty() && !judge::can_write(option, file, error)) return fail(error);
  }

  std::vector<judge::Test> tests;
  if (mode != judge::Mode::stress) {
    if (!judge::find_tests(o.tests, tests, error)) return fail(error);
    if (!judge::choose_tests(o.only, o.tests, tests, error)) return fail(error);
  }
  std::vector<judge::Solution> solutions;
  if (mode != judge::Mode::matrix) {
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
  if (o.cgroups != Choice::off && !cgroups.open(why_no_cgroups)) {
    if (o.cgroups == Choice::required) return fail("--cgroups: " + why_no_cgroups);
    std::fprintf(stderr, "judge: warning: no cgroups: %s\n", why_no_cgroups.c_str());
  }
  judge::Pool pool(o.jobs ? o.jobs : judge::usable_cpus(), cgroups);
  auto stopped = [&]() {
    work.remove();
    cgroups.remove();
    pool.die_by_stop_signal();
  };

  std::optional<judge::Sandbox> sandbox;
  std::string sandbox_words = "none (--no-sandbox)";
  if (o.sandbox != Choice::off) {
    std::vector<std::string> jury = layout.jury_files();
    jury.insert(jury.end(), {o.kelmo, o.checker, o.validator, o.generator, o.task_file, o.tests,
                             work.path().string()});
    if (!o.save.empty()) jury.push_back(o.save);
    judge::Sandbox candidate(layout.launcher, jury);
    std::string why;
    if (judge::sandbox_usable(candidate, (work / "sandbox-probe").string(), why)) {
      sandbox = std::move(candidate);
      sandbox_words = "bubblewrap";
    } else if (o.sandbox == Choice::required) {
      return fail("--sandbox: " + why);
    } else {
      std::fprintf(stderr, "judge: warning: solutions run unsandboxed: %s\n", why.c_str());
      sandbox_words = "none (" + why + ")";
    }
  }
  bool cannot_print =
      !judge::print_text("sandbox: " + sandbox_words + "\nlimits: " + cgroups.holder() + "\n");

  judge::Jury jury{o.validator, o.kelmo, o.checker};
  error = judge::prepare_tests(pool, tests, jury, work);
  if (pool.stop_signal()) stopped();
  if (!error.empty()) return fail(error);

  judge::compile_all(pool, solutions, work);
  if (pool.stop_signal()) stopped();
  if (mode != judge::Mode::matrix && !solutions[0].compile_errors.empty()) {
    cannot_print = cannot_print || !judge::print_compile_errors(solutions[0].label,
                                                                solutions[0].compile_errors);
  }

  if (mode == judge::Mode::stress) {
    judge::StressPlan plan{o.generator, o.seed.value_or(1), *o.stress, o.save, o.keep};
    bool failed = false;
    error = judge::stress(pool, plan, solutions[0], jury, sandbox, limits, work, failed,
                          cannot_print);
    if (cannot_print) pool.stop(SIGPIPE);
    if (pool.stop_signal()) stopped();
    if (!error.empty()) return fail(error);
    return failed ? exit_some_failed : exit_all_accepted;
  }

  std::vector<std::vector<judge::TestResult>> results;
  error = judge::judge_all(pool, mode, solutions, tests, jury, sandbox, limits, work, o.keep,
                           results, cannot_print);
  if (cannot_print) pool.stop(SIGPIPE);
  if (pool.stop_signal()) stopped();
  if (!error.empty()) return fail(error);

  // The whole judgement, once: the terminal report, the JSON report and
  // the page are all written from it.
  judge::Judgement judgement;
  judgement.sandbox = sandbox_words;
  judgement.holder = cgroups.holder();
  judgement.limits = limits;
  judgement.time_safety_margin = task.time_safety_margin;
  judgement.time_multiplier = task.time_multiplier;
  judgement.folders = mode == judge::Mode::matrix;
  for (const judge::Test& t : tests) judgement.tests.push_back({t.name, !t.answer_file.empty()});
  for (std::size_t s = 0; s < solutions.size(); ++s) {
    judge::JudgedSolution j;
    j.label = solutions[s].label;
    if (mode == judge::Mode::matrix) j.expected = solutions[s].expected;
    j.time_limit = solutions[s].limits.cpu_seconds;
    j.compile_errors = solutions[s].compile_errors;
    j.runs = std::move(results[s]);
    if (j.time_limit > limits.cpu_seconds) judgement.longer_limit = j.time_limit;
    judgement.solutions.push_back(std::move(j));
  }
  judge::summarize(judgement);

  if (mode == judge::Mode::one_solution) {
    cannot_print = !judge::print_solution_summary(judgement);
  } else {
    cannot_print = !judge::print_matrix(judgement) || !judge::print_summary(judgement);
  }
  int status = judgement.all_well ? exit_all_accepted : exit_some_failed;
  if (!cannot_print) {
    if (!o.report.empty() &&
        !judge::write_whole("--report", o.report, judge::json_report(judgement), error)) {
      return fail(error);
    }
    if (!o.html.empty() &&
        !judge::write_whole("--html", o.html, judge::html_report(judgement), error)) {
      return fail(error);
    }
  }
  if (cannot_print) {
    pool.stop(SIGPIPE);
    stopped();
  }
  return status;
}
