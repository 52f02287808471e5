/*
 * Turns the command line into an Options, or into an Error that says what is wrong with it. One
 * table of options feeds both the help text and getopt_long, and a switch on the key checks each
 * value and stores it. When the options end, the rest of argv becomes the solution, and the rules
 * that span several options are checked. Paths left out stay empty until fill_in_paths() sets
 * them, so it has to run after parse_options().
 */
#include "judge/options.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <getopt.h>

#include "judge/languages.h"

namespace judge {

namespace {

// Every option, once: getopt_long's table and the usage text are made from
// it. A short option's key is its letter; a long-only one's is above 255.
struct OptionSpec {
  const char* name;
  int key;
  const char* value;  // the value's name, or nullptr for a flag
  const char* help;
};

// Starting at 256 keeps these keys clear of the letters 'j' and 'h'. A new key needs a row in
// option_specs and a case in the switch of parse_options(); without the case, getopt_long accepts
// the option and the default branch then refuses it as unknown.
enum Key : int {
  key_task = 256, key_tests, key_solutions, key_time_limit, key_memory_limit, key_output_limit,
  key_process_limit, key_sandbox, key_no_sandbox, key_cgroups, key_no_cgroups, key_kelmo,
  key_checker, key_validator, key_keep, key_version, key_report, key_html, key_only, key_stress,
  key_seed, key_save, key_generator, key_run_uids, key_clean_up,
};

// --help prints the rows in this order. A row with a value name makes getopt_long demand a value;
// nullptr makes the option a flag.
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
    {"run-uids", key_run_uids, "FIRST-LAST",
     "as root, the user ids of runs, one per job (default {run-uids})"},
    {"keep", key_keep, "DIR", "keep every run's output and error in DIR/SOLUTION/TEST.out, .err"},
    {"kelmo", key_kelmo, "PATH", "another kelmo than the one beside judge"},
    {"checker", key_checker, "PATH", "another checker than the one beside judge"},
    {"validator", key_validator, "PATH", "another validate-input than the one beside judge"},
    {"clean-up", key_clean_up, "PID",
     "end what judge PID, killed, left running in its cgroups, remove them, and exit"},
    {"help", 'h', nullptr, "print this help and exit"},
    {"version", key_version, nullptr, "print the version and exit"},
};

// A positive number of seconds or MiB, at most `most`.
Error positive_number(const std::string& option, const std::string& value, double most,
                      std::optional<double>& out) {
  char* end = nullptr;
  double v = std::strtod(value.c_str(), &end);
  // An unmoved `end` means that no number was read, and a character left at *end means trailing
  // text, as in '2s'. !(v > 0) refuses NaN as well, which v <= 0 would let through; infinity fails
  // v > most. A refused value leaves `out` as it was.
  if (end == value.c_str() || *end != '\0' || !(v > 0) || v > most) {
    return Error(option + " takes a positive number up to " +
                 std::to_string(static_cast<int>(most)) + ", not '" + value + "'");
  }
  out = v;
  return {};
}

// A whole number of `what` from 1 to `most`.
Error whole_number(const std::string& option, const std::string& what, const std::string& value,
                   long most, std::optional<int>& out) {
  char* end = nullptr;
  long n = std::strtol(value.c_str(), &end, 10);
  // strtol returns LONG_MAX or LONG_MIN for a number it cannot hold, so overflow fails the range
  // check without a look at errno. The cast to int below relies on callers keeping `most` within
  // int; the largest passed is 10000000.
  if (end == value.c_str() || *end != '\0' || n < 1 || n > most) {
    return Error(option + " takes a number of " + what + " from 1 to " + std::to_string(most) +
                 ", not '" + value + "'");
  }
  out = static_cast<int>(n);
  return {};
}

// A seed: a whole number from 0 to 2^64 - 1.
Error seed_number(const std::string& value, std::optional<std::uint64_t>& out) {
  char* end = nullptr;
  errno = 0;
  unsigned long long n = std::strtoull(value.c_str(), &end, 10);
  // strtoull takes leading blanks and a minus sign, and turns -1 into 2^64 - 1, so the first
  // character must be a digit. The largest seed is also what strtoull returns on overflow; errno,
  // cleared before the call, tells the two apart.
  if (value.empty() || value[0] < '0' || value[0] > '9' || *end != '\0' || errno == ERANGE) {
    return Error("--seed takes a whole number from 0 to 18446744073709551615, not '" + value +
                 "'");
  }
  out = n;
  return {};
}

// FIRST-LAST: user ids an unprivileged run may have (not root's, not -1).
Error id_range(const std::string& value, IdRange& out) {
  char* end = nullptr;
  unsigned long long first = std::strtoull(value.c_str(), &end, 10), last = 0;
  // The first number must stop at the dash: for 1000-1999, `end` points at '-' and the second
  // number is read from the character after it.
  bool ok = end != value.c_str() && *end == '-';
  if (ok) {
    const char* from = end + 1;
    last = std::strtoull(from, &end, 10);
    ok = end != from && *end == '\0';
  }
  // 4294967295 is -1 as a 32-bit user id, so LAST stops one below it. A number too large for
  // strtoull comes back as its maximum and fails here too, so both ends fit the casts below. FIRST
  // may equal LAST, for a range of one id.
  if (!ok || first < 1 || last < first || last >= 4294967295ULL || value[0] == '-') {
    return Error("--run-uids takes a range FIRST-LAST of user ids from 1 to 4294967294, not '" +
                 value + "'");
  }
  out = {static_cast<unsigned>(first), static_cast<unsigned>(last)};
  return {};
}

// What belongs to one mode only, used in another.
Error modes_mixed(const Options& o) {
  // Picks the first misplaced option in this order, so several mistakes give one message. Strings
  // and lists count as given when not empty, numbers when their optional is set.
  const char* stress_only = o.seed ? "--seed" : !o.save.empty() ? "--save" : nullptr;
  if (!o.stress && stress_only) return Error(std::string(stress_only) + " goes with --stress N only");
  const char* not_with_stress = !o.solutions_dir.empty() ? "--solutions"
                                : !o.tests.empty()       ? "--tests"
                                : !o.only.empty()        ? "--only"
                                : !o.report.empty()      ? "--report"
                                : !o.html.empty()        ? "--html"
                                                         : nullptr;
  if (o.stress && not_with_stress) {
    return Error(std::string("--stress judges generated tests, one solution at a time: ") +
                 not_with_stress + " does not go with it");
  }
  // N tests take the seeds S to S + N - 1, which must not pass 2^64 - 1. Subtracting on both sides
  // keeps the check itself from overflowing: with S = 18446744073709551614, N = 2 compares 1 > 1
  // and passes, N = 3 compares 2 > 1 and fails. N is at least 1, as whole_number() requires.
  if (o.stress && o.seed && *o.stress - 1 > UINT64_MAX - *o.seed) {
    return Error("--seed " + std::to_string(*o.seed) + " leaves no room for " +
                 std::to_string(*o.stress) + " seeds");
  }
  return {};
}

// The option that getopt_long stopped at, as the user wrote it.
std::string given_option(char** argv, int index) {
  // For a long option, optind has already moved past the word in question, so that word is the one
  // before it. The lower bound of 1 keeps the program's name out of the message.
  std::string word = argv[index - 1 < 1 ? 1 : index - 1];
  return word.substr(0, word.find('='));
}

}  // namespace

std::string usage_text() {
  std::string text =
      "usage: judge [OPTION...] SOLUTION [ARG...]    one solution, a line per test\n"
      "       judge [OPTION...] --solutions DIR      DIR/VERDICT/NAME, as a matrix\n"
      "       judge [OPTION...] --stress N SOLUTION  on N generated tests, to the first failed\n"
      "       judge --clean-up PID                   end what killed judge PID left running\n"
      "SOLUTION is a source (" + known_extensions() +
      "), an executable file or a command in PATH;\n"
      "options stand before it, what follows it is its own.\n\n";
  for (const OptionSpec& o : option_specs) {
    // A short option gives '-j, --jobs N'; a long-only one starts with four blanks, the width of
    // '-j, ', so that the long names line up.
    std::string left = o.key < 256 ? std::string("-") + static_cast<char>(o.key) + ", " : "    ";
    left += std::string("--") + o.name + (o.value ? std::string(" ") + o.value : "");
    char line[256];
    std::string help = o.help;
    if (std::size_t at = help.find("{run-uids}"); at != std::string::npos) {
      IdRange uids;
      // The numbers come from a default-made IdRange, so the help follows its defaults; 10 is the
      // length of {run-uids}.
      help.replace(at, 10, std::to_string(uids.first) + "-" + std::to_string(uids.last));
    }
    // The buffer holds 255 characters, newline included, and snprintf cuts off the rest, so a
    // longer help text needs a larger buffer.
    std::snprintf(line, sizeof line, "  %-27s %s\n", left.c_str(), help.c_str());
    text += line;
  }
  return text + "\nExit status: 0 all accepted (--solutions: every verdict as its folder's;\n"
                "--stress: every generated test), 1 not, 2 nothing judged fairly.\nSee judge(1).\n";
}

Error parse_options(int argc, char** argv, Options& o) {
  std::vector<option> table;
  // Without the '+', GNU getopt_long would search on past SOLUTION and take the solution's own
  // arguments for judge's. It has to stand before the ':'.
  std::string shorts = "+:";  // stop at the solution; report a missing value as ':'
  for (const OptionSpec& s : option_specs) {
    // With a null flag pointer getopt_long returns the key itself, the same one for -j and --jobs,
    // so one case serves both.
    table.push_back({s.name, s.value ? required_argument : no_argument, nullptr, s.key});
    if (s.key < 256) shorts += std::string(1, static_cast<char>(s.key)) + (s.value ? ":" : "");
  }
  table.push_back({nullptr, 0, nullptr, 0});
  opterr = 0;  // judge's own messages, below
  // An option and its opposite (--sandbox, --no-sandbox) contradict each
  // other, in whichever order they come.
  std::optional<int> sandbox_given, cgroups_given;
  auto once = [](std::optional<int>& given, int key, const char* a, const char* b) {
    // The same option given twice passes; only its opposite is refused.
    if (given && *given != key) {
      return Error(std::string("--") + a + " and --" + b + " contradict each other: give one");
    }
    given = key;
    return Error();
  };
  for (int key; (key = getopt_long(argc, argv, shorts.c_str(), table.data(), nullptr)) != -1;) {
    // optarg is null for a flag. An option given again replaces its earlier value, except --only,
    // which adds to a list.
    std::string value = optarg ? optarg : "";
    Error error;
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
        error = whole_number("--stress", "tests", value, 10000000, n);
        if (n) o.stress = static_cast<std::uint64_t>(*n);
        break;
      }
      case key_seed: error = seed_number(value, o.seed); break;
      case key_run_uids: error = id_range(value, o.run_uids); break;
      case key_sandbox:
      case key_no_sandbox:
        error = once(sandbox_given, key, "sandbox", "no-sandbox");
        o.sandbox = key == key_sandbox ? Choice::required : Choice::off;
        break;
      case key_cgroups:
      case key_no_cgroups:
        error = once(cgroups_given, key, "cgroups", "no-cgroups");
        o.cgroups = key == key_cgroups ? Choice::required : Choice::off;
        break;
      case key_time_limit:
        error = positive_number("--time-limit", value, 3600, o.time_limit);
        break;
      case key_memory_limit:
        error = positive_number("--memory-limit", value, 65536, o.memory_limit);
        break;
      case key_output_limit:
        error = positive_number("--output-limit", value, 65536, o.output_limit);
        break;
      case key_process_limit:
        error = whole_number("--process-limit", "processes", value, 100000, o.process_limit);
        break;
      case 'j': {
        std::optional<int> jobs;
        error = whole_number("--jobs", "runs", value, 1024, jobs);
        if (jobs) o.jobs = *jobs;
        break;
      }
      case key_clean_up: {
        char* end = nullptr;
        long id = std::strtol(value.c_str(), &end, 10);
        // 1 << 22 is 4194304, the highest process id limit on 64-bit Linux; the bound also keeps
        // the cast to int in range.
        if (end == value.c_str() || *end != '\0' || id < 1 || id > (1L << 22)) {
          return Error("--clean-up takes the process id of a judge, not '" + value + "'");
        }
        o.clean_up = static_cast<int>(id);
        break;
      }
      // Help and version end the parsing at once: later options are not looked at, and `command`
      // and `solution` stay unfilled. A mistake earlier on the line has already been returned.
      case 'h': o.help = true; return {};
      case key_version: o.version = true; return {};
      case ':':
        return Error("the option " + given_option(argv, optind) + " needs a value");
      default:
        // For an unknown short option optopt holds its letter; for an unknown long one it is 0,
        // and the word comes from argv.
        return Error("unknown option " +
                     (optopt > 0 && optopt < 256 ? std::string("-") + static_cast<char>(optopt)
                                                 : given_option(argv, optind)));
    }
    if (error) return error;
  }
  o.command.assign(argv, argv + argc);
  // optind now stands at the first word that is not an option, so 'judge -j 4 a.py x' leaves a.py
  // and x here.
  o.solution.assign(argv + optind, argv + argc);
  // Stands before the checks below, since a clean-up has no solution to ask for; the mode checks
  // are skipped with them.
  if (o.clean_up) {
    if (!o.solution.empty() || !o.solutions_dir.empty()) {
      return Error("--clean-up judges nothing: give it no SOLUTION and no --solutions");
    }
    return {};
  }
  // Equal means that both were given or neither.
  if (o.solution.empty() == o.solutions_dir.empty()) {
    return Error(o.solution.empty() ? "no solution given: give a SOLUTION or --solutions DIR"
                                    : "give a SOLUTION or --solutions DIR, not both");
  }
  return modes_mixed(o);
}

Error fill_in_paths(const Layout& layout, Options& o) {
  std::error_code ec;
  // (A stress run takes no test folder.)
  bool needs_tests = o.tests.empty() && !o.stress;
  // The folder matters when at least one path is to come from it: with --task and either --tests
  // or --stress, its absence is no failure. The error_code form keeps is_directory from throwing,
  // and a folder that cannot be examined counts as missing.
  if ((o.task_file.empty() || needs_tests) && !std::filesystem::is_directory(layout.task, ec)) {
    return Error("the bundled task is missing: there is no folder " + layout.task +
                 " (a broken installation?)");
  }
  if (o.task_file.empty()) o.task_file = layout.task + "/task.yaml";
  if (needs_tests) o.tests = layout.task + "/tests";
  // The programs' paths are only put together here; whether the files exist is not checked.
  if (o.kelmo.empty()) o.kelmo = layout.programs + "/kelmo";
  if (o.checker.empty()) o.checker = layout.programs + "/checker";
  if (o.validator.empty()) o.validator = layout.programs + "/validate-input";
  if (o.generator.empty()) o.generator = layout.programs + "/generate-input";
  return {};
}

}  // namespace judge
