// Judging as a contest system does it: the tests and solutions of a run,
// the work folder, every test checked and answered, every solution run on
// every test in the pool and its output checked.
#ifndef JUDGE_JUDGING_H
#define JUDGE_JUDGING_H

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "judge/languages.h"
#include "judge/run/limits.h"
#include "judge/pool.h"
#include "judge/report.h"
#include "judge/sandbox/sandbox.h"
#include "judge/verdict.h"

namespace judge {

struct Test {
  std::string name;
  std::filesystem::path input, answer;
  // The folder's NAME.ans beside NAME.in, if any: kelmo's answer must agree
  // with it, and it is then the answer.
  std::filesystem::path answer_file;
};

struct Solution {
  std::string label;
  std::vector<std::string> argv;    // what runs; for a source, set once it is compiled
  std::optional<Verdict> expected;  // the verdict its folder names
  Limits limits;                    // what it runs under
  std::string source;               // a source to compile first, or empty
  const Language* language = nullptr;
  std::vector<std::string> args;    // given after the solution, for its run
  std::vector<std::string> compile_errors;  // the compiler's first lines, when it failed
};

// One solution with a line per test, or a folder of them as a matrix, or
// one solution on generated tests, a batch at a time (judge/stress.h),
// with nothing printed per run.
enum class Mode { one_solution, matrix, stress };

// The jury's own programs.
struct Jury {
  std::string validator, kelmo, checker;
};

// A folder of judge's own in $TMPDIR (or /tmp) for the answers and
// outputs, removed at the end.
class WorkFolder {
 public:
  WorkFolder();
  ~WorkFolder() { remove(); }
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  void remove();
  bool ok() const { return !path_.empty(); }
  // Why it could not be made: $TMPDIR, its path and the error.
  const std::string& error() const { return error_; }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  // When its file system has no room or no file left, what says so; a run
  // that wrote there may then have lost what it wrote. Empty otherwise.
  std::string full() const;

 private:
  std::filesystem::path path_;
  std::string base_;  // $TMPDIR
  std::string error_;
};

// A run of one of the jury's own programs (the validator, kelmo, the
// checker, the generator) or of a compiler, on files, under generous limits.
RunRequest trusted_run(std::vector<std::string> argv, const std::filesystem::path& in,
                       const std::filesystem::path& out, const std::filesystem::path& err);

// FOLDER/NAME.in, in name order, each a regular file (or a link to one),
// with FOLDER/NAME.ans where there is one. On failure `error` says why.
bool find_tests(const std::string& folder, std::vector<Test>& tests, std::string& error);

// A solution as the user names it: a path that exists, from the current
// folder (a source by its extension, or an executable file), or else a
// program name found in PATH. A folder, or a file that is neither, is
// refused with `error` naming it. Both modes take their solutions so.
bool take_solution(const std::string& given, Solution& solution, std::string& error);

// FOLDER/VERDICT/NAME, every VERDICT a verdict's folder name, every NAME
// taken as take_solution takes it; names starting with a dot are skipped.
bool find_solutions(const std::string& folder, std::vector<Solution>& solutions,
                    std::string& error);

// An empty message when every source's compiler can be started; otherwise
// which language's compiler is missing.
std::string find_compilers(const std::vector<Solution>& solutions);

// Compiles every source into the work folder, all in the pool, before any
// run: a solution that compiles gets its run command, one that does not its
// compiler's first lines.
void compile_all(Pool& pool, std::vector<Solution>& solutions, const WorkFolder& work);

// Checks every test with the validator and answers it with kelmo, all in
// the pool, and where a test brings its own answer, checks kelmo's against
// it with the checker; an empty message means every test is fair.
std::string prepare_tests(Pool& pool, std::vector<Test>& tests, const Jury& jury,
                          const WorkFolder& work);

// Every solution on every test, all in one pool; in Mode::one_solution
// one line per test as soon as it and every test before it are judged, a
// progress line otherwise. A solution that did not compile runs on no test.
// A run that is not accepted keeps the last lines of its standard error;
// with `keep` set, every run's output and error files are copied to
// KEEP/SOLUTION/TEST.out and .err. An empty message means all was judged
// fairly; `cannot_print` is set when standard output cannot be written.
std::string judge_all(Pool& pool, Mode mode, const std::vector<Solution>& solutions,
                      const std::vector<Test>& tests, const Jury& jury,
                      const std::optional<Sandbox>& sandbox, const Limits& limits,
                      const WorkFolder& work, const std::string& keep,
                      std::vector<std::vector<TestResult>>& results, bool& cannot_print);

}  // namespace judge

#endif
