#include "judge/judging.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <csignal>
#include <map>

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "checker/shown_line.h"
#include "judge/checker_report.h"
#include "judge/run/run.h"
#include "task/contract.h"

namespace fs = std::filesystem;

namespace judge {

namespace {

constexpr int validator_valid = task::validator_valid;
// How much of a solution's words are shown: the compiler's first lines, the
// last lines of a failed run's standard error, each line cut at a width.
constexpr std::size_t shown_compile_lines = 10;
// The work folder's subfolder of compiled solutions.
constexpr const char* programs_folder = "programs";
constexpr std::size_t shown_error_lines = 5;
constexpr std::size_t shown_line_bytes = 200;
constexpr std::streamoff error_tail_bytes = 4096;
constexpr int validator_invalid = task::validator_invalid;

std::string file_text(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// The first line of a tool's message, for quoting it in one of ours.
std::string first_line(const fs::path& p) {
  std::string s = file_text(p);
  return checker::shown_line(s.substr(0, s.find('\n')));
}

// The last lines of a run's standard error, from at most its last
// error_tail_bytes, each line cut at shown_line_bytes and shown safely.
std::vector<std::string> error_tail(const fs::path& p) {
  std::ifstream f(p, std::ios::binary | std::ios::ate);
  std::streamoff size = f ? static_cast<std::streamoff>(f.tellg()) : 0;
  std::streamoff from = std::max<std::streamoff>(0, size - error_tail_bytes);
  f.seekg(from);
  std::string text(std::istreambuf_iterator<char>(f), {});
  std::vector<std::string> lines;
  std::size_t at = 0;
  if (from > 0) at = std::min(text.find('\n'), text.size()) + 1;  // a cut line: from the next
  while (at < text.size()) {
    std::size_t nl = std::min(text.find('\n', at), text.size());
    lines.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (lines.size() > shown_error_lines) {
    lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(shown_error_lines));
  }
  for (std::string& l : lines) l = checker::shown_line(l.substr(0, shown_line_bytes));
  return lines;
}

std::string shown(const fs::path& p) { return checker::shown_line(p.string()); }

// What a NAME.in that is not a regular file is instead.
std::string what_it_is(const fs::path& p) {
  struct stat s;
  if (lstat(p.c_str(), &s) != 0) return std::strerror(errno);
  if (S_ISLNK(s.st_mode) && stat(p.c_str(), &s) != 0) {
    return errno == ENOENT ? "a symbolic link to nothing" : std::strerror(errno);
  }
  if (S_ISDIR(s.st_mode)) return "a folder";
  if (S_ISFIFO(s.st_mode)) return "a FIFO";
  if (S_ISSOCK(s.st_mode)) return "a socket";
  if (S_ISCHR(s.st_mode) || S_ISBLK(s.st_mode)) return "a device";
  return "not a regular file";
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
  const char* tmpdir = std::getenv("TMPDIR");
  base_ = tmpdir && *tmpdir ? tmpdir : "/tmp";
  std::string tmpl = (fs::path(base_) / "judge.XXXXXX").string();
  if (!mkdtemp(tmpl.data())) {
    error_ = "cannot make a work folder in $TMPDIR (" + shown(base_) + "): " +
             std::strerror(errno);
    return;
  }
  path_ = tmpl;
  // Searchable but not readable by others, and so is the folder of the
  // compiled solutions in it, which an unsandboxed solution run as nobody
  // must reach; every other file in it is judge's alone (mode 0600).
  std::error_code ec;
  for (const fs::path& folder : {path_, path_ / programs_folder}) {
    fs::create_directory(folder, ec);
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec,
                    ec);
  }
  error_ = full();
  if (!error_.empty()) remove();
}

std::string WorkFolder::full() const {
  struct statvfs s;
  if (path_.empty() || statvfs(path_.c_str(), &s) != 0) return "";
  bool no_room = s.f_bavail == 0;
  bool no_file = s.f_files != 0 && s.f_favail == 0;  // some file systems count no files
  if (!no_room && !no_file) return "";
  return "$TMPDIR (" + shown(base_) + ") is full: " + std::strerror(ENOSPC) +
         (no_room ? "" : " (no file can be made)");
}

void WorkFolder::remove() {
  std::error_code ec;
  if (!path_.empty()) fs::remove_all(path_, ec);
  path_.clear();
}

bool find_tests(const std::string& folder, std::vector<Test>& tests, std::string& error) {
  std::error_code ec;
  std::vector<fs::path> not_files;
  for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
    if (e.path().extension() != ".in") continue;
    std::error_code type_ec;
    if (e.is_regular_file(type_ec)) {
      tests.push_back({e.path().stem().string(), e.path(), {}});
    } else {
      not_files.push_back(e.path());
    }
  }
  std::sort(not_files.begin(), not_files.end());
  if (ec) {
    error = "cannot read the test folder " + shown(folder) + ": " + ec.message();
  } else if (!not_files.empty()) {
    error = "the test " + shown(not_files[0]) + " is not a regular file: " +
            what_it_is(not_files[0]);
  } else if (tests.empty()) {
    error = "no NAME.in tests in " + shown(folder);
  }
  std::sort(tests.begin(), tests.end(), [](const Test& a, const Test& b) { return a.name < b.name; });
  return error.empty();
}

bool take_solution(const std::string& given, Solution& solution, std::string& error) {
  std::error_code ec;
  fs::file_status status = fs::status(given, ec);
  if (!fs::exists(status)) {
    if (given.find('/') == std::string::npos && can_start(given)) {
      solution.argv = {given};
      return true;
    }
    error = "cannot run the solution " + shown(given) + ": there is no such file" +
            (given.find('/') == std::string::npos ? ", nor a program of that name in PATH" : "");
    return false;
  }
  std::string path = fs::absolute(given).lexically_normal().string();
  if (fs::is_directory(status)) {
    error = "the solution " + shown(given) + " is a folder; give a source (" + known_extensions() +
            ") or an executable file";
    return false;
  }
  if (const Language* language = language_of(given); language && fs::is_regular_file(status)) {
    solution.source = path;
    solution.language = language;
    return true;
  }
  if (fs::is_regular_file(status) && access(path.c_str(), X_OK) == 0 &&
      (status.permissions() & (fs::perms::owner_exec | fs::perms::group_exec |
                               fs::perms::others_exec)) != fs::perms::none) {
    solution.argv = {path};
    return true;
  }
  error = "the solution " + shown(given) + " is neither a source judge knows (" + known_extensions() +
          ") nor an executable file";
  return false;
}

bool find_solutions(const std::string& folder, std::vector<Solution>& solutions,
                    std::string& error) {
  std::error_code ec;
  std::vector<fs::path> verdicts;
  for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
    if (e.is_directory()) verdicts.push_back(e.path());
  }
  if (ec) {
    error = "cannot read the solution folder " + shown(folder) + ": " + ec.message();
    return false;
  }
  std::sort(verdicts.begin(), verdicts.end());
  for (const fs::path& v : verdicts) {
    std::optional<Verdict> expected = verdict_of_folder(v.filename().string());
    if (!expected) {
      error = "the solution folder " + shown(v) + " names no known verdict";
      return false;
    }
    std::vector<fs::path> names;
    for (const fs::directory_entry& e : fs::directory_iterator(v, ec)) {
      if (e.path().filename().string()[0] != '.') names.push_back(e.path());
    }
    if (names.empty()) {
      error = "the solution folder " + shown(v) + " is empty";
      return false;
    }
    std::sort(names.begin(), names.end());
    for (const fs::path& n : names) {
      Solution s;
      s.label = v.filename().string() + "/" + n.filename().string();
      s.expected = expected;
      // A path with a slash, so that a solution is never looked up in PATH.
      if (!take_solution(n.string(), s, error)) return false;
      solutions.push_back(std::move(s));
    }
  }
  if (solutions.empty()) error = "no VERDICT/NAME solutions in " + shown(folder);
  return error.empty();
}

std::string find_compilers(const std::vector<Solution>& solutions) {
  for (const Solution& s : solutions) {
    if (s.language && !can_start(s.language->compiler)) {
      return std::string("the solution ") + s.label + " is a " + s.language->name +
             " source, but the " + s.language->name + " compiler " + s.language->compiler +
             " is not installed (not found in PATH)";
    }
  }
  return "";
}

void compile_all(Pool& pool, std::vector<Solution>& solutions, const WorkFolder& work) {
  // Each source's program and its compiler's messages in the work folder.
  auto binary = [&](std::size_t s) {
    return work / programs_folder / ("solution-" + std::to_string(s));
  };
  auto messages = [&](std::size_t s) {
    return work / ("solution-" + std::to_string(s) + ".compile");
  };
  std::map<std::size_t, std::size_t> compiling;
  for (std::size_t s = 0; s < solutions.size(); ++s) {
    Solution& solution = solutions[s];
    if (!solution.language) continue;
    std::vector<std::string> argv =
        command(solution.language->run, solution.source, binary(s).string());
    argv.insert(argv.end(), solution.args.begin(), solution.args.end());
    solution.argv = argv;
    compiling[pool.add(tool_run(command(solution.language->compile, solution.source,
                                        binary(s).string()),
                                "/dev/null", "/dev/null", messages(s)))] = s;
  }
  std::size_t id;
  RunEnd end;
  while (pool.next(id, end)) {
    std::size_t s = compiling[id];
    if (end.how == RunEnd::How::exited && end.code == 0) {
      // Runnable by whoever the solution runs as, readable by nobody else.
      std::error_code ec;
      fs::permissions(binary(s),
                      fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec, ec);
      continue;
    }
    std::string text = file_text(messages(s));
    std::vector<std::string>& lines = solutions[s].compile_errors;
    for (std::size_t at = 0; at < text.size() && lines.size() < shown_compile_lines;) {
      std::size_t nl = std::min(text.find('\n', at), text.size());
      lines.push_back(checker::shown_line(text.substr(at, std::min(nl - at, shown_line_bytes))));
      at = nl + 1;
    }
    if (lines.empty()) lines.push_back(solutions[s].language->compiler + (": " + describe(end)));
  }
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
    // Before anything is read back: a full work folder may have cut off
    // what a run wrote, whichever run it was.
    if (std::string full = work.full(); !full.empty()) return full;
    bool exited = end.how == RunEnd::How::exited;
    if (auto v = validations.find(id); v != validations.end()) {
      const Test& t = tests[v->second];
      if (exited && end.code == validator_invalid) {
        invalid[v->second] = "test " + shown(t.name) + " is invalid: " +
                             first_line(work / (t.name + ".validator"));
      } else if (!exited || end.code != validator_valid) {
        invalid[v->second] = "the validator " + shown(jury.validator) + " failed on test " +
                             shown(t.name) +
                             " (" + describe(end) + ")";
      }
    } else if (auto k = answers.find(id); k != answers.end()) {
      const Test& t = tests[k->second];
      if (!exited || end.code != 0) {
        std::string why = first_line(work / (t.name + ".kelmo"));
        unanswered[k->second] = "kelmo (" + shown(jury.kelmo) + ") fails on test " +
                                shown(t.name) + " (" +
                                describe(end) + ")" + (why.empty() ? "" : ": " + why);
      }
    }
  }
  if (!invalid.empty()) return invalid.begin()->second;
  if (!unanswered.empty()) return unanswered.begin()->second;
  return "";
}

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
  // Each run's files in the work folder: sS-tT.out, .err, .check.
  auto file = [&](std::size_t s, std::size_t t, const char* what) {
    char name[64];
    std::snprintf(name, sizeof name, "s%zu-t%zu%s", s, t, what);
    return work / name;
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
      return "the checker reports an error on test " + shown(t.name) + " (" + describe(end) +
             "): " + checker::shown_line(report);
    }
    r.verdict = verdict_of_check(c);
    judged_now(p.solution, p.test);
  }
  return "";
}

}  // namespace judge
