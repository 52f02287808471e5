// judge: judges one solution on a folder of tests, as a contest system
// would, with the task's own programs: validate-input checks every test,
// kelmo makes every answer, checker compares every output.
//
//   judge [--tests DIR] [--time-limit SECONDS] [--kelmo PATH] [--checker PATH]
//         [--validator PATH] SOLUTION [ARG...]
//
// Exit status 0 when every test scored 10, 1 when some did not, 2 when
// nothing could be judged fairly.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "checker/shown_line.h"
#include "judge/checker_report.h"
#include "judge/process.h"

namespace fs = std::filesystem;

namespace {

constexpr int exit_all_accepted = 0;
constexpr int exit_some_failed = 1;
constexpr int exit_unfair = 2;

constexpr int validator_valid = 42;
constexpr int validator_invalid = 43;
constexpr double tool_limit_seconds = 10;  // for the jury's own programs
constexpr int full_score = 10;

const char usage[] =
    "usage: judge [--tests DIR] [--time-limit SECONDS] [--kelmo PATH] [--checker PATH]\n"
    "             [--validator PATH] SOLUTION [ARG...]\n";

struct Options {
  std::string tests = JUDGE_BUNDLED_TESTS;
  double time_limit = 1;
  std::string kelmo, checker, validator;
  std::vector<std::string> solution;
};

int fail(const std::string& message) {
  std::fprintf(stderr, "judge: %s\n", message.c_str());
  return exit_unfair;
}

// The folder this program lives in, where the task's programs are built too.
fs::path own_folder() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path(".") : self.parent_path();
}

bool parse(int argc, char** argv, Options& o, std::string& error) {
  int i = 1;
  for (; i < argc && argv[i][0] == '-' && argv[i][1] == '-'; ++i) {
    std::string opt = argv[i];
    if (opt == "--") {
      ++i;
      break;
    }
    if (i + 1 >= argc) {
      error = opt + " needs a value";
      return false;
    }
    std::string value = argv[++i];
    if (opt == "--tests") {
      o.tests = value;
    } else if (opt == "--time-limit") {
      char* end = nullptr;
      o.time_limit = std::strtod(value.c_str(), &end);
      if (end == value.c_str() || *end != '\0' || !(o.time_limit > 0) || o.time_limit > 3600) {
        error = "--time-limit takes a number of seconds above 0, not '" + value + "'";
        return false;
      }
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
  if (o.solution.empty()) {
    error = "no solution given";
    return false;
  }
  fs::path here = own_folder();
  if (o.kelmo.empty()) o.kelmo = (here / "kelmo").string();
  if (o.checker.empty()) o.checker = (here / "checker").string();
  if (o.validator.empty()) o.validator = (here / "validate-input").string();
  return true;
}

std::string file_text(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// The first line of a tool's message, for quoting it in one of ours.
std::string first_line(const fs::path& p) {
  std::string s = file_text(p);
  return s.substr(0, s.find('\n'));
}

// A folder of its own for the answers and outputs, removed at the end.
class WorkFolder {
 public:
  WorkFolder() {
    std::string tmpl = (fs::temp_directory_path() / "judge.XXXXXX").string();
    if (mkdtemp(tmpl.data())) path_ = tmpl;
  }
  ~WorkFolder() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  bool ok() const { return !path_.empty(); }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

struct Test {
  std::string name;
  fs::path input, answer, output;
};

void print_line(const Test& t, const std::string& verdict, int score, double seconds,
                const std::string& detail = "") {
  std::printf("%-28s %-28s %2d  %5.2f s%s\n", t.name.c_str(), verdict.c_str(), score, seconds,
              detail.c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::string error;
  if (!parse(argc, argv, o, error)) {
    std::fprintf(stderr, "judge: %s\n%s", error.c_str(), usage);
    return exit_unfair;
  }

  std::error_code ec;
  std::vector<Test> tests;
  for (const fs::directory_entry& e : fs::directory_iterator(o.tests, ec)) {
    if (e.path().extension() == ".in" && e.is_regular_file()) {
      tests.push_back({e.path().stem().string(), e.path(), {}, {}});
    }
  }
  if (ec) return fail("cannot read the test folder " + o.tests + ": " + ec.message());
  if (tests.empty()) return fail("no NAME.in tests in " + o.tests);
  std::sort(tests.begin(), tests.end(), [](const Test& a, const Test& b) { return a.name < b.name; });

  WorkFolder work;
  if (!work.ok()) return fail("cannot make a work folder");
  fs::path log = work / "log";

  // Every test is checked and answered before any solution runs: a broken
  // test or a failing reference solution makes the whole run unfair.
  for (Test& t : tests) {
    judge::Outcome v = judge::run_process({o.validator}, t.input.string(), "/dev/null",
                                          log.string(), tool_limit_seconds);
    if (v.kind == judge::Outcome::Kind::exited && v.code == validator_invalid) {
      return fail("test " + t.name + " is invalid: " + first_line(log));
    }
    if (v.kind != judge::Outcome::Kind::exited || v.code != validator_valid) {
      return fail("the validator " + o.validator + " failed on test " + t.name + " (" +
                  judge::describe_end(v) + ")");
    }
  }
  for (Test& t : tests) {
    t.answer = work / (t.name + ".ans");
    t.output = work / (t.name + ".out");
    judge::Outcome k = judge::run_process({o.kelmo}, t.input.string(), t.answer.string(),
                                          log.string(), tool_limit_seconds);
    if (k.kind != judge::Outcome::Kind::exited || k.code != 0) {
      std::string why = first_line(log);
      return fail("kelmo (" + o.kelmo + ") fails on test " + t.name + " (" +
                  judge::describe_end(k) + ")" + (why.empty() ? "" : ": " + why));
    }
  }

  int score = 0;
  for (const Test& t : tests) {
    judge::Outcome s = judge::run_process(o.solution, t.input.string(), t.output.string(),
                                          (work / (t.name + ".err")).string(), o.time_limit);
    if (s.kind == judge::Outcome::Kind::not_started) {
      return fail("cannot run the solution " + o.solution[0] + ": " + judge::describe_end(s));
    }
    if (s.kind == judge::Outcome::Kind::timed_out) {
      print_line(t, "time limit exceeded", 0, s.seconds);
      continue;
    }
    if (s.kind == judge::Outcome::Kind::killed_by_signal || s.code != 0) {
      print_line(t, "runtime error (" + judge::describe_end(s) + ")", 0, s.seconds);
      continue;
    }

    fs::path report = work / (t.name + ".check");
    judge::Outcome c = judge::run_process(
        {o.checker, t.input.string(), t.output.string(), t.answer.string()}, "/dev/null",
        report.string(), log.string(), tool_limit_seconds);
    judge::CheckerReport r = judge::read_checker_report(
        file_text(report), c.kind == judge::Outcome::Kind::exited ? c.code : -1);
    if (!r.compared) {
      return fail("the checker reports an error on test " + t.name + " (" +
                  judge::describe_end(c) + "): " + checker::shown_line(file_text(report)));
    }
    if (r.correct) {
      score += full_score;
      print_line(t, "accepted", full_score, s.seconds);
    } else {
      print_line(t, "wrong answer", 0, s.seconds,
                 "  expected \"" + checker::shown_line(r.expected) + "\" received \"" +
                     checker::shown_line(r.received) + "\"");
    }
  }

  int most = full_score * static_cast<int>(tests.size());
  std::printf("score: %d/%d\n", score, most);
  return score == most ? exit_all_accepted : exit_some_failed;
}
