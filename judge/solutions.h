// The solutions judge judges: one as the user names it (a source, an
// executable file or a command in the runs' PATH, with its arguments), or
// a folder of them, FOLDER/VERDICT/NAME, each expected to get its folder's
// verdict.
#ifndef JUDGE_SOLUTIONS_H
#define JUDGE_SOLUTIONS_H

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "judge/languages.h"
#include "judge/run/error.h"
#include "judge/run/limits.h"
#include "judge/sandbox/handed_in.h"
#include "judge/verdict.h"

namespace judge {

// One solution with a line per test, or a folder of them as a matrix, or
// one solution on generated tests, a batch at a time (judge/stress.h),
// with nothing printed per run.
enum class Mode { one_solution, matrix, stress };

struct Solution {
  std::string label;
  std::vector<std::string> argv;    // what runs; for a source, set once it is compiled
  std::optional<Verdict> expected;  // the verdict its folder names
  Limits limits;                    // what it runs under
  std::string source;               // a source to compile first, or empty
  const Language* language = nullptr;
  std::vector<std::string> args;    // given after the solution, for its run
  std::vector<std::string> compile_errors;  // the compiler's first lines, when it failed
  // judge's copies of the files its runs get, and their places in a run
  // (judge/sandbox/handed_in.h).
  std::filesystem::path own_files;
  std::vector<HandedIn> places;
};

// A solution as the user names it: a path that exists, from the current
// folder (a source by its extension, or an executable file), or else a
// program name found in the runs' PATH (run_path). A folder, or a file
// that is neither, is refused, by name. Both modes take their solutions so.
Error take_solution(const std::string& given, Solution& solution);

// The one solution of a command line, SOLUTION [ARG...], expected to be
// accepted on every test; its arguments go to each of its runs.
Error take_one_solution(const std::vector<std::string>& command,
                        std::vector<Solution>& solutions);

// FOLDER/VERDICT/NAME, every VERDICT a verdict's folder name, every NAME
// taken as take_solution takes it; names starting with a dot are skipped.
Error find_solutions(const std::string& folder, std::vector<Solution>& solutions);

}  // namespace judge

#endif
